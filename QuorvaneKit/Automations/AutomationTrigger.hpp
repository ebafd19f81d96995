#pragma once

#include "QuorvaneKit/Automations/HookKind.hpp"
#include "QuorvaneKit/Wire/Model.hpp"

namespace quorvane {

// What starts an automation: the string "manual", any other string as a
// hook word, or any other JSON value kept whole.
struct AutomationTrigger {
  struct Manual {
    bool operator==(const Manual&) const = default;
  };
  using Variant = std::variant<Manual, HookKind, Unrecognized>;
  enum class Case : std::uint8_t { manual, hook, unrecognized };

  Variant value;
  // Every JSON value is some trigger: null too is kept as unrecognized.
  static constexpr bool readsNull = true;

  AutomationTrigger() = default;
  template <class C, std::enable_if_t<std::conjunction_v<std::negation<std::is_same<std::remove_cvref_t<C>, AutomationTrigger>>,
                                                         std::is_constructible<Variant, C&&>>,
                                      int> = 0>
  AutomationTrigger(C&& c) : value(std::forward<C>(c)) {}
  AutomationTrigger(HookKind::Case c) : value(HookKind(c)) {}

  static AutomationTrigger manual() { return AutomationTrigger(Manual{}); }
  static AutomationTrigger hook(HookKind h) { return AutomationTrigger(std::move(h)); }

  const Variant& get() const { return value; }
  Case kind() const { return static_cast<Case>(value.index()); }
  template <class C>
  const C* as() const {
    return std::get_if<C>(&value);
  }
  bool operator==(const AutomationTrigger&) const = default;
};

void encode(wire::Writer&, const AutomationTrigger&);
void decode(wire::In, AutomationTrigger&);
void hashInto(wire::Hasher&, const AutomationTrigger&);
std::ostream& operator<<(std::ostream&, const AutomationTrigger&);

}  // namespace quorvane

template <>
struct std::hash<quorvane::AutomationTrigger> {
  std::size_t operator()(const quorvane::AutomationTrigger& x) const noexcept;
};
