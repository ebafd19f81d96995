#pragma once

#include "QuorvaneKit/Wire/Model.hpp"

namespace quorvane {

// Which memories to list: those seen by one id ({"seenBy": id}) or all of
// them ("every"); any other value is kept whole.
struct MemoryFilter {
  struct SeenBy {
    std::int64_t value;
    bool operator==(const SeenBy&) const = default;
  };
  struct Every {
    bool operator==(const Every&) const = default;
  };
  using Variant = std::variant<SeenBy, Every, Unrecognized>;
  enum class Case : std::uint8_t { seenBy, every, unrecognized };

  Variant value;

  MemoryFilter() = default;
  template <class C, std::enable_if_t<std::conjunction_v<std::negation<std::is_same<std::remove_cvref_t<C>, MemoryFilter>>,
                                                         std::is_constructible<Variant, C&&>>,
                                      int> = 0>
  MemoryFilter(C&& c) : value(std::forward<C>(c)) {}

  static MemoryFilter seenBy(std::int64_t id) { return MemoryFilter(SeenBy{id}); }
  static MemoryFilter every() { return MemoryFilter(Every{}); }

  const Variant& get() const { return value; }
  Case kind() const { return static_cast<Case>(value.index()); }
  template <class C>
  const C* as() const {
    return std::get_if<C>(&value);
  }
  bool operator==(const MemoryFilter&) const = default;
};

void encode(wire::Writer&, const MemoryFilter&);
void decode(wire::In, MemoryFilter&);
void hashInto(wire::Hasher&, const MemoryFilter&);
std::ostream& operator<<(std::ostream&, const MemoryFilter&);

}  // namespace quorvane

template <>
struct std::hash<quorvane::MemoryFilter> {
  std::size_t operator()(const quorvane::MemoryFilter& x) const noexcept;
};
