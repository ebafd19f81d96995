#pragma once

#include "QuorvaneKit/Tasks/DayRange.hpp"
#include "QuorvaneKit/Wire/Model.hpp"

namespace quorvane {

// Which calendar days a task filter covers. One JSON value whose shape says
// the case: a string is one day, a list of strings a set of days, an object a
// range; anything else is kept whole.
struct DayFilter {
  // Written by tools/wiregen from QuorvaneKit/Wire/Handwritten.schema down to its end mark. Do not edit.
  struct Day {
    ::quorvane::qstring value;
    bool operator==(const Day&) const = default;
  };
  struct Days {
    std::vector<::quorvane::qstring> value;
    bool operator==(const Days&) const = default;
  };
  using Variant = std::variant<Day, Days, ::quorvane::DayRange, ::quorvane::Unrecognized>;
  enum class Case : std::uint8_t { day, days, range, unrecognized };
  Variant value;
  DayFilter() = default;
  template <class C, std::enable_if_t<std::conjunction_v<std::negation<std::is_same<std::remove_cvref_t<C>, DayFilter>>,
                                                         std::is_constructible<Variant, C&&>>, int> = 0>
  DayFilter(C&& c) : value(Variant(std::forward<C>(c))) {}
  const Variant& get() const { return value; }
  Case kind() const { return static_cast<Case>(get().index()); }
  template <class C> const C* as() const { return std::get_if<C>(&get()); }
  bool operator==(const DayFilter&) const = default;
  // End of what tools/wiregen writes.
};

// Written by tools/wiregen from QuorvaneKit/Wire/Handwritten.schema to the end of the file. Do not edit.
void encode(wire::Writer&, const ::quorvane::DayFilter&);
void decode(wire::In, ::quorvane::DayFilter&);
void hashInto(wire::Hasher&, const ::quorvane::DayFilter&);
std::ostream& operator<<(std::ostream&, const ::quorvane::DayFilter&);

}  // namespace quorvane

template <> struct std::hash<::quorvane::DayFilter> {
  std::size_t operator()(const ::quorvane::DayFilter& x) const noexcept;
};
