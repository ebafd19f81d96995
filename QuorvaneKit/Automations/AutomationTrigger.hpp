#pragma once

#include "QuorvaneKit/Automations/HookKind.hpp"
#include "QuorvaneKit/Wire/Model.hpp"

namespace quorvane {

// What starts an automation: the string "manual", any other string as a
// hook word, or any other JSON value kept whole.
struct AutomationTrigger {
  // Written by tools/wiregen from QuorvaneKit/Wire/Handwritten.schema down to its end mark. Do not edit.
  struct Manual {
    bool operator==(const Manual&) const = default;
  };
  using Variant = std::variant<Manual, ::quorvane::HookKind, ::quorvane::Unrecognized>;
  enum class Case : std::uint8_t { manual, hook, unrecognized };
  Variant value;
  AutomationTrigger() = default;
  template <class C, std::enable_if_t<std::conjunction_v<std::negation<std::is_same<std::remove_cvref_t<C>, AutomationTrigger>>,
                                                         std::is_constructible<Variant, C&&>>, int> = 0>
  AutomationTrigger(C&& c) : value(Variant(std::forward<C>(c))) {}
  const Variant& get() const { return value; }
  Case kind() const { return static_cast<Case>(get().index()); }
  template <class C> const C* as() const { return std::get_if<C>(&get()); }
  bool operator==(const AutomationTrigger&) const = default;
  // End of what tools/wiregen writes.

  // Every JSON value is some trigger: null too is kept as unrecognized.
  static constexpr bool readsNull = true;

  AutomationTrigger(HookKind::Case c) : value(HookKind(c)) {}

  static AutomationTrigger manual() { return AutomationTrigger(Manual{}); }
  static AutomationTrigger hook(HookKind h) { return AutomationTrigger(std::move(h)); }
};

// Written by tools/wiregen from QuorvaneKit/Wire/Handwritten.schema to the end of the file. Do not edit.
void encode(wire::Writer&, const ::quorvane::AutomationTrigger&);
void decode(wire::In, ::quorvane::AutomationTrigger&);
void hashInto(wire::Hasher&, const ::quorvane::AutomationTrigger&);
std::ostream& operator<<(std::ostream&, const ::quorvane::AutomationTrigger&);

}  // namespace quorvane

template <> struct std::hash<::quorvane::AutomationTrigger> {
  std::size_t operator()(const ::quorvane::AutomationTrigger& x) const noexcept;
};
