#pragma once

// Ratios taken in the same run: each iteration times the benchmark's own
// work and, beside it, a baseline's, and the median of the per-iteration
// ratios is reported as a counter. On a noisy, shared machine a ratio of
// the same moments holds where times taken minutes apart do not.

#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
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

// Where a woken thread runs decides a round trip's time more than any code
// does (the same CPU or another, an idle one to wake), and the scheduler
// chooses afresh for every thread: so the benchmarks over the local socket
// put the client's thread on one CPU of the process's set and every peer's
// thread on another, and each exchange, the benchmark's and its baselines',
// makes the same crossing. With one CPU nothing is pinned.
struct Placement {
  int client = -1, peers = -1;
  static Placement ofThisProcess() {
    cpu_set_t set;
    CPU_ZERO(&set);
    Placement p;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return p;
    for (int c = 0; c < CPU_SETSIZE && p.peers < 0; ++c)
      if (CPU_ISSET(c, &set)) (p.client < 0 ? p.client : p.peers) = c;
    if (p.peers < 0) p.client = -1;
    return p;
  }
};

// Pins the calling thread to `cpu` (none: nothing) until destroyed, then
// gives it back the CPUs it had. Threads it starts meanwhile keep the pin.
class PinThread {
 public:
  explicit PinThread(int cpu) : pinned_(cpu >= 0 && pthread_getaffinity_np(pthread_self(), sizeof saved_, &saved_) == 0) {
    if (!pinned_) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    pthread_setaffinity_np(pthread_self(), sizeof one, &one);
  }
  ~PinThread() {
    if (pinned_) pthread_setaffinity_np(pthread_self(), sizeof saved_, &saved_);
  }
  PinThread(const PinThread&) = delete;
  PinThread& operator=(const PinThread&) = delete;

 private:
  cpu_set_t saved_{};
  bool pinned_;
};

// Makes a peer with its threads on `cpu` (none: wherever they fall).
template <class Peer, class... Args>
std::unique_ptr<Peer> startOn(int cpu, Args&&... args) {
  PinThread there(cpu);
  return std::make_unique<Peer>(std::forward<Args>(args)...);
}

// The raw clients of plain blocking calls that run beside a benchmark's own
// exchanges over the local socket: an echo, and `raw`, connected to the peer
// the benchmark talks to (it makes the handshake it needs). The echo's
// threads run on the peers' CPU.
//
// Each side runs a batch of `batch` exchanges in a row and the ratio is
// taken of the batches' times: one exchange of each in turn puts every
// exchange right after one with another peer, which the scheduler's choices
// weigh differently for each; a batch measures each in its steady state,
// still within a millisecond of the others.
struct RawBeside {
  static constexpr int batch = 64;
  std::unique_ptr<testing::EchoPeer> echoPeer;
  testing::RawSocketClient echo;
  testing::RawSocketClient raw;
  std::string line;
  SameRunRatio overEcho, overRaw;

  RawBeside(const std::string& peerPath, const Placement& placement)
      : echoPeer(startOn<testing::EchoPeer>(placement.peers)), echo(echoPeer->path()), raw(peerPath) {}
  // After one timed batch of exchanges that took `seconds`, with the timing
  // paused: a batch of `frame` with each raw client, and the ratios. False
  // when a raw client lost its peer; the benchmark is then skipped.
  bool after(benchmark::State& state, double seconds, std::string_view frame) {
    bool ok = true;
    double t0 = steadySeconds();
    for (int i = 0; ok && i < batch; ++i) ok = echo.echo(frame);
    double t1 = steadySeconds();
    for (int i = 0; ok && i < batch; ++i) ok = raw.exchangeLine(frame, line);
    double t2 = steadySeconds();
    if (!ok) {
      state.SkipWithError("a raw client lost its peer");
      return false;
    }
    overEcho.add(seconds, t1 - t0);
    overRaw.add(seconds, t2 - t1);
    return true;
  }
  // x_echo and x_raw: the exchanges' time over the echo's and the raw ones';
  // and the exchanges per second.
  void report(benchmark::State& state) {
    overEcho.report(state, "x_echo");
    overRaw.report(state, "x_raw");
    state.SetItemsProcessed(state.iterations() * batch);
  }
};

}  // namespace quorvane::bench
