#pragma once

// Ratios taken in the same run: each iteration times the benchmark's own
// work and, beside it, a baseline's, and the median of the per-iteration
// ratios is reported as a counter. On a noisy, shared machine a ratio of
// the same moments holds where times taken minutes apart do not.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace quorvane::bench {

inline double steadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

class SameRunRatio {
 public:
  // One iteration's time of the work and of the baseline beside it.
  void add(double work, double baseline) {
    if (baseline > 0) ratios_.push_back(work / baseline);
  }
  // Sets the counter `name` to the median ratio (none without iterations).
  void report(benchmark::State& state, const std::string& name) {
    if (ratios_.empty()) return;
    std::nth_element(ratios_.begin(), ratios_.begin() + static_cast<std::ptrdiff_t>(ratios_.size() / 2), ratios_.end());
    state.counters[name] = ratios_[ratios_.size() / 2];
  }

 private:
  std::vector<double> ratios_;
};

}  // namespace quorvane::bench
