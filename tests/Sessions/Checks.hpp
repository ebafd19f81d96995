#pragma once

// Table helpers for the session and service model tests: each row names the
// type it reads through a plain function, so one table can mix record types.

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

// Reading `json` and writing it gives exactly `written` (`json` itself when
// empty).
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

// Reading `json` and writing it gives the same JSON value, member order aside:
// a value kept whole is written in its own order.
struct SameValue {
  Reread via;
  std::string_view json;
};

inline void check(const SameValue& row) {
  try {
    std::string out = row.via(row.json);
    EXPECT_EQ(fromJSON<JSONValue>(out), fromJSON<JSONValue>(row.json)) << row.json << " -> " << out;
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

// Equal values that hash alike, or unequal ones.
template <class T>
void expectSame(const T& a, const T& b) {
  EXPECT_EQ(a, b);
  EXPECT_EQ(std::hash<T>()(a), std::hash<T>()(b));
}

// How often `text` occurs in `json`: for checking that no key is repeated.
inline std::size_t occurrences(std::string_view json, std::string_view text) {
  std::size_t n = 0;
  for (std::size_t at = json.find(text); at != std::string_view::npos; at = json.find(text, at + text.size())) ++n;
  return n;
}

using Kind = DecodingError::Kind;

}  // namespace quorvane::testing
