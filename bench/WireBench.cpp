// Decoding and encoding a list of 100,000 small records, beside Boost.JSON's
// parse and serialisation of the same bytes measured in the same run.
//
//   RawParse           Boost.JSON's parse into a pooled arena (the baseline)
//   DecodeRecords      the records read straight from the text into a fresh
//                      list, as a call reads them
//                      (aims: 400 MB/s or more, and x_boost at most 0.8)
//   DecodeRecordsReused  the same into one list read over every time, whose
//                      strings keep their storage (for comparison: no call
//                      does that)
//   DecodeRecordsTree  the same through a parsed tree, as every text was read
//                      before the direct reader (for comparison)
//   NlohmannRecords    a typical typed decode with nlohmann::json (a further
//                      baseline, where its package is installed)
//   SimdjsonRecords    an on-demand decode of the same records with simdjson
//                      (a further baseline, where its package is installed),
//                      built for the implementation simdjson picks on this
//                      processor (SimdjsonRecords.hpp); the label names the
//                      one that ran
//   RawSerialize       Boost.JSON's serialisation of the parsed text
//   EncodeRecords      the records written as text (aim: x_serialize at most 1.0)
//
// x_boost is each benchmark's time over the pooled parse's, iteration by
// iteration in the same run (median): lower is better. x_serialize is the
// encode's time over Boost.JSON's serialisation of the same records, taken
// the same way. The label of a benchmark with an aim says it.
#include <benchmark/benchmark.h>

#include <boost/json/monotonic_resource.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "QuorvaneKit/Wire/Coding.hpp"
#include "bench/BenchModel.hpp"
#include "bench/DecodeLoops.hpp"

#if defined(QUORVANE_BENCH_NLOHMANN)
#include <nlohmann/json.hpp>
#endif
#if defined(QUORVANE_BENCH_SIMDJSON)
#include <simdjson.h>

#include "bench/SimdjsonRecords.hpp"
#endif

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

const std::vector<Entry>& entries() {
  static const std::vector<Entry> e = makeEntries(100000);
  return e;
}

const std::string& corpus() {
  static const std::string text = toJSON(entries());
  return text;
}

void RawParse(benchmark::State& state) { bench::rawParse(state, corpus()); }

void DecodeRecords(benchmark::State& state) {
  bench::decodeDirect<std::vector<Entry>>(state, corpus());
  state.SetLabel("aim: x_boost <= 0.8");
  std::vector<Entry> check;
  wire::readDirect(
      corpus(), [](wire::Reader& r, void* p) { decode(r, *static_cast<std::vector<Entry>*>(p)); }, &check);
  if (check != entries()) state.SkipWithError("the records read differ from those written");
}

void DecodeRecordsReused(benchmark::State& state) { bench::decodeDirectReused<std::vector<Entry>>(state, corpus()); }

void DecodeRecordsTree(benchmark::State& state) { bench::decodeTree<std::vector<Entry>>(state, corpus()); }

BENCHMARK(RawParse)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeRecordsReused)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeRecordsTree)->Unit(benchmark::kMillisecond);

#if defined(QUORVANE_BENCH_NLOHMANN)
// The decode a user of nlohmann::json would write for these records.
void fromNlohmann(const nlohmann::json& j, Entry& e) {
  e.id = j.at("id").get<std::int64_t>();
  e.workspaceID = j.at("workspace_id").get<std::int64_t>();
  e.title = qstring(j.at("title").get<std::string>());
  if (auto it = j.find("note"); it != j.end() && !it->is_null()) e.note = qstring(it->get<std::string>());
  e.mood = Mood::init(j.at("mood").get_ref<const std::string&>());
  e.done = j.at("done").get<bool>();
  e.score = j.at("score").get<double>();
  e.tags.clear();
  for (const auto& t : j.at("tags")) e.tags.emplace_back(t.get<std::string>());
  if (auto it = j.find("owner"); it != j.end() && !it->is_null())
    e.owner = Owner{it->at("id").get<std::int64_t>(), qstring(it->at("name").get<std::string>())};
  e.createdAt = j.at("created_at").get<std::int64_t>();
  const auto& s = j.at("shape");
  const std::string& kind = s.at("kind").get_ref<const std::string&>();
  if (kind == "dot")
    e.shape = Shape::Dot{s.at("size").get<std::int64_t>()};
  else if (kind == "line")
    e.shape = Shape::Line{s.at("from").get<std::int64_t>(), s.at("to").get<std::int64_t>()};
  else
    e.shape = Shape::Empty{};
}

