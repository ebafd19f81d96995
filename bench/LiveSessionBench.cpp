// A request over a live session on the local socket, beside the same bytes
// through a plain Unix-socket echo in the same run.
//
//   RawEcho            one request frame written and read back, blocking calls
//   RawSessionRequest  the same frame sent to the session peer and its reply
//                      line read, by the raw client: the same peer and bytes
//                      as SessionRequest, so that their ratio measures the
//                      client (the peer parses and keeps every frame, which
//                      the echo does not)
//   SessionRequest     one "subscribe" request and its reply over a session
//                      (aim: at most 1.5x RawEcho)
//
// The ratio of the two is printed at the end, from the medians when the run
// has repetitions (--benchmark_repetitions=N). The machine is shared: pin the
// run (taskset -c 0,1) and read the ratio, not the times.

#include <benchmark/benchmark.h>

#include <iostream>
#include <map>
#include <optional>

#include "QuorvaneKit/Credentials/ClientCredential.hpp"
#include "QuorvaneKit/Live/ClientSession.hpp"
#include "support/RawSocketClient.hpp"
#include "support/TestPeer.hpp"

namespace quorvane {
namespace {

using namespace std::chrono_literals;
namespace json = boost::json;

// The frame a session writes for its thousandth subscription.
const std::string requestFrame = "{\"type\":\"subscribe\",\"id\":1000}\n";

void RawEcho(benchmark::State& state) { testing::runRawEcho(state, requestFrame); }
BENCHMARK(RawEcho)->UseRealTime();

awaitable<std::shared_ptr<ClientSession>> openOn(ClientCredential credential) {
  auto opening = ClientSession::open(credential, ClientSession::Handler{});
  auto session = co_await std::move(opening);
  co_return session;
}

awaitable<void> requestLoop(std::shared_ptr<ClientSession> session, benchmark::State* state) {
  for (auto _ : *state) {
    // Named first: g++ 12 destroys temporaries of a co_await expression twice.
    auto subscribing = session->subscribe();
    co_await std::move(subscribing);
  }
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
  // The handshake's answer, then the hello.
  if (!raw.connected() || !raw.exchangeLine("{\"use\":\"session\"}\n", line) || !raw.exchangeLine("", line)) {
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
  testing::TestPeer peer;
  answerRequests(peer);
  auto credential = ClientCredential::local("Bench", std::string_view("Bench"), peer.path());
  auto session = runTask(openOn(credential));
  runTask(requestLoop(session, &state), std::chrono::hours(1));
  session->close();
}
BENCHMARK(SessionRequest)->UseRealTime();

// Keeps each run's time per iteration, to print the ratio.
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
  std::map<std::string, double> perIteration;
};

}  // namespace
}  // namespace quorvane

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  quorvane::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto echo = reporter.time("RawEcho/real_time");
  auto session = reporter.time("SessionRequest/real_time");
  if (echo && session) std::cout << "SessionRequest / RawEcho: " << *session / *echo << " (aim: at most 1.5)\n";
  auto raw = reporter.time("RawSessionRequest/real_time");
  if (raw && session) std::cout << "SessionRequest / RawSessionRequest: " << *session / *raw << " (the client's own share)\n";
  benchmark::Shutdown();
  return 0;
}
