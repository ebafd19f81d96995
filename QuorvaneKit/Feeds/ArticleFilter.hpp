#pragma once

#include "QuorvaneKit/Wire/Model.hpp"

namespace quorvane {

// Which articles a list or a mark-read call covers: {"feed": id}, the string
// "feeds" or the string "saved"; any other value is kept whole.
struct ArticleFilter {
  // Written by tools/wiregen from QuorvaneKit/Wire/Handwritten.schema down to its end mark. Do not edit.
  struct Feed {
    std::int64_t value;
    bool operator==(const Feed&) const = default;
  };
  struct Feeds {
    bool operator==(const Feeds&) const = default;
  };
  struct Saved {
    bool operator==(const Saved&) const = default;
  };
  using Variant = std::variant<Feed, Feeds, Saved, ::quorvane::Unrecognized>;
  enum class Case : std::uint8_t { feed, feeds, saved, unrecognized };
  Variant value;
  ArticleFilter() = default;
  template <class C, std::enable_if_t<std::conjunction_v<std::negation<std::is_same<std::remove_cvref_t<C>, ArticleFilter>>,
                                                         std::is_constructible<Variant, C&&>>, int> = 0>
  ArticleFilter(C&& c) : value(Variant(std::forward<C>(c))) {}
  const Variant& get() const { return value; }
  Case kind() const { return static_cast<Case>(get().index()); }
  template <class C> const C* as() const { return std::get_if<C>(&get()); }
  bool operator==(const ArticleFilter&) const = default;
  // End of what tools/wiregen writes.

  static ArticleFilter feed(std::int64_t id) { return ArticleFilter(Feed{id}); }
  static ArticleFilter feeds() { return ArticleFilter(Feeds{}); }
  static ArticleFilter saved() { return ArticleFilter(Saved{}); }
};

// Written by tools/wiregen from QuorvaneKit/Wire/Handwritten.schema to the end of the file. Do not edit.
void encode(wire::Writer&, const ::quorvane::ArticleFilter&);
void decode(wire::In, ::quorvane::ArticleFilter&);
void hashInto(wire::Hasher&, const ::quorvane::ArticleFilter&);
std::ostream& operator<<(std::ostream&, const ::quorvane::ArticleFilter&);

}  // namespace quorvane

template <> struct std::hash<::quorvane::ArticleFilter> {
  std::size_t operator()(const ::quorvane::ArticleFilter& x) const noexcept;
};
