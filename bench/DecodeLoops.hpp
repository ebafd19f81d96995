#pragma once

// The loops of the decoding benchmarks: Boost.JSON's own parse of some bytes
// (the baseline) and reading the same bytes as a record.

#include <benchmark/benchmark.h>

#include <boost/json/monotonic_resource.hpp>
#include <boost/json/parse.hpp>

#include <cstdint>
#include <string>

#include "QuorvaneKit/Wire/Coding.hpp"

namespace quorvane::bench {

inline void rawParse(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    boost::json::monotonic_resource mr(text.size() + 1024);
    auto v = boost::json::parse(text, &mr);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

template <class T>
void decode(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    auto value = fromJSON<T>(text);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

}  // namespace quorvane::bench
