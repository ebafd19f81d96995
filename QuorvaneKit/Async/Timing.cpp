#include "QuorvaneKit/Async/detail/Timing.hpp"

#include <algorithm>
#include <atomic>

namespace quorvane::timing {

namespace {
std::atomic<double> current{1.0};
}

double scale() { return current.load(std::memory_order_relaxed); }

std::chrono::steady_clock::duration scaled(std::chrono::nanoseconds d) {
  auto out = std::chrono::duration_cast<std::chrono::steady_clock::duration>(d * scale());
  if (d.count() > 0 && out < std::chrono::microseconds(1)) out = std::chrono::microseconds(1);
  return out;
}

std::optional<std::chrono::steady_clock::duration> callLimit(std::chrono::nanoseconds timeout) {
  using Clock = std::chrono::steady_clock;
  // Half the clock's range leaves room for adding it to the time now; the
  // comparison is in the timeout's own type, which cannot overflow.
  constexpr auto longest = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::duration::max() / 2);
  if (timeout >= longest) return std::nullopt;
  auto limit = std::chrono::duration_cast<Clock::duration>(timeout);
  return std::max<Clock::duration>(limit, std::chrono::milliseconds(1));
}

ScopedScale::ScopedScale(double factor) : previous_(current.exchange(factor)) {}
ScopedScale::~ScopedScale() { current.store(previous_); }

}  // namespace quorvane::timing
