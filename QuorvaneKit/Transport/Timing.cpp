/*
 * Stretches or shrinks durations by one process-wide factor, which a ScopedScale replaces while it
 * lives and then puts back, so nested scopes must end in reverse order.
 */
#include "QuorvaneKit/Transport/Timing.hpp"

#include <atomic>

namespace quorvane::timing {

namespace {
std::atomic<double> current{1.0};
}

double scale() { return current.load(std::memory_order_relaxed); }

std::chrono::steady_clock::duration scaled(std::chrono::duration<double> d) {
  auto out = std::chrono::duration_cast<std::chrono::steady_clock::duration>(d * scale());
  // Keeps a tiny factor from rounding a positive wait down to none.
  if (d.count() > 0 && out < std::chrono::microseconds(1)) out = std::chrono::microseconds(1);
  return out;
}

ScopedScale::ScopedScale(double factor) : previous_(current.exchange(factor)) {}
ScopedScale::~ScopedScale() { current.store(previous_); }

}  // namespace quorvane::timing
