// A request over a live session on the local socket, beside the same bytes
// through raw clients in the same run.
//
//   RawEcho            one request frame written to an echo and read back,
//                      with plain blocking calls
//   RawSessionRequest  the same frame sent to the session peer and its reply
//                      line read, by the same raw client, after the
//                      handshake and the hello
//   SessionRequest     batches of 64 "subscribe" requests and their replies
//                      over one session to the session peer; after each batch
//                      (untimed) a batch of each baseline: x_echo is the
//                      requests' time over the echo's (aim: at most 1.25),
//                      x_raw over the raw client's on the same peer, x_asio
//                      over a bare Asio client's on the library's own runtime
//                      thread (the least an event-driven client there costs,
//                      so x_asio is the library's own share; aim: at most
//                      1.05); cpu_us, cpu_asio_us and x_cpu_asio: the CPU
//                      time per request of the session and of the bare
//                      client, and their ratio
//
// The session peer is the echo's code answering each line (EchoPeer with an
// answer): the handshake with its accepted answer and the hello, then every
// request frame with its reply, the request's "id" found in the line without
// a parser. It costs what the echo costs, so that x_echo weighs the session
// against the socket's round trip alone; the scripted TestPeer parses and
// records every frame, on its own about a third of an echo. The client's
// thread and the peers' threads sit on two different CPUs of the process's
// set (SameRun.hpp).
//
// The x_ counters are the medians of the ratios of each iteration (see
// SameRun.hpp). The machine is shared: pin the run (taskset -c 0,1) and read
// the ratios, not the times.

#include <benchmark/benchmark.h>

#include "QuorvaneKit/Credentials/ClientCredential.hpp"
#include "QuorvaneKit/Live/ClientSession.hpp"
#include "bench/AsioCaller.hpp"
#include "bench/SameRun.hpp"
#include "support/RawSocketClient.hpp"
#include "support/TestPeer.hpp"

namespace quorvane {
namespace {

using namespace std::chrono_literals;

// The frame a session writes for its thousandth subscription.
const std::string requestFrame = "{\"type\":\"subscribe\",\"id\":1000}\n";

// The session peer, with its threads on `cpu`.
std::unique_ptr<testing::EchoPeer> sessionPeer(int cpu) {
  const std::string greeting = testing::PeerReply::accepted().bytes + testing::frames::hello() + "\n";
  return bench::startOn<testing::EchoPeer>(cpu, [greeting](std::size_t index, std::string_view line, std::string& out) {
    if (index == 0) {
      out += greeting;
      return;
    }
    std::string_view id = "null";
    if (auto at = line.find("\"id\":"); at != std::string_view::npos) {
      std::size_t from = at + 5, to = from;
      while (to < line.size() && (line[to] == '-' || (line[to] >= '0' && line[to] <= '9'))) ++to;
      if (to > from) id = line.substr(from, to - from);
    }
    // What frames::ok(id, "subscribe") writes.
    out += "{\"type\":\"reply\",\"id\":";
    out += id;
    out += ",\"ok\":{\"type\":\"subscribe\",\"data\":null}}\n";
  });
}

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

awaitable<void> requestLoop(std::shared_ptr<ClientSession> session, benchmark::State* state, bench::RawBeside* beside,
                            bench::AsioCaller* bare, int cpu) {
  bench::PinThread here(cpu);  // the runtime's thread, for this loop
  // The bare client's handshake: the answer, then the hello.
  auto answer = bare->exchangeLine("{\"use\":\"session\"}\n");
  bool ok = co_await std::move(answer);
  if (ok) {
    auto hello = bare->exchangeLine("");
    ok = co_await std::move(hello);
  }
  if (!ok) {
    state->SkipWithError("a baseline lost its peer");
    co_return;
  }
  auto timing = bench::timeBatches(*state, requestFrame, *bare, *beside, [&] { return session->subscribe(); });
  co_await std::move(timing);
}

void RawSessionRequest(benchmark::State& state) {
  auto placement = bench::Placement::ofThisProcess();
  auto peer = sessionPeer(placement.peers);
  bench::PinThread here(placement.client);
  testing::RawSocketClient raw(peer->path());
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
  auto peer = sessionPeer(placement.peers);
  bench::RawBeside beside(peer->path(), placement);
  bench::AsioCaller bare(peer->path());
  if (!beside.echo.connected() || !bare.connected() || !openRawSession(beside.raw, beside.line)) {
    state.SkipWithError("no raw client");
    return;
  }
  auto credential = ClientCredential::local("Bench", std::string_view("Bench"), peer->path());
  auto session = runTask(openOn(credential));
  runTask(requestLoop(session, &state, &beside, &bare, placement.client), std::chrono::hours(1));
  session->close();
  state.SetLabel("aim: x_echo <= 1.25, x_asio <= 1.05");
}
BENCHMARK(SessionRequest)->UseRealTime();

}  // namespace
}  // namespace quorvane

BENCHMARK_MAIN();
