// A request over a live session on the local socket, beside the same bytes
// through a plain Unix-socket echo in the same run.
//
//   RawEcho            one request frame written and read back, blocking calls
//   RawSessionRequest  the same frame sent to the session peer and its reply
//                      line read, by the raw client (the peer parses and keeps
//                      every frame, which the echo does not)
//   SessionRequest     one "subscribe" request and its reply over a session;
//                      each iteration also does one raw echo and one raw
//                      session request beside it (untimed): x_echo is the
//                      request's time over the echo's (aim: at most 1.25),
//                      x_raw over the raw request's, the same peer and bytes,
//                      so the client's own share (no aim)
//
// The x_ counters are the medians of the ratios of each iteration (see
// SameRun.hpp). The machine is shared: pin the run (taskset -c 0,1) and read
// the ratios, not the times.

#include <benchmark/benchmark.h>

#include "QuorvaneKit/Credentials/ClientCredential.hpp"
#include "QuorvaneKit/Live/ClientSession.hpp"
#include "bench/SameRun.hpp"
#include "support/RawSocketClient.hpp"
#include "support/TestPeer.hpp"

namespace quorvane {
namespace {

using namespace std::chrono_literals;
namespace json = boost::json;

// The frame a session writes for its thousandth subscription.
const std::string requestFrame = "{\"type\":\"subscribe\",\"id\":1000}\n";

void RawEcho(benchmark::State& state) {
  auto placement = bench::Placement::ofThisProcess();
  auto echo = bench::startOn<testing::EchoPeer>(placement.peers);
  bench::PinThread here(placement.client);
  testing::runRawEcho(state, echo->path(), requestFrame);
}
BENCHMARK(RawEcho)->UseRealTime();

awaitable<std::shared_ptr<ClientSession>> openOn(ClientCredential credential) {
  auto opening = ClientSession::open(credential, ClientSession::Handler{});
  auto session = co_await std::move(opening);
  co_return session;
}

// Opens a session with the raw client: the handshake's answer, then the hello.
bool openRawSession(testing::RawSocketClient& raw, std::string& line) {
  return raw.connected() && raw.exchangeLine("{\"use\":\"session\"}\n", line) && raw.exchangeLine("", line);
}

awaitable<void> requestLoop(std::shared_ptr<ClientSession> session, benchmark::State* state, bench::RawBeside* beside, int cpu) {
  bench::PinThread here(cpu);  // the runtime's thread, for this loop
  for (auto _ : *state) {
    double t0 = bench::steadySeconds();
    for (int i = 0; i < bench::RawBeside::batch; ++i) {
      // Named first: g++ 12 destroys temporaries of a co_await expression twice.
      auto subscribing = session->subscribe();
      co_await std::move(subscribing);
    }
    double requests = bench::steadySeconds() - t0;
    state->PauseTiming();
    bool ok = beside->after(*state, requests, requestFrame);
    state->ResumeTiming();
    if (!ok) break;
  }
  beside->report(*state);
}

// A session peer that answers every request frame with its reply.
void answerRequests(testing::TestPeer& peer) {
  peer.useFrames();
  peer.onFrame([](const json::object& f) {
    return std::vector<std::string>{testing::frames::ok(testing::frames::idOf(f), "subscribe")};
  });
}

void RawSessionRequest(benchmark::State& state) {
  testing::TestPeer peer;
  answerRequests(peer);
  testing::RawSocketClient raw(peer.path());
  std::string line;
  if (!openRawSession(raw, line)) {
    state.SkipWithError("no session");
    return;
  }
  for (auto _ : state)
    if (!raw.exchangeLine(requestFrame, line)) {
      state.SkipWithError("the peer closed");
      break;
    }
}
BENCHMARK(RawSessionRequest)->UseRealTime();

void SessionRequest(benchmark::State& state) {
  Runtime::shared();  // its thread starts unpinned
  auto placement = bench::Placement::ofThisProcess();
  auto peer = bench::startOn<testing::TestPeer>(placement.peers);
  answerRequests(*peer);
  bench::RawBeside beside(peer->path(), placement);
  if (!beside.echo.connected() || !openRawSession(beside.raw, beside.line)) {
    state.SkipWithError("no raw client");
    return;
  }
  auto credential = ClientCredential::local("Bench", std::string_view("Bench"), peer->path());
  auto session = runTask(openOn(credential));
  runTask(requestLoop(session, &state, &beside, placement.client), std::chrono::hours(1));
  session->close();
  state.SetLabel("aim: x_echo <= 1.25");
}
BENCHMARK(SessionRequest)->UseRealTime();

}  // namespace
}  // namespace quorvane

BENCHMARK_MAIN();
