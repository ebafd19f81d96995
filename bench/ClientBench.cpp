// Calls over the local socket against the test peer, beside the same bytes
// through a plain Unix-socket echo in the same run.
//
//   RawEcho            one request frame written and read back, blocking calls
//   SmallCall          one small call over one lane (aim: at most 2x RawEcho)
//   Concurrent64/N     64 calls at once over N lanes, the server taking 1 ms each
//                      (aim: 4 lanes at least 2.5x the throughput of 1)
//   LargeReply         a reply of 8 MiB of JSON, decoded
//   LargeDownload      a download of an 8 MiB payload

#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "QuorvaneKit/Client/QuorvaneClient.hpp"
#include "QuorvaneKit/Transport/RawCalls.hpp"
#include "support/TestPeer.hpp"

namespace quorvane {
namespace {

using testing::EchoPeer;
using testing::PeerReply;
using testing::PeerRequest;
using testing::TestPeer;
using namespace std::chrono_literals;

const std::string smallFrame = "{\"type\":\"ping\"}\n";

std::shared_ptr<QuorvaneClient> clientFor(const TestPeer& peer, int lanes) {
  auto credential = ClientCredential::local("Bench", std::string_view("Bench"), peer.path());
  return QuorvaneClient::make(credential, 120s, lanes, lanes);
}

void RawEcho(benchmark::State& state) {
  EchoPeer echo;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::memcpy(a.sun_path, echo.path().data(), echo.path().size());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    state.SkipWithError("connect failed");
    return;
  }
  char buf[256];
  for (auto _ : state) {
    ::send(fd, smallFrame.data(), smallFrame.size(), MSG_NOSIGNAL);
    std::size_t got = 0;
    while (got < smallFrame.size()) {
      ssize_t r = ::read(fd, buf, sizeof buf);
      if (r <= 0) break;
      got += static_cast<std::size_t>(r);
    }
  }
  ::close(fd);
}
BENCHMARK(RawEcho)->UseRealTime();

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

}  // namespace
}  // namespace quorvane

BENCHMARK_MAIN();
