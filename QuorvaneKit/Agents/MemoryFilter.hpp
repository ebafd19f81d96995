#pragma once

#include "QuorvaneKit/Wire/Model.hpp"

namespace quorvane {

// Which memories to list: those seen by one id ({"seenBy": id}) or all of
// them ("every"); any other value is kept whole.
struct MemoryFilter {
  // Written by tools/wiregen from QuorvaneKit/Wire/Handwritten.schema down to its end mark. Do not edit.
  struct SeenBy {
    std::int64_t value;
    bool operator==(const SeenBy&) const = default;
  };
  struct Every {
    bool operator==(const Every&) const = default;
  };
  using Variant = std::variant<SeenBy, Every, ::quorvane::Unrecognized>;
  enum class Case : std::uint8_t { seenBy, every, unrecognized };
  Variant value;
  MemoryFilter() = default;
  template <class C, std::enable_if_t<std::conjunction_v<std::negation<std::is_same<std::remove_cvref_t<C>, MemoryFilter>>,
                                                         std::is_constructible<Variant, C&&>>, int> = 0>
  MemoryFilter(C&& c) : value(Variant(std::forward<C>(c))) {}
  const Variant& get() const { return value; }
  Case kind() const { return static_cast<Case>(get().index()); }
  template <class C> const C* as() const { return std::get_if<C>(&get()); }
  bool operator==(const MemoryFilter&) const = default;
  // End of what tools/wiregen writes.

  static MemoryFilter seenBy(std::int64_t id) { return MemoryFilter(SeenBy{id}); }
  static MemoryFilter every() { return MemoryFilter(Every{}); }
};

// Written by tools/wiregen from QuorvaneKit/Wire/Handwritten.schema to the end of the file. Do not edit.
void encode(wire::Writer&, const ::quorvane::MemoryFilter&);
void decode(wire::In, ::quorvane::MemoryFilter&);
void hashInto(wire::Hasher&, const ::quorvane::MemoryFilter&);
std::ostream& operator<<(std::ostream&, const ::quorvane::MemoryFilter&);

}  // namespace quorvane

template <> struct std::hash<::quorvane::MemoryFilter> {
  std::size_t operator()(const ::quorvane::MemoryFilter& x) const noexcept;
};
