#pragma once

#include "QuorvaneKit/Wire/Model.hpp"

namespace quorvane {

// A hand-written union written as an object, that keeps a word it does not know.
struct Word {
  // Written by tools/wiregen from EveryConstruct.schema down to its end mark. Do not edit.
  struct Plain {
    bool operator==(const Plain&) const = default;
  };
  struct Flag {
    bool value;
    bool operator==(const Flag&) const = default;
  };
  struct Unrecognized {
    ::quorvane::qstring value;
    bool operator==(const Unrecognized&) const = default;
  };
  using Variant = std::variant<Plain, Flag, Unrecognized>;
  enum class Case : std::uint8_t { plain, flag, unrecognized };
  Variant value;
  Word() = default;
  template <class C, std::enable_if_t<std::conjunction_v<std::negation<std::is_same<std::remove_cvref_t<C>, Word>>,
                                                         std::is_constructible<Variant, C&&>>, int> = 0>
  Word(C&& c) : value(Variant(std::forward<C>(c))) {}
  const Variant& get() const { return value; }
  Case kind() const { return static_cast<Case>(get().index()); }
  template <class C> const C* as() const { return std::get_if<C>(&get()); }
  bool operator==(const Word&) const = default;
  // End of what tools/wiregen writes.
};

// Written by tools/wiregen from EveryConstruct.schema to the end of the file. Do not edit.
void encode(wire::Writer&, const ::quorvane::Word&);
void encodeMembers(wire::Writer&, const ::quorvane::Word&);
void decode(wire::In, ::quorvane::Word&);
void hashInto(wire::Hasher&, const ::quorvane::Word&);
std::ostream& operator<<(std::ostream&, const ::quorvane::Word&);

}  // namespace quorvane

template <> struct std::hash<::quorvane::Word> {
  std::size_t operator()(const ::quorvane::Word& x) const noexcept;
};
