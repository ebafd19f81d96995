// Decoding and encoding a large list of small records, beside the raw
// Boost.JSON parse and serialise of the same bytes measured in the same run.
#include <benchmark/benchmark.h>

#include <boost/json/monotonic_resource.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "QuorvaneKit/Wire/Coding.hpp"
#include "bench/BenchModel.hpp"

using namespace quorvane;

namespace {

std::vector<Entry> makeEntries(std::size_t n) {
  std::vector<Entry> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    Entry e;
    e.id = static_cast<std::int64_t>(i);
    e.workspaceID = static_cast<std::int64_t>(i % 17);
    e.title = "Entry number " + std::to_string(i);
    if (i % 3 == 0) e.note = "A note about entry " + std::to_string(i) + " with some text in it";
    e.mood = Mood(static_cast<Mood::Case>(i % 3));
    e.done = i % 2 == 0;
    e.score = static_cast<double>(i) * 0.25;
    e.tags = {"alpha", "beta" + std::to_string(i % 10)};
    if (i % 2) e.owner = Owner{static_cast<std::int64_t>(i % 100), "Owner " + std::to_string(i % 100)};
    e.createdAt = 1700000000 + static_cast<std::int64_t>(i);
    switch (i % 3) {
      case 0: e.shape = Shape::Dot{static_cast<std::int64_t>(i % 9)}; break;
      case 1: e.shape = Shape::Line{1, static_cast<std::int64_t>(i)}; break;
      default: e.shape = Shape::Empty{}; break;
    }
    out.push_back(std::move(e));
  }
  return out;
}

const std::string& corpus() {
  static const std::string text = toJSON(makeEntries(100000));
  return text;
}

void RawParse(benchmark::State& state) {
  const std::string& text = corpus();
  for (auto _ : state) {
    boost::json::monotonic_resource mr(text.size() + 1024);
    auto v = boost::json::parse(text, &mr);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void DecodeRecords(benchmark::State& state) {
  const std::string& text = corpus();
  for (auto _ : state) {
    auto entries = fromJSON<std::vector<Entry>>(text);
    benchmark::DoNotOptimize(entries);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void RawSerialize(benchmark::State& state) {
  const std::string& text = corpus();
  auto v = boost::json::parse(text);
  for (auto _ : state) {
    std::string out = boost::json::serialize(v);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void EncodeRecords(benchmark::State& state) {
  auto entries = fromJSON<std::vector<Entry>>(corpus());
  for (auto _ : state) {
    std::string out = toJSON(entries);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpus().size()));
}

BENCHMARK(RawParse)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(RawSerialize)->Unit(benchmark::kMillisecond);
BENCHMARK(EncodeRecords)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
