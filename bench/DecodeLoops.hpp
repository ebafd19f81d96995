#pragma once

// The loops of the decoding benchmarks. Each benchmark times its own work
// and, in the same iteration, Boost.JSON's parse of the same bytes into a
// pooled arena (the baseline), and reports the median of the per-iteration
// ratios as the counter "x_boost" (its time over the baseline's, so lower is
// better): the machine is noisy, and a ratio taken side by side holds where
// times do not.
//
// A decoder reads into a fresh value each time, as every call does, and the
// value is freed within the timed span: a call's caller frees its result, so
// that is part of what a decode costs. The baselines that make values pay
// the same (simdjson's records are freed inside its span too; the pooled
// parse drops its arena). Nothing in a loop maps fresh memory (a fresh page
// costs tens of microseconds on these machines, which would swamp the code
// being timed): the baseline parses into one arena made and touched once,
// and glibc, which would otherwise give a freed large list back to the
// system (an mmap'd block, or a trimmed heap top) and fault it in again on
// the next iteration, keeps freed memory in the allocator here, as a process
// that keeps making calls does. The ...Reused rows read into the same value
// every time instead, whose strings and lists keep their storage, which no
// call does: beside the fresh rows, they show what allocation costs.

#include <benchmark/benchmark.h>

#include <boost/json/monotonic_resource.hpp>
#include <boost/json/parse.hpp>

#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "QuorvaneKit/Wire/Coding.hpp"

namespace quorvane::bench {

// Set before main: every block from the heap, and the heap never trimmed.
inline const bool freedMemoryStaysInTheAllocator = [] {
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  return true;
}();

// A block for Boost.JSON's arena, touched once so that its pages are mapped.
class Pool {
 public:
  explicit Pool(std::size_t bytes) : size_(bytes), block_(new unsigned char[bytes]) { std::memset(block_.get(), 1, bytes); }
  unsigned char* data() const { return block_.get(); }
  std::size_t size() const { return size_; }

 private:
  std::size_t size_;
  std::unique_ptr<unsigned char[]> block_;
};

// One pool for the whole run, large enough for the parse of every corpus
// here (the parsed tree takes about three times the text).
inline Pool& pool() {
  static Pool p(256u << 20);
  return p;
}

// Boost.JSON's own parse of the text into the pooled arena.
inline void pooledParse(const std::string& text) {
  boost::json::monotonic_resource mr(pool().data(), pool().size());
  auto v = boost::json::parse(text, &mr);
  benchmark::DoNotOptimize(v);
}

// The processor time of this thread, in seconds: preemption by the rest of
// a loaded machine does not count, page faults do.
inline double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// What a work gives, kept past the timed span; nothing for a work that
// gives nothing.
struct Nothing {};
template <class Work>
auto kept(Work& work) {
  if constexpr (std::is_void_v<std::invoke_result_t<Work&>>) {
    work();
    return Nothing{};
  } else {
    return work();
  }
}

// A baseline timed beside a work in each iteration: the median of the
// work's time over the baseline's is reported as the counter `name`.
struct Baseline {
  std::string name;
  std::function<void()> run;
};

// Times `work` against each baseline, iteration by iteration, after one
// untimed round of each that maps whatever memory they keep. What the work
// gives is freed inside its timed span.
template <class Work>
void versus(benchmark::State& state, const std::string& text, Work work, const std::vector<Baseline>& baselines) {
  (void)kept(work);
  for (const Baseline& b : baselines) b.run();
  std::vector<std::vector<double>> ratios(baselines.size());
  for (auto _ : state) {
    double a = threadSeconds();
    {
      auto result = kept(work);
      benchmark::DoNotOptimize(result);
    }
    double b = threadSeconds();
    state.PauseTiming();
    for (std::size_t i = 0; i < baselines.size(); ++i) {
      double c = threadSeconds();
      baselines[i].run();
      double d = threadSeconds();
      ratios[i].push_back((b - a) / (d - c));
    }
    state.ResumeTiming();
  }
  for (std::size_t i = 0; i < baselines.size(); ++i) {
    auto& r = ratios[i];
    if (r.empty()) continue;
    std::nth_element(r.begin(), r.begin() + static_cast<std::ptrdiff_t>(r.size() / 2), r.end());
    state.counters[baselines[i].name] = r[r.size() / 2];
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The pooled parse of `text`, as the baseline "x_boost".
inline Baseline pooledParseOf(const std::string& text) {
  return Baseline{"x_boost", [&text] { pooledParse(text); }};
}

// Times `work` against the pooled parse of `text` (the counter "x_boost").
template <class Work>
void versusBoost(benchmark::State& state, const std::string& text, Work work) {
  versus(state, text, std::move(work), {pooledParseOf(text)});
}

// The baseline on its own, for its throughput.
inline void rawParse(benchmark::State& state, const std::string& text) {
  pooledParse(text);
  for (auto _ : state) pooledParse(text);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Reading the text straight into `value`.
template <class T>
void readInto(benchmark::State& state, const std::string& text, T& value) {
  if (!wire::readDirect(
          text, [](wire::Reader& r, void* p) { decode(r, *static_cast<T*>(p)); }, &value))
    state.SkipWithError("the direct reader handed the text over");
  benchmark::DoNotOptimize(value);
}

// Reading the text straight into a fresh value of T, as a call does, beside
// the pooled parse and any further baselines.
template <class T>
void decodeDirect(benchmark::State& state, const std::string& text, std::vector<Baseline> more = {}) {
  more.insert(more.begin(), pooledParseOf(text));
  versus(
      state, text,
      [&] {
        T value{};
        readInto(state, text, value);
        return value;
      },
      more);
}

// The same into one value of T, read over every time.
template <class T>
void decodeDirectReused(benchmark::State& state, const std::string& text) {
  T value{};
  versusBoost(state, text, [&] { readInto(state, text, value); });
  state.SetLabel("into the same value each time, its storage kept");
}

// Reading it through the parsed tree, the tree in the pooled arena, into a
// fresh value: the way every text was read before the direct reader.
template <class T>
void decodeTree(benchmark::State& state, const std::string& text) {
  versusBoost(state, text, [&] {
    boost::json::monotonic_resource mr(pool().data(), pool().size());
    boost::json::value v = wire::parse(text, &mr);
    T value{};
    decode(wire::In{&v, nullptr}, value);
    benchmark::DoNotOptimize(value);
    return value;
  });
}

}  // namespace quorvane::bench
