#pragma once

#include "QuorvaneKit/Tasks/DayRange.hpp"
#include "QuorvaneKit/Wire/Model.hpp"

namespace quorvane {

// Which calendar days a task filter covers. One JSON value whose shape says
// the case: a string is one day, a list of strings a set of days, an object a
// range; anything else is kept whole.
struct DayFilter {
  struct Day {
    qstring value;
    bool operator==(const Day&) const = default;
  };
  struct Days {
    std::vector<qstring> value;
    bool operator==(const Days&) const = default;
  };
  using Variant = std::variant<Day, Days, DayRange, Unrecognized>;
  enum class Case : std::uint8_t { day, days, range, unrecognized };

  Variant value;

  DayFilter() = default;
  template <class C, std::enable_if_t<std::conjunction_v<std::negation<std::is_same<std::remove_cvref_t<C>, DayFilter>>,
                                                         std::is_constructible<Variant, C&&>>,
                                      int> = 0>
  DayFilter(C&& c) : value(std::forward<C>(c)) {}

  const Variant& get() const { return value; }
  Case kind() const { return static_cast<Case>(value.index()); }
  template <class C>
  const C* as() const {
    return std::get_if<C>(&value);
  }
  bool operator==(const DayFilter&) const = default;
};

void encode(wire::Writer&, const DayFilter&);
void decode(wire::In, DayFilter&);
void hashInto(wire::Hasher&, const DayFilter&);
std::ostream& operator<<(std::ostream&, const DayFilter&);

}  // namespace quorvane

template <>
struct std::hash<quorvane::DayFilter> {
  std::size_t operator()(const quorvane::DayFilter& x) const noexcept;
};
