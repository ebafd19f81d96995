#pragma once

#include "QuorvaneKit/Wire/Model.hpp"

namespace quorvane {

// The folder filter of a task listing: one bare JSON value, an integer for
// one task folder or a word ("any", "inbox"). Another word is kept as it came.
struct TaskFolderFilter {
  // Written by tools/wiregen from QuorvaneKit/Tasks/TaskListing.schema down to its end mark. Do not edit.
  struct Any {
    bool operator==(const Any&) const = default;
  };
  struct Inbox {
    bool operator==(const Inbox&) const = default;
  };
  struct Id {
    std::int64_t value;
    bool operator==(const Id&) const = default;
  };
  struct Unrecognized {
    ::quorvane::qstring value;
    bool operator==(const Unrecognized&) const = default;
  };
  using Variant = std::variant<Any, Inbox, Id, Unrecognized>;
  enum class Case : std::uint8_t { any, inbox, id, unrecognized };
  Variant value;
  TaskFolderFilter() = default;
  template <class C, std::enable_if_t<std::conjunction_v<std::negation<std::is_same<std::remove_cvref_t<C>, TaskFolderFilter>>,
                                                         std::is_constructible<Variant, C&&>>, int> = 0>
  TaskFolderFilter(C&& c) : value(Variant(std::forward<C>(c))) {}
  const Variant& get() const { return value; }
  Case kind() const { return static_cast<Case>(get().index()); }
  template <class C> const C* as() const { return std::get_if<C>(&get()); }
  bool operator==(const TaskFolderFilter&) const = default;
  // End of what tools/wiregen writes.
};

// Written by tools/wiregen from QuorvaneKit/Tasks/TaskListing.schema to the end of the file. Do not edit.
void encode(wire::Writer&, const ::quorvane::TaskFolderFilter&);
void decode(wire::In, ::quorvane::TaskFolderFilter&);
void hashInto(wire::Hasher&, const ::quorvane::TaskFolderFilter&);
std::ostream& operator<<(std::ostream&, const ::quorvane::TaskFolderFilter&);

}  // namespace quorvane

template <> struct std::hash<::quorvane::TaskFolderFilter> {
  std::size_t operator()(const ::quorvane::TaskFolderFilter& x) const noexcept;
};
