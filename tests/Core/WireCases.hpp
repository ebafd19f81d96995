#pragma once

// Small table helpers for the record tests of the model areas.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "QuorvaneKit/Wire/Coding.hpp"

namespace quorvane::testing {

// Reads `json`, checks that it writes back as `written` exactly (key order
// included), and that the written text reads back to an equal value with the
// same hash.
template <class T>
T writesAs(const std::string& json, const std::string& written) {
  T value = fromJSON<T>(json);
  EXPECT_EQ(toJSON(value), written) << "read from " << json;
  T again = fromJSON<T>(toJSON(value));
  EXPECT_EQ(again, value) << json;
  if constexpr (std::is_default_constructible_v<std::hash<T>>) {
    EXPECT_EQ(std::hash<T>()(again), std::hash<T>()(value)) << json;
  }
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
  T value = fromJSON<T>(json);
  EXPECT_EQ(fromJSON<JSONValue>(toJSON(value)), fromJSON<JSONValue>(json)) << json << " -> " << toJSON(value);
  EXPECT_EQ(fromJSON<T>(toJSON(value)), value) << json;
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

template <class T>
bool hashesAlike(const T& a, const T& b) {
  return std::hash<T>()(a) == std::hash<T>()(b);
}

// How many times `key` stands as a member name in compact JSON text.
inline int countKey(const std::string& json, const std::string& key) {
  std::string needle = "\"" + key + "\":";
  int n = 0;
  for (auto p = json.find(needle); p != std::string::npos; p = json.find(needle, p + 1)) ++n;
  return n;
}

}  // namespace quorvane::testing
