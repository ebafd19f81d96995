#pragma once

// Table helpers for the task model tests: each row names the type it reads
// through a plain function, so one table can mix record types.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "QuorvaneKit/Wire/Coding.hpp"

namespace quorvane::testing {

using Reread = std::string (*)(std::string_view);

// Reads `json` as T and writes it back.
template <class T>
std::string reread(std::string_view json) {
  return toJSON(fromJSON<T>(json));
}

// Reading `json` gives back `written` (the same text when it is empty).
struct Rewrite {
  Reread via;
  std::string_view json;
  std::string_view written = {};
};

inline void check(const Rewrite& row) {
  std::string_view want = row.written.empty() ? row.json : row.written;
  try {
    EXPECT_EQ(row.via(row.json), want) << row.json;
  } catch (const std::exception& e) {
    ADD_FAILURE() << row.json << " failed: " << e.what();
  }
}

// Reading `json` gives back the same JSON, member order aside: for values
// kept whole, whose members have no order.
struct Keep {
  Reread via;
  std::string_view json;
};

inline void check(const Keep& row) {
  try {
    EXPECT_EQ(fromJSON<JSONValue>(row.via(row.json)), fromJSON<JSONValue>(row.json)) << row.json;
  } catch (const std::exception& e) {
    ADD_FAILURE() << row.json << " failed: " << e.what();
  }
}

// Reading `json` fails with `kind` at `path`.
struct Refusal {
  Reread via;
  std::string_view json;
  DecodingError::Kind kind;
  std::string_view path;
};

inline void check(const Refusal& row) {
  try {
    std::string out = row.via(row.json);
    ADD_FAILURE() << row.json << " read as " << out;
  } catch (const DecodingError& e) {
    EXPECT_EQ(e.kind(), row.kind) << row.json << " -> " << e.what();
    EXPECT_EQ(e.path(), row.path) << row.json << " -> " << e.what();
  }
}

template <class Row, std::size_t N>
void checkAll(const Row (&rows)[N]) {
  for (const auto& row : rows) check(row);
}

// `value` writes exactly `json`, and reading `json` gives `value` again.
template <class T>
void expectWire(const T& value, std::string_view json) {
  EXPECT_EQ(toJSON(value), json);
  EXPECT_EQ(fromJSON<T>(json), value) << json;
}

using Kind = DecodingError::Kind;

}  // namespace quorvane::testing
