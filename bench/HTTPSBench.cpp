// Calls over HTTPS lanes on loopback with mutual TLS (the server requires
// the client's certificate, the client pins the server's key), against the
// TLS test peer, in the same run:
//
//   ReusedConnection     one small call on the kept connection
//   NewConnection        the same call, the server closing each connection,
//                        so that every call connects anew, resuming the
//                        TLS session of an earlier connection
//   FullHandshake        the same with a server that resumes no session,
//                        so that every call shakes hands in full
//   NewClient            a client made for each call: a new session, its
//                        identity imported, a new connection
//   ResumedAgainstFull   a NewConnection call and a FullHandshake call in
//                        each iteration, the median of their ratios
//                        ("resumed_x_full", aim at most 0.65), and of the
//                        CPU time of the client's runtime thread alone
//                        ("client_cpu_x_full"); beside them a full
//                        handshake at a server that gives sessions as the
//                        resuming one does but finds none offered
//                        ("resumed_x_full_issuing"); stateful:1 with
//                        servers that keep their sessions, whose tickets
//                        only name them
//
// Each reports the connections made and the share of them whose handshake
// resumed a session ("resumed"); the two that connect for every call count
// the CPU time of the whole process, the server's handshakes included.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include "QuorvaneKit/Client/QuorvaneClient.hpp"
#include "QuorvaneKit/Transport/RawCalls.hpp"
#include "QuorvaneKit/Transport/TLS/ClientIdentity.hpp"
#include "SameRun.hpp"
#include "support/TlsPeer.hpp"

namespace quorvane {
namespace {

using testing::TlsPeer;
using testing::TlsPeerOptions;
using testing::TlsReply;
using testing::TlsRequest;
using namespace std::chrono_literals;

struct Server {
  TlsPeer peer;
  ClientIdentity identity = ClientIdentity::named("Bench");

  static TlsPeerOptions options(bool resumption, bool stateful, bool forgetting) {
    TlsPeerOptions options;
    options.requireClientCertificate = true;
    options.resumption = resumption;
    options.statefulSessions = stateful;
    options.forgetSessions = forgetting;
    return options;
  }

  explicit Server(bool resumption = true, bool stateful = false, bool forgetting = false)
      : peer(options(resumption, stateful, forgetting)) {
    peer.route("request", [](const TlsRequest& r) {
      bool fresh = r.body.find("\"fresh\"") != std::string::npos;
      TlsReply reply = TlsReply::ok(fresh ? R"({"ok":{"type":"fresh","data":null}})" : R"({"ok":{"type":"ping","data":null}})");
      reply.close = fresh;
      return reply;
    });
  }

  void count(benchmark::State& state) const {
    state.counters["connections"] = peer.connectionsAccepted();
    int handshakes = peer.handshakesCompleted();
    state.counters["resumed"] = handshakes ? static_cast<double>(peer.handshakesResumed()) / handshakes : 0.0;
  }

