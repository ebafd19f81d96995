#pragma once

#include "QuorvaneKit/Wire/Model.hpp"

namespace quorvane {

// What a saved task view covers: one bare JSON value, an integer for one task
// folder or a word ("inbox", "all", "done", "cancelled"). Another word is
// kept as it came.
struct TaskViewScope {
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
    std::int64_t value{};
    bool operator==(const Id&) const = default;
  };
  struct Unrecognized {
    qstring value;
    bool operator==(const Unrecognized&) const = default;
  };
  using Variant = std::variant<Inbox, All, Done, Cancelled, Id, Unrecognized>;
  enum class Case : std::uint8_t { inbox, all, done, cancelled, id, unrecognized };

  Variant value;

  TaskViewScope() = default;
  template <class C, std::enable_if_t<std::conjunction_v<std::negation<std::is_same<std::remove_cvref_t<C>, TaskViewScope>>,
                                                         std::is_constructible<Variant, C&&>>,
                                      int> = 0>
  TaskViewScope(C&& c) : value(std::forward<C>(c)) {}

  const Variant& get() const { return value; }
  Case kind() const { return static_cast<Case>(value.index()); }
  template <class C>
  const C* as() const {
    return std::get_if<C>(&value);
  }
  bool operator==(const TaskViewScope&) const = default;
};

void encode(wire::Writer&, const TaskViewScope&);
void decode(wire::In, TaskViewScope&);
void hashInto(wire::Hasher&, const TaskViewScope&);
std::ostream& operator<<(std::ostream&, const TaskViewScope&);

}  // namespace quorvane

template <>
struct std::hash<quorvane::TaskViewScope> {
  std::size_t operator()(const quorvane::TaskViewScope& x) const noexcept;
};
