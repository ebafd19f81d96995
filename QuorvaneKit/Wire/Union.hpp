#pragma once

#include <memory>
#include <optional>

#include "QuorvaneKit/Wire/JSONValue.hpp"

namespace quorvane {

// The case of every union that keeps a value the client does not know:
// the whole value as it was read, written back unchanged.
struct Unrecognized {
  JSONValue value;
  bool operator==(const Unrecognized&) const = default;
};

// An immutable shared box: cheap to copy, compared by the value it holds.
template <class T>
class Box {
 public:
  Box() : p_(std::make_shared<const T>()) {}
  Box(T v) : p_(std::make_shared<const T>(std::move(v))) {}
  // conjunction stops at the first false, so a Box of a type that is still
  // incomplete can be copied without asking about that type.
  template <class U, std::enable_if_t<std::conjunction_v<std::negation<std::is_same<std::remove_cvref_t<U>, Box>>,
                                                         std::negation<std::is_same<std::remove_cvref_t<U>, T>>,
                                                         std::is_constructible<T, U&&>>,
                                      int> = 0>
  Box(U&& v) : p_(std::make_shared<const T>(std::forward<U>(v))) {}

  const T& get() const { return *p_; }
  const T& operator*() const { return *p_; }
  const T* operator->() const { return p_.get(); }

  friend bool operator==(const Box& a, const Box& b) { return a.p_ == b.p_ || *a.p_ == *b.p_; }

 private:
  std::shared_ptr<const T> p_;
};

// A placeholder for a reply whose content is not read: reads from any value.
struct Ignored {
  bool operator==(const Ignored&) const = default;
};

// An answer without content: reads from any value, writes JSON null.
struct AcceptedResponse {
  bool operator==(const AcceptedResponse&) const { return true; }
};

// A coding key made from any text; it has no integer form.
struct WireKey {
  qstring stringValue;
  WireKey(qstring s) : stringValue(std::move(s)) {}
  WireKey(const char* s) : stringValue(s) {}
  static WireKey init(std::string_view s) { return WireKey(qstring(s)); }
  // Keys made from integers do not exist.
  static std::optional<WireKey> init(int) { return std::nullopt; }
  std::optional<std::int64_t> intValue() const { return std::nullopt; }
  bool operator==(const WireKey&) const = default;
};

}  // namespace quorvane
