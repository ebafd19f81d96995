// Decoding and encoding lists of 1,000, 10,000 and 100,000 small records
// (the benchmark's argument), beside Boost.JSON's parse and serialisation of
// the same bytes measured in the same run.
//
//   RawParse           Boost.JSON's parse into a pooled arena (the baseline)
//   DecodeRecords      the records read straight from the text into a fresh
//                      list, as a call reads them, and the list freed, as its
//                      caller frees it (aims: 400 MB/s or more, and x_boost
//                      at most 0.7 at every size); x_simdjson is its time
//                      over simdjson's On-Demand decode of the same records
//                      into a fresh list, freed too, in the same iterations
//                      (where simdjson's package is installed)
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

#include <map>
#include <memory>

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

// The first n records, and their text: for the sizes benchmarked.
const std::vector<Entry>& entries(std::size_t n) {
  static std::map<std::size_t, std::vector<Entry>> made;
  auto [at, fresh] = made.try_emplace(n);
  if (fresh) at->second = makeEntries(n);
  return at->second;
}
const std::vector<Entry>& entries(const benchmark::State& state) {
  return entries(static_cast<std::size_t>(state.range(0)));
}

const std::string& corpus(const benchmark::State& state) {
  static std::map<std::size_t, std::string> made;
  auto [at, fresh] = made.try_emplace(static_cast<std::size_t>(state.range(0)));
  if (fresh) at->second = toJSON(entries(state));
  return at->second;
}

// The sizes of every row.
void sizes(benchmark::internal::Benchmark* b) {
  b->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
}

#if defined(QUORVANE_BENCH_SIMDJSON)
const bench::SimdjsonBuild* simdjsonBuild(std::string& label);
#endif

// simdjson's decode of the text into a fresh list, freed, as a baseline
// beside ours; none where simdjson is not built or cannot run here.
std::vector<bench::Baseline> simdjsonBeside(const std::string& text) {
#if defined(QUORVANE_BENCH_SIMDJSON)
  std::string label;
  const bench::SimdjsonBuild* build = simdjsonBuild(label);
  if (!build) return {};
  std::shared_ptr<bench::SimdjsonDecoder> decoder = build->make(text);
  return {bench::Baseline{"x_simdjson", [decoder] {
                            std::vector<Entry> fresh;
                            decoder->decode(fresh);
                            benchmark::DoNotOptimize(fresh);
                          }}};
#else
  (void)text;
  return {};
#endif
}

void RawParse(benchmark::State& state) { bench::rawParse(state, corpus(state)); }

void DecodeRecords(benchmark::State& state) {
  const std::string& text = corpus(state);
  try {
    bench::decodeDirect<std::vector<Entry>>(state, text, simdjsonBeside(text));
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  state.SetLabel("aim: x_boost <= 0.7");
  std::vector<Entry> check;
  wire::readDirect(
      text, [](wire::Reader& r, void* p) { decode(r, *static_cast<std::vector<Entry>*>(p)); }, &check);
  if (check != entries(state)) state.SkipWithError("the records read differ from those written");
}

void DecodeRecordsReused(benchmark::State& state) { bench::decodeDirectReused<std::vector<Entry>>(state, corpus(state)); }

void DecodeRecordsTree(benchmark::State& state) { bench::decodeTree<std::vector<Entry>>(state, corpus(state)); }

BENCHMARK(RawParse)->Apply(sizes);
BENCHMARK(DecodeRecords)->Apply(sizes);
BENCHMARK(DecodeRecordsReused)->Apply(sizes);
BENCHMARK(DecodeRecordsTree)->Apply(sizes);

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
  const std::string& text = corpus(state);
  bench::versusBoost(state, text, [&] {
    nlohmann::json j = nlohmann::json::parse(text);
    std::vector<Entry> out(j.size());
    for (std::size_t i = 0; i < j.size(); ++i) fromNlohmann(j[i], out[i]);
    benchmark::DoNotOptimize(out);
    return out;
  });
  nlohmann::json j = nlohmann::json::parse(text);
  std::vector<Entry> out(j.size());
  for (std::size_t i = 0; i < j.size(); ++i) fromNlohmann(j[i], out[i]);
  if (out != entries(state)) state.SkipWithError("the records read differ from those written");
}
BENCHMARK(NlohmannRecords)->Apply(sizes);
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
  const std::string& text = corpus(state);
  std::vector<Entry> out;
  try {
    auto decoder = build->make(text);
    bench::versusBoost(state, text, [&] {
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
  if (out != entries(state)) state.SkipWithError("the records read differ from those written");
  state.SetLabel(label);
}
BENCHMARK(SimdjsonRecords)->Apply(sizes);
#endif

void RawSerialize(benchmark::State& state) {
  const std::string& text = corpus(state);
  auto v = boost::json::parse(text);
  for (auto _ : state) {
    std::string out = boost::json::serialize(v);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void EncodeRecords(benchmark::State& state) {
  const auto& list = entries(state);
  const auto v = boost::json::parse(corpus(state));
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
  if (toJSON(list) != corpus(state)) state.SkipWithError("the text written differs from the first");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpus(state).size()));
  state.SetLabel("aim: x_serialize <= 1.0");
}

BENCHMARK(RawSerialize)->Apply(sizes);
BENCHMARK(EncodeRecords)->Apply(sizes);

}  // namespace

BENCHMARK_MAIN();
