// Calls over the local socket against the test peer, beside the same bytes
// through a raw client of plain blocking calls in the same run.
//
//   RawEcho            one request frame written to an echo and read back
//   RawCall            the same frame sent to the test peer and its reply line
//                      read, by the raw client: the same peer and bytes as
//                      SmallCall, so that their ratio measures the client
//   SmallCall          one small call over one lane (aim: at most 1.5x RawCall)
//   Concurrent64/N     64 calls at once over N lanes, the server taking 1 ms each
//                      (aim: 4 lanes at least 3x the throughput of 1)
//   LargeReply         a reply of 8 MiB of JSON, decoded
//   LargeDownload      a download of an 8 MiB payload
//
// The ratios are printed at the end, from the medians when the run has
// repetitions (--benchmark_repetitions=N). The machine is shared: pin the run
// (taskset -c 0,1) and read the ratios, not the times.

#include <benchmark/benchmark.h>

#include <iostream>
#include <map>
#include <optional>

#include "QuorvaneKit/Client/QuorvaneClient.hpp"
#include "QuorvaneKit/Transport/RawCalls.hpp"
#include "support/RawSocketClient.hpp"
#include "support/TestPeer.hpp"

namespace quorvane {
namespace {

using testing::PeerReply;
using testing::PeerRequest;
using testing::TestPeer;
using namespace std::chrono_literals;

const std::string smallFrame = "{\"type\":\"ping\"}\n";

std::shared_ptr<QuorvaneClient> clientFor(const TestPeer& peer, int lanes) {
  auto credential = ClientCredential::local("Bench", std::string_view("Bench"), peer.path());
  return QuorvaneClient::make(credential, 120s, lanes, lanes);
}

void RawEcho(benchmark::State& state) { testing::runRawEcho(state, smallFrame); }
BENCHMARK(RawEcho)->UseRealTime();

void RawCall(benchmark::State& state) {
  TestPeer peer;
  testing::runRawCall(state, peer, smallFrame);
}
BENCHMARK(RawCall)->UseRealTime();

awaitable<void> callLoop(std::shared_ptr<QuorvaneClient> client, benchmark::State* state) {
  const std::string method = "ping";
  for (auto _ : *state) {
    // Named first: g++ 12 destroys temporaries of a co_await expression twice.
    auto calling = client->call<Ignored>(method);
    co_await std::move(calling);
  }
}

void SmallCall(benchmark::State& state) {
  TestPeer peer;
  auto client = clientFor(peer, 1);
  runTask(client->call<Ignored>("ping"));  // opens the connection
  runTask(callLoop(client, &state), std::chrono::hours(1));
}
BENCHMARK(SmallCall)->UseRealTime();

awaitable<void> one(std::shared_ptr<QuorvaneClient> client) {
  auto calling = client->call<Ignored>("work");
  co_await std::move(calling);
}

void Concurrent64(benchmark::State& state) {
  TestPeer peer;
  peer.onCall([](const PeerRequest& r) {
    PeerReply reply = PeerReply::ok(r.type());
    reply.delay = 1ms;
    return reply;
  });
  auto client = clientFor(peer, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::vector<SpawnedTask<void>> tasks;
    tasks.reserve(64);
    for (int i = 0; i < 64; ++i) tasks.push_back(spawnTask(one(client)));
    for (auto& t : tasks) t.get();
  }
  state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(Concurrent64)->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);

awaitable<std::size_t> bigCall(std::shared_ptr<QuorvaneClient> client) {
  auto calling = client->call<qstring>("big");
  qstring s = co_await std::move(calling);
  co_return s.size();
}

void LargeReply(benchmark::State& state) {
  TestPeer peer;
  const std::string reply = R"({"ok":{"type":"big","data":")" + std::string(8u << 20, 'q') + "\"}}";
  peer.onCall([reply](const PeerRequest&) { return PeerReply::line(reply); });
  auto client = clientFor(peer, 1);
  for (auto _ : state) benchmark::DoNotOptimize(runTask(bigCall(client)));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(reply.size()));
}
BENCHMARK(LargeReply)->UseRealTime()->Unit(benchmark::kMillisecond);

awaitable<std::size_t> bigDownload(std::shared_ptr<QuorvaneClient> client) {
  auto downloading = client->download("getImage", JSONValue(JSONValue::Object{}));
  BinaryPayload p = co_await std::move(downloading);
  co_return p.data.size();
}

void LargeDownload(benchmark::State& state) {
  TestPeer peer;
  const std::string payload(8u << 20, 'b');
  peer.onCall([payload](const PeerRequest&) { return PeerReply::okBinary("getImage", "image/png", payload); });
  auto client = clientFor(peer, 1);
  for (auto _ : state) benchmark::DoNotOptimize(runTask(bigDownload(client)));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(payload.size()));
}
BENCHMARK(LargeDownload)->UseRealTime()->Unit(benchmark::kMillisecond);

// Keeps each run's time per iteration, to print the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs)
      if (r.iterations > 0) perIteration[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  // The median of a run with repetitions, else its one figure.
  std::optional<double> time(const std::string& name) const {
    for (const std::string& key : {name + "_median", name}) {
      auto it = perIteration.find(key);
      if (it != perIteration.end() && it->second > 0) return it->second;
    }
    return std::nullopt;
  }
  void ratio(const char* what, const std::string& a, const std::string& b, const char* aim) const {
    auto x = time(a), y = time(b);
    if (x && y) std::cout << what << ": " << *x / *y << " (aim: " << aim << ")\n";
  }
  std::map<std::string, double> perIteration;
};

}  // namespace
}  // namespace quorvane

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  quorvane::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.ratio("SmallCall / RawCall", "SmallCall/real_time", "RawCall/real_time", "at most 1.5");
  reporter.ratio("SmallCall / RawEcho", "SmallCall/real_time", "RawEcho/real_time", "none, for reference");
  reporter.ratio("Concurrent64 throughput, 4 lanes / 1 lane", "Concurrent64/1/real_time", "Concurrent64/4/real_time",
                 "at least 3");
  benchmark::Shutdown();
  return 0;
}
