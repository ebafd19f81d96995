#pragma once

#include "EveryConstruct.hpp"

namespace quorvane {

// A hand-written union with a case of every kind; any other value is kept whole.
struct Pick {
  // Written by tools/wiregen from EveryConstruct.schema down to its end mark. Do not edit.
  struct None {
    bool operator==(const None&) const = default;
  };
  struct Count {
    std::int64_t value;
    bool operator==(const Count&) const = default;
  };
  struct Names {
    std::vector<::quorvane::qstring> value;
    bool operator==(const Names&) const = default;
  };
  using Tone = ::quorvane::Tone;
  struct Dot {
    ::quorvane::Dot dot;
    bool operator==(const Dot&) const = default;
  };
  using Variant = std::variant<None, Count, Names, ::quorvane::Square, Tone, Dot, ::quorvane::Unrecognized>;
  enum class Case : std::uint8_t { none, count, names, square, tone, dot, unrecognized };
  Variant value;
  Pick() = default;
  template <class C, std::enable_if_t<std::conjunction_v<std::negation<std::is_same<std::remove_cvref_t<C>, Pick>>,
                                                         std::is_constructible<Variant, C&&>>, int> = 0>
  Pick(C&& c) : value(Variant(std::forward<C>(c))) {}
  const Variant& get() const { return value; }
  Case kind() const { return static_cast<Case>(get().index()); }
  template <class C> const C* as() const { return std::get_if<C>(&get()); }
  bool operator==(const Pick&) const = default;
  // End of what tools/wiregen writes.

  static Pick none() { return Pick(None{}); }
};

// Written by tools/wiregen from EveryConstruct.schema to the end of the file. Do not edit.
void encode(wire::Writer&, const ::quorvane::Pick&);
void decode(wire::In, ::quorvane::Pick&);
void hashInto(wire::Hasher&, const ::quorvane::Pick&);
std::ostream& operator<<(std::ostream&, const ::quorvane::Pick&);

}  // namespace quorvane

template <> struct std::hash<::quorvane::Pick> {
  std::size_t operator()(const ::quorvane::Pick& x) const noexcept;
};
