#pragma once

// The least an event-driven client on the library's runtime does for one
// exchange: Asio's own socket on the runtime's thread writes the bytes and
// reads the reply line, with no framing, decoding, pool, session or task of
// the library. The benchmarks over the local socket measure their client
// against it beside the raw blocking clients (x_asio: the library's own
// share).

#include <time.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/write.hpp>

#include <cstdint>
#include <string>
#include <string_view>

#include "QuorvaneKit/Async/Runtime.hpp"
#include "bench/SameRun.hpp"

namespace quorvane::bench {

class AsioCaller {
 public:
  explicit AsioCaller(const std::string& path) : socket_(Runtime::shared().executor()) {
    boost::system::error_code ec;
    socket_.connect(boost::asio::local::stream_protocol::endpoint(path), ec);
    connected_ = !ec;
  }
  bool connected() const { return connected_; }
  // Writes `bytes` (none: nothing) and takes the next reply line, one
  // already read included.
  awaitable<bool> exchangeLine(std::string_view bytes) {
    namespace asio = boost::asio;
    if (!bytes.empty()) {
      auto [we, written] = co_await asio::async_write(socket_, asio::buffer(bytes.data(), bytes.size()), asio::as_tuple(asio::use_awaitable));
      if (we) co_return false;
    }
    for (;;) {
      if (auto nl = pending_.find('\n'); nl != std::string::npos) {
        pending_.erase(0, nl + 1);
        co_return true;
      }
      char buf[4096];
      auto [re, n] = co_await socket_.async_read_some(asio::buffer(buf), asio::as_tuple(asio::use_awaitable));
      if (re) co_return false;
      pending_.append(buf, n);
    }
  }

 private:
  boost::asio::local::stream_protocol::socket socket_;
  std::string pending_;
  bool connected_ = false;
};

// The CPU time of the calling thread. The exchanges of a benchmark and of
// the bare client all run on the runtime's one thread, and the peers on
// threads of their own: so this is each client's own cost, whatever the
// round trip's wall time does on a busy machine.
inline double threadCPUSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The CPU time of a benchmark's exchanges and of the bare client's, beside
// each other: cpu_us and cpu_asio_us per exchange over the whole run, and
// x_cpu_asio, the median of the batches' ratios.
struct CPUBeside {
  double work = 0, bare = 0;
  std::int64_t exchanges = 0;
  SameRunRatio ratio;
  void add(double workSeconds, double bareSeconds) {
    work += workSeconds;
    bare += bareSeconds;
    exchanges += RawBeside::batch;
    ratio.add(workSeconds, bareSeconds);
  }
  void report(benchmark::State& state) {
    if (exchanges == 0) return;
    state.counters["cpu_us"] = work * 1e6 / static_cast<double>(exchanges);
    state.counters["cpu_asio_us"] = bare * 1e6 / static_cast<double>(exchanges);
    ratio.report(state, "x_cpu_asio");
  }
};

// After one timed batch of a benchmark's exchanges that took `seconds` (and
// `cpuSeconds` of the thread's CPU), with the timing paused: a batch of
// `frame` with the bare client (its ratios into `overAsio` and `cpu`), then
// with the raw ones. False when a baseline lost its peer.
inline awaitable<bool> baselinesAfter(benchmark::State& state, double seconds, double cpuSeconds, std::string_view frame,
                                      AsioCaller& bare, RawBeside& beside, SameRunRatio& overAsio, CPUBeside& cpu) {
  state.PauseTiming();
  bool ok = true;
  double c0 = threadCPUSeconds();
  double t0 = steadySeconds();
  for (int i = 0; ok && i < RawBeside::batch; ++i) ok = co_await bare.exchangeLine(frame);
  double t1 = steadySeconds();
  cpu.add(cpuSeconds, threadCPUSeconds() - c0);
  overAsio.add(seconds, t1 - t0);
  ok = ok && beside.after(state, seconds, frame);
  state.ResumeTiming();
  co_return ok;
}

// Times batches of `exchange()` (an awaitable each call) and, after each,
// the baselines (baselinesAfter); then reports x_echo, x_raw, x_asio and
// the CPU times (CPUBeside).
template <class Exchange>
awaitable<void> timeBatches(benchmark::State& state, std::string_view frame, AsioCaller& bare, RawBeside& beside,
                            Exchange exchange) {
  SameRunRatio overAsio;
  CPUBeside cpu;
  for (auto _ : state) {
    double c0 = threadCPUSeconds();
    double t0 = steadySeconds();
    for (int i = 0; i < RawBeside::batch; ++i) {
      // Named first: g++ 12 destroys temporaries of a co_await expression twice.
      auto one = exchange();
      co_await std::move(one);
    }
    double t1 = steadySeconds();
    auto baselines = baselinesAfter(state, t1 - t0, threadCPUSeconds() - c0, frame, bare, beside, overAsio, cpu);
    if (!co_await std::move(baselines)) {
      state.SkipWithError("a baseline lost its peer");
      break;
    }
  }
  beside.report(state);
  overAsio.report(state, "x_asio");
  cpu.report(state);
}

}  // namespace quorvane::bench