  std::shared_ptr<QuorvaneClient> client() const {
    ClientCredential credential("127.0.0.1", peer.port(), peer.fingerprint(), identity.certificate, identity.privateKey);
    return QuorvaneClient::make(credential, 120s, 4, 4);
  }
};

awaitable<void> callLoop(std::shared_ptr<QuorvaneClient> client, std::string method, benchmark::State* state) {
  for (auto _ : *state) {
    // Named first: g++ 12 destroys temporaries of a co_await expression twice.
    auto calling = client->call<Ignored>(method);
    co_await std::move(calling);
  }
}

void ReusedConnection(benchmark::State& state) {
  Server server;
  auto client = server.client();
  runTask(client->call<Ignored>("ping"));  // connects
  runTask(callLoop(client, "ping", &state), std::chrono::hours(1));
  server.count(state);
}
BENCHMARK(ReusedConnection)->UseRealTime()->Unit(benchmark::kMicrosecond);

void connectionPerCall(benchmark::State& state, bool resumption) {
  Server server(resumption);
  auto client = server.client();
  runTask(client->call<Ignored>("fresh"));
  runTask(callLoop(client, "fresh", &state), std::chrono::hours(1));
  server.count(state);
}

void NewConnection(benchmark::State& state) { connectionPerCall(state, true); }
BENCHMARK(NewConnection)->UseRealTime()->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

void FullHandshake(benchmark::State& state) { connectionPerCall(state, false); }
BENCHMARK(FullHandshake)->UseRealTime()->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

// A resumed connection's call against a full handshake's, in the same run:
// each iteration makes one call that connects anew and resumes, and two
// that connect anew and shake hands in full, each against a server that
// closes after each call. The first full one is at a server that resumes
// nothing and so gives no sessions either; the second at a server like the
// resuming one, which gives sessions (and pays for them) but finds none of
// those offered, as a server resuming sessions does for a client's first
// visit. The medians of the ratios are "resumed_x_full" (the aim: at most
// 0.65) and "resumed_x_full_issuing", beside the share of the first kind's
// handshakes that resumed ("resumed") and of the third's ("issuing_resumed",
// none); "client_cpu_x_full" is the ratio of the CPU time of the client's
// runtime thread alone, the "_us" counters the medians of each kind's time
// and client CPU time, and the "server_cpu_" ones each server's mean CPU
// time for a connection.
awaitable<void> callOnce(std::shared_ptr<QuorvaneClient> client) {
  auto calling = client->call<Ignored>("fresh");
  co_await std::move(calling);
}

// The CPU time the calling thread has used, in seconds: run on the
// library's runtime thread, which does all of a client's work, it is the
// library's own share of a call, apart from the server's.
double threadCPUSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The median of some times, in microseconds, as a counter.
struct Median {
  std::vector<double> seconds;
  void report(benchmark::State& state, const std::string& name) {
    if (seconds.empty()) return;
    std::nth_element(seconds.begin(), seconds.begin() + static_cast<std::ptrdiff_t>(seconds.size() / 2), seconds.end());
    state.counters[name] = seconds[seconds.size() / 2] * 1e6;
  }
};

struct Split {
  bench::SameRunRatio ratio, issuingRatio, cpu;
  Median resumed, full, issuing, resumedCPU, fullCPU;
};

struct Timed {
  double wall, cpu;
};

awaitable<Timed> timedCall(std::shared_ptr<QuorvaneClient> client) {
  double start = bench::steadySeconds(), startCPU = threadCPUSeconds();
  auto calling = callOnce(std::move(client));
  co_await std::move(calling);
  co_return Timed{bench::steadySeconds() - start, threadCPUSeconds() - startCPU};
}

awaitable<void> resumedAgainstFull(std::shared_ptr<QuorvaneClient> resuming, std::shared_ptr<QuorvaneClient> full,
                                   std::shared_ptr<QuorvaneClient> issuing, benchmark::State* state, Split* split) {
  for (auto _ : *state) {
    auto first = timedCall(resuming);
    Timed r = co_await std::move(first);
    auto second = timedCall(full);
    Timed f = co_await std::move(second);
    auto third = timedCall(issuing);
    Timed i = co_await std::move(third);
    split->ratio.add(r.wall, f.wall);
    split->issuingRatio.add(r.wall, i.wall);
    split->cpu.add(r.cpu, f.cpu);
    split->resumed.seconds.push_back(r.wall);
    split->full.seconds.push_back(f.wall);
    split->issuing.seconds.push_back(i.wall);
    split->resumedCPU.seconds.push_back(r.cpu);
    split->fullCPU.seconds.push_back(f.cpu);
  }
}

void ResumedAgainstFull(benchmark::State& state) {
  // range(1): the servers keep their sessions, so that resuming one costs
  // no decoding of the client's certificate from the ticket (OpenSSL's
  // decoders make that dearer than a full handshake's checks).
  const bool stateful = state.range(0) == 1;
  Server resuming(true, stateful), full(false), issuing(true, stateful, true);
  auto a = resuming.client(), b = full.client(), c = issuing.client();
  runTask(callOnce(a));
  runTask(callOnce(b));
  runTask(callOnce(c));
  Split split;
  runTask(resumedAgainstFull(a, b, c, &state, &split), std::chrono::hours(1));
  split.ratio.report(state, "resumed_x_full");
  split.issuingRatio.report(state, "resumed_x_full_issuing");
  split.cpu.report(state, "client_cpu_x_full");
  split.resumed.report(state, "resumed_us");
  split.full.report(state, "full_us");
  split.issuing.report(state, "full_issuing_us");
  split.resumedCPU.report(state, "client_cpu_resumed_us");
  split.fullCPU.report(state, "client_cpu_full_us");
  // The servers' own share: the CPU time their workers spent on each
  // connection, warm-up included.
  auto serving = [&state](const Server& server, const std::string& name) {
    if (int n = server.peer.handshakesCompleted())
      state.counters[name] = std::chrono::duration<double, std::micro>(server.peer.servingCPU()).count() / n;
  };
  serving(resuming, "server_cpu_resumed_us");
  serving(full, "server_cpu_full_us");
  serving(issuing, "server_cpu_full_issuing_us");
  resuming.count(state);
  int issued = issuing.peer.handshakesCompleted();
  state.counters["issuing_resumed"] = issued ? static_cast<double>(issuing.peer.handshakesResumed()) / issued : 0.0;
}
BENCHMARK(ResumedAgainstFull)->ArgName("stateful")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);

awaitable<void> newClientLoop(const Server* server, benchmark::State* state) {
  for (auto _ : *state) {
    auto client = server->client();
    auto calling = client->call<Ignored>("ping");
    co_await std::move(calling);
  }
}

void NewClient(benchmark::State& state) {
  Server server;
  runTask(newClientLoop(&server, &state), std::chrono::hours(1));
  server.count(state);
}
BENCHMARK(NewClient)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quorvane

BENCHMARK_MAIN();
