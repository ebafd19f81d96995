#pragma once

#include "QuorvaneKit/Wire/Model.hpp"

namespace quorvane {

// What a saved task view covers: one bare JSON value, an integer for one task
// folder or a word ("inbox", "all", "done", "cancelled"). Another word is
// kept as it came.
struct TaskViewScope {
  // Written by tools/wiregen from QuorvaneKit/Tasks/SavedTaskViews.schema down to its end mark. Do not edit.
  struct Inbox {
    bool operator==(const Inbox&) const = default;
  };
  struct All {
    bool operator==(const All&) const = default;
  };
  struct Done {
    bool operator==(const Done&) const = default;
  };
  struct Cancelled {
    bool operator==(const Cancelled&) const = default;
  };
  struct Id {
    std::int64_t value;
    bool operator==(const Id&) const = default;
  };
  struct Unrecognized {
    ::quorvane::qstring value;
    bool operator==(const Unrecognized&) const = default;
  };
  using Variant = std::variant<Inbox, All, Done, Cancelled, Id, Unrecognized>;
  enum class Case : std::uint8_t { inbox, all, done, cancelled, id, unrecognized };
  Variant value;
  TaskViewScope() = default;
  template <class C, std::enable_if_t<std::conjunction_v<std::negation<std::is_same<std::remove_cvref_t<C>, TaskViewScope>>,
                                                         std::is_constructible<Variant, C&&>>, int> = 0>
  TaskViewScope(C&& c) : value(Variant(std::forward<C>(c))) {}
  const Variant& get() const { return value; }
  Case kind() const { return static_cast<Case>(get().index()); }
  template <class C> const C* as() const { return std::get_if<C>(&get()); }
  bool operator==(const TaskViewScope&) const = default;
  // End of what tools/wiregen writes.
};

// Written by tools/wiregen from QuorvaneKit/Tasks/SavedTaskViews.schema to the end of the file. Do not edit.
void encode(wire::Writer&, const ::quorvane::TaskViewScope&);
void decode(wire::In, ::quorvane::TaskViewScope&);
void hashInto(wire::Hasher&, const ::quorvane::TaskViewScope&);
std::ostream& operator<<(std::ostream&, const ::quorvane::TaskViewScope&);

}  // namespace quorvane

template <> struct std::hash<::quorvane::TaskViewScope> {
  std::size_t operator()(const ::quorvane::TaskViewScope& x) const noexcept;
};
