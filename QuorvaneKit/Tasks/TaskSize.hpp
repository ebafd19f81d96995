#pragma once

#include "QuorvaneKit/Wire/Model.hpp"

namespace quorvane {

// A task size: any integer, written as a bare JSON integer ("size": 3).
// Zero and negative sizes are kept like any other; the server words the
// usual ones through its vocabulary.
struct TaskSize {
  std::int64_t rawValue{};

  constexpr TaskSize() = default;
  // Lets a plain integer stand wherever a size is expected.
  template <class I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>, int> = 0>
  constexpr TaskSize(I v) : rawValue(static_cast<std::int64_t>(v)) {}

  // Never fails: every integer is a size.
  static constexpr TaskSize init(std::int64_t rawValue) { return TaskSize(rawValue); }
  // The sizes the server usually offers, smallest first.
  static std::vector<TaskSize> known();

  bool operator==(const TaskSize&) const = default;
};

void encode(wire::Writer&, const TaskSize&);
void decode(wire::In, TaskSize&);
void hashInto(wire::Hasher&, const TaskSize&);
std::ostream& operator<<(std::ostream&, const TaskSize&);

}  // namespace quorvane

template <>
struct std::hash<quorvane::TaskSize> {
  std::size_t operator()(const quorvane::TaskSize& x) const noexcept;
};
