// Calls over the local socket against the test peer, beside the same bytes
// through a raw client of plain blocking calls in the same run.
//
//   RawEcho            one request frame written to an echo and read back
//   RawCall            the same frame sent to the test peer and its reply line
//                      read, by the raw client
//   SmallCall          one small call over one lane; each iteration also does
//                      one raw echo and one raw call beside it (untimed):
//                      x_echo is the call's time over the echo's (aim: at
//                      most 1.25), x_raw over the raw call's, the same peer
//                      and bytes, so the client's own share (no aim)
//   Concurrent64/N     64 calls at once over N lanes, the server taking 1 ms each;
//                      with N > 1 each iteration also sends the 64 over one
//                      lane (untimed): x_one_lane is the one lane's time over
//                      the N lanes' (aim: at least 3 with 4 lanes)
//   LargeReply         a reply of 8 MiB of JSON, decoded
//   LargeDownload      a download of an 8 MiB payload
//
// The x_ counters are the medians of the ratios of each iteration (see
// SameRun.hpp). The machine is shared: pin the run (taskset -c 0,1) and read
// the ratios, not the times.

#include <benchmark/benchmark.h>

#include "QuorvaneKit/Client/QuorvaneClient.hpp"
#include "QuorvaneKit/Transport/RawCalls.hpp"
#include "bench/SameRun.hpp"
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

awaitable<void> callLoop(std::shared_ptr<QuorvaneClient> client, benchmark::State* state, bench::RawBeside* beside) {
  const std::string method = "ping";
  for (auto _ : *state) {
    double t0 = bench::steadySeconds();
    // Named first: g++ 12 destroys temporaries of a co_await expression twice.
    auto calling = client->call<Ignored>(method);
    co_await std::move(calling);
    if (!beside->after(*state, bench::steadySeconds() - t0, smallFrame)) break;
  }
  beside->report(*state);
}

void SmallCall(benchmark::State& state) {
  TestPeer peer;
  bench::RawBeside beside(peer.path());
  if (!beside.echo.connected() || !beside.raw.connected() || !beside.raw.exchangeLine("{\"use\":\"request\"}\n", beside.line)) {
    state.SkipWithError("no raw client");
    return;
  }
  auto client = clientFor(peer, 1);
  runTask(client->call<Ignored>("ping"));  // opens the connection
  runTask(callLoop(client, &state, &beside), std::chrono::hours(1));
  state.SetLabel("aim: x_echo <= 1.25");
}
BENCHMARK(SmallCall)->UseRealTime();

awaitable<void> one(std::shared_ptr<QuorvaneClient> client) {
  auto calling = client->call<Ignored>("work");
  co_await std::move(calling);
}

void send64(const std::shared_ptr<QuorvaneClient>& client) {
  std::vector<SpawnedTask<void>> tasks;
  tasks.reserve(64);
  for (int i = 0; i < 64; ++i) tasks.push_back(spawnTask(one(client)));
  for (auto& t : tasks) t.get();
}

void Concurrent64(benchmark::State& state) {
  TestPeer peer;
  peer.onCall([](const PeerRequest& r) {
    PeerReply reply = PeerReply::ok(r.type());
    reply.delay = 1ms;
    return reply;
  });
  const int lanes = static_cast<int>(state.range(0));
  auto client = clientFor(peer, lanes);
  std::shared_ptr<QuorvaneClient> oneLane = lanes > 1 ? clientFor(peer, 1) : nullptr;
  bench::SameRunRatio overLanes;
  for (auto _ : state) {
    double t0 = bench::steadySeconds();
    send64(client);
    double t1 = bench::steadySeconds();
    if (oneLane) {
      state.PauseTiming();
      double t2 = bench::steadySeconds();
      send64(oneLane);
      overLanes.add(bench::steadySeconds() - t2, t1 - t0);
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(state.iterations() * 64);
  if (oneLane) {
    overLanes.report(state, "x_one_lane");
    if (lanes == 4) state.SetLabel("aim: x_one_lane >= 3");
  }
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

}  // namespace
}  // namespace quorvane

BENCHMARK_MAIN();
