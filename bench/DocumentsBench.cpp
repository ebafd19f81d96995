// Decoding a listing of 10,000 document summaries and one document file of
// 1 MiB of text, each beside Boost.JSON's pooled parse of the same bytes in
// the same run (x_boost: the decode's time over the parse's, lower is better;
// aim: at most 1.2 for the listing). Each decode reads into a fresh value, as
// a call does; the ...Reused ones read into one value read over every time,
// whose strings keep their storage (for comparison). The ...Tree benchmarks
// read through a parsed tree, as every text was read before the direct reader.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/DecodeLoops.hpp"
#include "QuorvaneKit/Documents/DocumentFiles.hpp"
#include "QuorvaneKit/Documents/Documents.hpp"
#include "QuorvaneKit/Wire/Coding.hpp"

using namespace quorvane;

namespace {

const std::string& summaries() {
  static const std::string text = [] {
    std::string s = "[";
    for (int i = 0; i < 10000; ++i) {
      if (i) s += ',';
      s += R"({"id":)" + std::to_string(i) + R"(,"revision":3,"workspace_id":1,"deleted":false,"title":"Meeting notes )" +
           std::to_string(i) +
           R"(","opening":"The first lines of the document, shown as its preview in lists","size":2048,"modified":1700000000,)";
      if (i % 2) s += R"("date":"2026-01-03",)";
      if (i % 3) s += R"("folder_id":)" + std::to_string(i % 500) + ",";
      s += R"("pinned":false,"locked":)" + std::string(i % 7 ? "false" : "true") + "}";
    }
    return s + "]";
  }();
  return text;
}

const std::string& bigFile() {
  static const std::string text = [] {
    std::string body;
    const std::string line = "A line of the document with \"quotes\", a tab\t, and ünïcödé — text.\n";
    while (body.size() < (1u << 20)) body += line;
    DocumentFile file{7, 12, qstring(body)};
    return toJSON(file);
  }();
  return text;
}

void RawParseSummaries(benchmark::State& state) { bench::rawParse(state, summaries()); }
void DecodeSummaries(benchmark::State& state) {
  bench::decodeDirect<std::vector<DocumentSummary>>(state, summaries());
  state.SetLabel("aim: x_boost <= 1.2");
}
void DecodeSummariesReused(benchmark::State& state) {
  bench::decodeDirectReused<std::vector<DocumentSummary>>(state, summaries());
}
void DecodeSummariesTree(benchmark::State& state) { bench::decodeTree<std::vector<DocumentSummary>>(state, summaries()); }

void RawParseDocumentFile(benchmark::State& state) { bench::rawParse(state, bigFile()); }
void DecodeDocumentFile(benchmark::State& state) { bench::decodeDirect<DocumentFile>(state, bigFile()); }
void DecodeDocumentFileReused(benchmark::State& state) { bench::decodeDirectReused<DocumentFile>(state, bigFile()); }
void DecodeDocumentFileTree(benchmark::State& state) { bench::decodeTree<DocumentFile>(state, bigFile()); }

BENCHMARK(RawParseSummaries)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeSummaries)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeSummariesReused)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeSummariesTree)->Unit(benchmark::kMillisecond);
BENCHMARK(RawParseDocumentFile)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeDocumentFile)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeDocumentFileReused)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeDocumentFileTree)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