void NlohmannRecords(benchmark::State& state) {
  bench::versusBoost(state, corpus(), [&] {
    nlohmann::json j = nlohmann::json::parse(corpus());
    std::vector<Entry> out(j.size());
    for (std::size_t i = 0; i < j.size(); ++i) fromNlohmann(j[i], out[i]);
    benchmark::DoNotOptimize(out);
    return out;
  });
  nlohmann::json j = nlohmann::json::parse(corpus());
  std::vector<Entry> out(j.size());
  for (std::size_t i = 0; i < j.size(); ++i) fromNlohmann(j[i], out[i]);
  if (out != entries()) state.SkipWithError("the records read differ from those written");
}
BENCHMARK(NlohmannRecords)->Unit(benchmark::kMillisecond);
#endif

#if defined(QUORVANE_BENCH_SIMDJSON)
// The build of the On-Demand decoder to run: simdjson's own choice for this
// processor where the program has it, else the best one that runs here.
const bench::SimdjsonBuild* simdjsonBuild(std::string& label) {
  const std::string choice = simdjson::get_active_implementation()->name();
#define QUORVANE_SIMDJSON(name) &bench::simdjson_##name,
  const bench::SimdjsonBuild* builds[] = {QUORVANE_SIMDJSON_BUILDS};
#undef QUORVANE_SIMDJSON
  const bench::SimdjsonBuild* best = nullptr;
  for (const bench::SimdjsonBuild* each : builds) {
    const bench::SimdjsonBuild& build = *each;
    const simdjson::implementation* impl = simdjson::get_available_implementations()[build.name];
    if (!impl || !impl->supported_by_runtime_system()) continue;
    if (build.name == choice) {
      best = &build;
      break;
    }
    if (!best || build.rank > best->rank) best = &build;
  }
  if (!best) return nullptr;
  label = std::string("On-Demand ") + best->name;
  label += best->name == choice ? ", simdjson's choice here" : "; simdjson's choice here, " + choice + ", is not built";
  return best;
}

void SimdjsonRecords(benchmark::State& state) {
  std::string label;
  const bench::SimdjsonBuild* build = simdjsonBuild(label);
  if (!build) {
    state.SkipWithError("no build of the simdjson decoder runs on this processor");
    return;
  }
  std::vector<Entry> out;
  try {
    auto decoder = build->make(corpus());
    bench::versusBoost(state, corpus(), [&] {
      std::vector<Entry> fresh;
      decoder->decode(fresh);
      benchmark::DoNotOptimize(fresh);
      return fresh;
    });
    decoder->decode(out);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  if (out != entries()) state.SkipWithError("the records read differ from those written");
  state.SetLabel(label);
}
BENCHMARK(SimdjsonRecords)->Unit(benchmark::kMillisecond);
#endif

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
  const auto& list = entries();
  const auto v = boost::json::parse(corpus());
  auto serialize = [&] {
    std::string out = boost::json::serialize(v);
    benchmark::DoNotOptimize(out);
  };
  auto encode = [&] {
    std::string out = toJSON(list);
    benchmark::DoNotOptimize(out);
  };
  encode();
  serialize();
  std::vector<double> ratios;
  for (auto _ : state) {
    double a = bench::threadSeconds();
    encode();
    double b = bench::threadSeconds();
    state.PauseTiming();
    double c = bench::threadSeconds();
    serialize();
    double d = bench::threadSeconds();
    state.ResumeTiming();
    ratios.push_back((b - a) / (d - c));
  }
  if (!ratios.empty()) {
    std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
    state.counters["x_serialize"] = ratios[ratios.size() / 2];
  }
  if (toJSON(list) != corpus()) state.SkipWithError("the text written differs from the first");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpus().size()));
  state.SetLabel("aim: x_serialize <= 1.0");
}

BENCHMARK(RawSerialize)->Unit(benchmark::kMillisecond);
BENCHMARK(EncodeRecords)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
