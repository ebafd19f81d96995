#pragma once

// Table rows for the intelligence and feeds model tests. Each row names the
// type it reads through a plain function, so one table can mix record types.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneKit/Wire/Coding.hpp"

namespace quorvane::testing {

using Reread = std::string (*)(std::string_view);
using Read = void (*)(std::string_view);

// Reads `json` as T, checks that what it writes reads back to an equal value
// with the same hash, and gives that text.
template <class T>
std::string reread(std::string_view json) {
  T value = fromJSON<T>(json);
  std::string written = toJSON(value);
  T again = fromJSON<T>(written);
  EXPECT_EQ(again, value) << json;
  EXPECT_EQ(std::hash<T>()(again), std::hash<T>()(value)) << json;
  return written;
}

template <class T>
void read(std::string_view json) {
  (void)fromJSON<T>(json);
}

// Reading `json` writes back `written` exactly, key order included (the same
// text when `written` is empty).
struct Rewrite {
  Reread via;
  std::string_view json;
  std::string_view written = {};
};

// Reading `json` writes back the same JSON value, member order aside: for
// objects kept whole, whose member order the reader does not keep.
struct Keep {
  Reread via;
  std::string_view json;
};

// Reading `json` fails with `kind` at `path`.
struct Refusal {
  Read via;
  std::string_view json;
  DecodingError::Kind kind;
  std::string_view path;
};

inline void check(const Rewrite& row) {
  std::string_view want = row.written.empty() ? row.json : row.written;
  try {
    EXPECT_EQ(row.via(row.json), want) << row.json;
  } catch (const std::exception& e) {
    ADD_FAILURE() << row.json << " failed: " << e.what();
  }
}

inline void check(const Keep& row) {
  try {
    EXPECT_EQ(fromJSON<JSONValue>(row.via(row.json)), fromJSON<JSONValue>(row.json)) << row.json;
  } catch (const std::exception& e) {
    ADD_FAILURE() << row.json << " failed: " << e.what();
  }
}

inline void check(const Refusal& row) {
  try {
    row.via(row.json);
    ADD_FAILURE() << "read " << row.json;
  } catch (const DecodingError& e) {
    EXPECT_EQ(e.kind(), row.kind) << row.json << " -> " << e.what();
    EXPECT_EQ(e.path(), row.path) << row.json << " -> " << e.what();
  }
}

template <class Row>
void checkAll(const std::vector<Row>& rows) {
  for (const auto& row : rows) check(row);
}

// The member names of the outermost object of compact JSON text, in the
// order written, duplicates included.
inline std::vector<std::string> keysOf(std::string_view json) {
  std::vector<std::string> keys;
  int depth = 0;
  bool inString = false;
  std::string current;
  for (std::size_t i = 0; i < json.size(); ++i) {
    char c = json[i];
    if (inString) {
      if (c == '\\') {
        current += json[++i];
      } else if (c == '"') {
        inString = false;
        if (depth == 1 && i + 1 < json.size() && json[i + 1] == ':') keys.push_back(current);
      } else {
        current += c;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
      current.clear();
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return keys;
}

inline bool hasDuplicateKeys(std::string_view json) {
  auto keys = keysOf(json);
  return std::set<std::string>(keys.begin(), keys.end()).size() != keys.size();
}

}  // namespace quorvane::testing
