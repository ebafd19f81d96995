#pragma once

// Waiting for a state that another thread or process brings about.

#include <algorithm>
#include <chrono>
#include <thread>

namespace quorvane::testing {

// Whether `holds()` becomes true within `limit`. It is asked at once, then
// after pauses that grow from a tenth of a millisecond to 5 ms: a state
// reached quickly is seen quickly, a slow one costs little CPU. It is asked
// a last time at the limit, so a state reached during the last pause counts.
template <class Predicate>
bool eventually(Predicate&& holds, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + limit;
  std::chrono::microseconds pause(100);
  while (!holds()) {
    const auto now = Clock::now();
    if (now >= deadline) return false;
    std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
    pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace quorvane::testing
