#pragma once

// Ratios taken in the same run: each iteration times the benchmark's own
// work and, beside it, a baseline's, and the median of the per-iteration
// ratios is reported as a counter. On a noisy, shared machine a ratio of
// the same moments holds where times taken minutes apart do not.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "support/RawSocketClient.hpp"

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

// The raw clients of plain blocking calls that run beside a benchmark's own
// exchange over the local socket: an echo, and `raw`, connected to the peer
// the benchmark talks to (it makes the handshake it needs).
struct RawBeside {
  testing::EchoPeer echoPeer;
  testing::RawSocketClient echo{echoPeer.path()};
  testing::RawSocketClient raw;
  std::string line;
  SameRunRatio overEcho, overRaw;

  explicit RawBeside(const std::string& peerPath) : raw(peerPath) {}
  // After one timed exchange that took `seconds`: with the timing paused,
  // one exchange of `frame` with each raw client, and the ratios. False
  // when a raw client lost its peer; the benchmark is then skipped.
  bool after(benchmark::State& state, double seconds, std::string_view frame) {
    state.PauseTiming();
    double t0 = steadySeconds();
    bool ok = echo.echo(frame);
    double t1 = steadySeconds();
    ok = ok && raw.exchangeLine(frame, line);
    double t2 = steadySeconds();
    state.ResumeTiming();
    if (!ok) {
      state.SkipWithError("a raw client lost its peer");
      return false;
    }
    overEcho.add(seconds, t1 - t0);
    overRaw.add(seconds, t2 - t1);
    return true;
  }
  // x_echo and x_raw: the exchange's time over the echo's and the raw one's.
  void report(benchmark::State& state) {
    overEcho.report(state, "x_echo");
    overRaw.report(state, "x_raw");
  }
};

}  // namespace quorvane::bench
