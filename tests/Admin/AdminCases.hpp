#pragma once

// Table helpers for the administration model tests. Each row names the type
// it reads through a plain function, so one table can mix record types.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneKit/Wire/Coding.hpp"

namespace quorvane::testing {

using Reread = std::string (*)(std::string_view);
using Read = void (*)(std::string_view);

// Reads `json` as T, checks that the text it writes reads back to an equal
// value with the same hash, and gives that text.
template <class T>
std::string reread(std::string_view json) {
  T value = fromJSON<T>(json);
  std::string written = toJSON(value);
  T again = fromJSON<T>(written);
  EXPECT_EQ(again, value) << json;
  EXPECT_EQ(wire::hashOf(again), wire::hashOf(value)) << json;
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
// values kept whole, whose members the reader does not order.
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

// Written text with the writer's escaped slashes (\/) read as plain ones,
// so that expectations can be written as the server would send them.
inline std::string plain(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      if (text[i + 1] != '/') out += '\\';
      out += text[++i];
    } else {
      out += text[i];
    }
  }
  return out;
}

inline void check(const Rewrite& row) {
  std::string_view want = row.written.empty() ? row.json : row.written;
  try {
    EXPECT_EQ(plain(row.via(row.json)), want) << row.json;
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

// The member names of a JSON object, in the order written.
inline std::vector<std::string> keysOf(const std::string& json) {
  std::vector<std::string> keys;
  // compact output: a key is a string followed by ':' at object depth 1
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

// What every printer shows of a value: the stream operator, which the test
// framework's printer uses, and describe.
template <class T>
std::string printed(const T& value) {
  std::string both = ::testing::PrintToString(value);
  both += '\n';
  both += describe(value);
  return both;
}

}  // namespace quorvane::testing
