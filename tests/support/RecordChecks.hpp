#pragma once

// Checks of the wire model shared by every area's tests. Each table row names
// the type it reads through a plain function, so one table can mix record
// types. Every read that succeeds is held to the round trip: the value read,
// written and read again is equal to the first and hashes alike.

#include <gtest/gtest.h>

#include <concepts>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "QuorvaneKit/Wire/Coding.hpp"
#include "support/JSONText.hpp"

namespace quorvane::testing {

using Kind = DecodingError::Kind;

// `a` and `b` are equal and hash alike (when T has a hash).
template <class T>
void expectSame(const T& a, const T& b, std::string_view context = {}) {
  EXPECT_EQ(a, b) << context;
  if constexpr (std::is_default_constructible_v<std::hash<T>>) {
    EXPECT_EQ(std::hash<T>()(a), std::hash<T>()(b)) << context;
  }
}

template <class T>
std::size_t hashOf(const T& x) {
  return std::hash<T>()(x);
}

template <class T>
bool hashesAlike(const T& a, const T& b) {
  return std::hash<T>()(a) == std::hash<T>()(b);
}

// Reads `json` as T, writes it, and reads what it wrote: the two values are
// the same. Gives the first value and the written text.
template <class T>
std::pair<T, std::string> roundTrip(std::string_view json) {
  T value = fromJSON<T>(json);
  std::string written = toJSON(value);
  T again = fromJSON<T>(written);
  expectSame(again, value, json);
  return {std::move(value), std::move(written)};
}

using Reread = std::string (*)(std::string_view);

// The text T writes of what it reads from `json`, round trip checked.
template <class T>
std::string reread(std::string_view json) {
  return roundTrip<T>(json).second;
}

// For refusals: the same as reread, named for what the row means.
template <class T>
std::string read(std::string_view json) {
  return reread<T>(json);
}

// Reads `json` as the union T, which must keep it whole as `unrecognized`.
template <class T>
std::string rereadKept(std::string_view json) {
  auto [x, written] = roundTrip<T>(json);
  if (x.kind() != T::Case::unrecognized) return "read as a known case: " + written;
  return written;
}

// Reading `json` writes back `written` exactly, key order included (the
// same text when `written` is empty).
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
  Reread via;
  std::string_view json;
  DecodingError::Kind kind;
  std::string_view path;
};

inline void check(const Rewrite& row) {
  std::string_view want = row.written.empty() ? row.json : row.written;
  try {
    EXPECT_EQ(plain(row.via(row.json)), plain(want)) << row.json;
  } catch (const std::exception& e) {
    ADD_FAILURE() << row.json << " failed: " << e.what();
  }
}

inline void check(const Keep& row) {
  std::string out;
  try {
    out = row.via(row.json);
    EXPECT_EQ(fromJSON<JSONValue>(out), fromJSON<JSONValue>(row.json)) << row.json << " -> " << out;
  } catch (const std::exception& e) {
    ADD_FAILURE() << row.json << " -> " << out << ": " << e.what();
  }
}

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

template <class Row>
void checkAll(const std::vector<Row>& rows) {
  for (const auto& row : rows) check(row);
}

// A table written in place: checkAll<Rewrite>({...}).
template <class Row>
void checkAll(std::initializer_list<Row> rows) {
  for (const auto& row : rows) check(row);
}

// `value` writes exactly `json`, and reading `json` gives `value` again,
// hashing alike.
template <class T>
void expectWire(const T& value, std::string_view json) {
  EXPECT_EQ(toJSON(value), json);
  expectSame(fromJSON<T>(json), value, json);
}

// Reads `json`, checks that it writes back as `written` exactly (key order
// included) and that the round trip holds. Gives the value.
template <class T>
T writesAs(const std::string& json, const std::string& written) {
  auto [value, out] = roundTrip<T>(json);
  EXPECT_EQ(out, written) << "read from " << json;
  return value;
}

// A golden object: it reads and writes back byte for byte.
template <class T>
T golden(const std::string& json) {
  return writesAs<T>(json, json);
}

// Reads `json` and checks that writing gives back the same JSON value (for
// values kept whole, whose member order is not the reader's).
template <class T>
T keeps(const std::string& json) {
  auto [value, out] = roundTrip<T>(json);
  EXPECT_EQ(fromJSON<JSONValue>(out), fromJSON<JSONValue>(json)) << json << " -> " << out;
  return value;
}

struct Failure {
  std::string json;
  DecodingError::Kind kind;
  std::string path;
};

// Every input must fail to read as T, with the given kind of error at the given path.
template <class T>
void expectFailures(const std::vector<Failure>& cases) {
  for (const auto& c : cases) {
    try {
      T value = fromJSON<T>(c.json);
      ADD_FAILURE() << "read " << c.json << " as " << describe(value);
    } catch (const DecodingError& e) {
      EXPECT_EQ(e.kind(), c.kind) << c.json << " -> " << e.what();
      EXPECT_EQ(e.path(), c.path) << c.json << " -> " << e.what();
    }
  }
}

// The same JSON, whatever the member order (for values kept whole).
inline void expectSameJSON(std::string_view got, std::string_view want) {
  EXPECT_EQ(fromJSON<JSONValue>(got), fromJSON<JSONValue>(want)) << got << " vs " << want;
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
