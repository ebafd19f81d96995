#pragma once

// Table helpers for the agent model tests: each row names the type it reads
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

// Reads `json` as the union T, which must keep it whole as `unrecognized`.
template <class T>
std::string rereadKept(std::string_view json) {
  T x = fromJSON<T>(json);
  if (x.kind() != T::Case::unrecognized) return "read as a known case: " + toJSON(x);
  return toJSON(x);
}

// Reading `json` and writing it again gives `written` (the same text when empty).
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

// A union value the client does not know: kept whole and written back as the
// same JSON (member order is free in a value kept whole).
struct Kept {
  Reread via;
  std::string_view json;
};

inline void check(const Kept& row) {
  std::string out;
  try {
    out = row.via(row.json);
    EXPECT_EQ(fromJSON<JSONValue>(out), fromJSON<JSONValue>(row.json)) << row.json << " -> " << out;
  } catch (const std::exception& e) {
    ADD_FAILURE() << row.json << " -> " << out << ": " << e.what();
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

template <class T>
std::size_t hashOf(const T& x) {
  return std::hash<T>()(x);
}

using Kind = DecodingError::Kind;

}  // namespace quorvane::testing
