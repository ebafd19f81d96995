#pragma once

#include <cstdint>
#include <map>
#include <type_traits>
#include <variant>
#include <vector>

#include "QuorvaneKit/Wire/Text.hpp"

namespace quorvane {

// Any JSON value. Numbers that fit a signed 64-bit integer (written without
// fraction or exponent) are `int`; every other number is `number`.
class JSONValue {
 public:
  struct Null {
    bool operator==(const Null&) const = default;
  };
  using Array = std::vector<JSONValue>;
  using Object = std::map<qstring, JSONValue>;
  // The cases, in their fixed order.
  using Variant = std::variant<bool, std::int64_t, double, qstring, Array, Object, Null>;
  enum class Case : std::uint8_t { boolean, integer, number, string, array, object, null };

  JSONValue() : v_(Null{}) {}
  JSONValue(std::nullptr_t) : v_(Null{}) {}
  JSONValue(Null) : v_(Null{}) {}
  template <class B, std::enable_if_t<std::is_same_v<B, bool>, int> = 0>
  JSONValue(B b) : v_(std::in_place_index<0>, b) {}
  template <class I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>, int> = 0>
  JSONValue(I i) : v_(std::in_place_index<1>, static_cast<std::int64_t>(i)) {}
  JSONValue(double d) : v_(std::in_place_index<2>, d) {}
  JSONValue(qstring s) : v_(std::in_place_index<3>, std::move(s)) {}
  JSONValue(std::string s) : v_(std::in_place_index<3>, std::move(s)) {}
  JSONValue(std::string_view s) : v_(std::in_place_index<3>, qstring(s)) {}
  JSONValue(const char* s) : v_(std::in_place_index<3>, qstring(s)) {}
  JSONValue(Array a) : v_(std::in_place_index<4>, std::move(a)) {}
  JSONValue(Object o) : v_(std::in_place_index<5>, std::move(o)) {}

  static JSONValue number(double d) { return JSONValue(d); }
  static JSONValue integer(std::int64_t i) { return JSONValue(i); }

  Case kind() const { return static_cast<Case>(v_.index()); }
  const Variant& variant() const { return v_; }
  Variant& variant() { return v_; }

  bool isNull() const { return v_.index() == 6; }
  const bool* ifBool() const { return std::get_if<0>(&v_); }
  const std::int64_t* ifInt() const { return std::get_if<1>(&v_); }
  const double* ifNumber() const { return std::get_if<2>(&v_); }
  const qstring* ifString() const { return std::get_if<3>(&v_); }
  const Array* ifArray() const { return std::get_if<4>(&v_); }
  const Object* ifObject() const { return std::get_if<5>(&v_); }
  // The member of an object, or nullptr.
  const JSONValue* find(std::string_view name) const;

  // Equal numbers compare as floating-point (zero equals minus zero, a NaN
  // equals nothing); objects compare without order; cases never mix.
  bool operator==(const JSONValue&) const = default;

 private:
  Variant v_;
};

}  // namespace quorvane
