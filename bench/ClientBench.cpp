// Calls over the local socket, beside the same bytes through raw clients in
// the same run.
//
//   RawEcho            one request frame written to an echo and read back,
//                      with plain blocking calls
//   RawCall            the same frame sent to the answering peer and its
//                      reply line read, by the same raw client
//   SmallCall          batches of 64 small calls over one lane to the
//                      answering peer; after each batch (untimed) a batch of
//                      each baseline: x_echo is the calls' time over the
//                      echo's (aim: at most 1.25), x_raw over the raw
//                      client's on the same peer, x_asio over a bare Asio
//                      client's on the library's own runtime thread (the
//                      least an event-driven client there costs, so x_asio is
//                      the library's own share; aim: at most 1.10); cpu_us
//                      and cpu_asio_us are the CPU time per call of the
//                      library and of the bare Asio client, both on that
//                      thread, and x_cpu_asio their ratio (aim: at most
//                      1.05), which a busy machine moves far less than the
//                      round trip's
//   Concurrent64/N     64 calls at once over N lanes, the server taking 1 ms each;
//                      with N > 1 each iteration also sends the 64 over one
//                      lane (untimed): x_one_lane is the one lane's time over
//                      the N lanes' (aim: at least 3 with 4 lanes)
//   LargeReply         a reply of 8 MiB of JSON, decoded
//   LargeDownload      a download of an 8 MiB payload
//
// The answering peer is the echo's code answering each line with a fixed
// reply (EchoPeer with an answer): a server that costs what the echo costs,
// so that x_echo weighs the client against the socket's round trip alone.
// The scripted TestPeer parses and records every call, which on its own
// costs about a third of an echo; the benchmarks that need its scripts use
// it. The round-trip benchmarks put the client's thread and the peers'
// threads on two different CPUs of the process's set (SameRun.hpp).
//
// The x_ counters are the medians of the ratios of each iteration (see
// SameRun.hpp). The machine is shared: pin the run (taskset -c 0,1) and read
// the ratios, not the times.

#include <benchmark/benchmark.h>

#include "QuorvaneKit/Client/QuorvaneClient.hpp"
#include "QuorvaneKit/Transport/RawCalls.hpp"
#include "bench/AsioCaller.hpp"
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

std::shared_ptr<QuorvaneClient> clientFor(const std::string& path, int lanes) {
  auto credential = ClientCredential::local("Bench", std::string_view("Bench"), path);
  return QuorvaneClient::make(credential, 120s, lanes, lanes);
}
std::shared_ptr<QuorvaneClient> clientFor(const TestPeer& peer, int lanes) { return clientFor(peer.path(), lanes); }

// The answering peer, with its threads on `cpu`: the handshake accepted,
// then every call answered "ok".
std::unique_ptr<testing::EchoPeer> answeringPeer(int cpu) {
  return bench::startOn<testing::EchoPeer>(cpu, [](std::size_t index, std::string_view, std::string& out) {
    out += index == 0 ? "{\"outcome\":\"accepted\"}\n" : "{\"ok\":{\"type\":\"ping\",\"data\":null}}\n";
  });
}

void RawEcho(benchmark::State& state) {
  auto placement = bench::Placement::ofThisProcess();
  auto echo = bench::startOn<testing::EchoPeer>(placement.peers);
  bench::PinThread here(placement.client);
  testing::runRawEcho(state, echo->path(), smallFrame);
}
BENCHMARK(RawEcho)->UseRealTime();

void RawCall(benchmark::State& state) {
  auto placement = bench::Placement::ofThisProcess();
  auto peer = answeringPeer(placement.peers);
  bench::PinThread here(placement.client);
  testing::runRawCall(state, peer->path(), smallFrame);
}
BENCHMARK(RawCall)->UseRealTime();

awaitable<void> callLoop(std::shared_ptr<QuorvaneClient> client, benchmark::State* state, bench::RawBeside* beside,
                         bench::AsioCaller* bare, int cpu) {
  bench::PinThread here(cpu);  // the runtime's thread, for this loop
  auto handshake = bare->exchangeLine("{\"use\":\"request\"}\n");
  if (!co_await std::move(handshake)) {
    state->SkipWithError("a baseline lost its peer");
    co_return;
  }
  const std::string method = "ping";
  auto timing = bench::timeBatches(*state, smallFrame, *bare, *beside, [&] { return client->call<Ignored>(method); });
  co_await std::move(timing);
}

void SmallCall(benchmark::State& state) {
  Runtime::shared();  // its thread starts unpinned
  auto placement = bench::Placement::ofThisProcess();
  auto peer = answeringPeer(placement.peers);
  bench::RawBeside beside(peer->path(), placement);
  bench::AsioCaller bare(peer->path());
  if (!beside.echo.connected() || !bare.connected() || !beside.raw.exchangeLine("{\"use\":\"request\"}\n", beside.line)) {
    state.SkipWithError("no raw client");
    return;
  }
  auto client = clientFor(peer->path(), 1);
  runTask(client->call<Ignored>("ping"));  // opens the connection
  runTask(callLoop(client, &state, &beside, &bare, placement.client), std::chrono::hours(1));
  state.SetLabel("aim: x_echo <= 1.25, x_asio <= 1.10, x_cpu_asio <= 1.05");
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
