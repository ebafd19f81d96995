#include "QuorvaneKit/Tasks/TaskSize.hpp"

#include "QuorvaneKit/Wire/Coding.hpp"

namespace quorvane {

std::vector<TaskSize> TaskSize::known() { return {1, 2, 3, 4, 5}; }

void encode(wire::Writer& w, const TaskSize& x) { w.integer(x.rawValue); }

// Only an integer token reads: a string or a number with a fraction fails.
void decode(wire::In in, TaskSize& x) { decode(in, x.rawValue); }

void hashInto(wire::Hasher& h, const TaskSize& x) { hashInto(h, x.rawValue); }

std::ostream& operator<<(std::ostream& os, const TaskSize& x) { return wire::print(os, x); }

}  // namespace quorvane

std::size_t std::hash<quorvane::TaskSize>::operator()(const quorvane::TaskSize& x) const noexcept {
  return quorvane::wire::hashOf(x);
}
