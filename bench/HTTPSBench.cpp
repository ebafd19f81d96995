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
//                        ("client_cpu_x_full"); stateful:1
//                        with a server that keeps its sessions, whose
//                        tickets only name them
//
// Each reports the connections made and the share of them whose handshake
// resumed a session ("resumed"); the two that connect for every call count
// the CPU time of the whole process, the server's handshakes included.

#include <benchmark/benchmark.h>

#include <ctime>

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

  static TlsPeerOptions options(bool resumption, bool stateful) {
    TlsPeerOptions options;
    options.requireClientCertificate = true;
    options.resumption = resumption;
    options.statefulSessions = stateful;
    return options;
  }

  explicit Server(bool resumption = true, bool stateful = false) : peer(options(resumption, stateful)) {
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
// each iteration makes one call that connects anew and resumes, and one
// that connects anew and shakes hands in full, each against a server that
// closes after each call; the median of their ratios is "resumed_x_full"
// (the aim: at most 0.65), beside the share of the first kind's handshakes
// that resumed ("resumed").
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

awaitable<void> resumedAgainstFull(std::shared_ptr<QuorvaneClient> resuming, std::shared_ptr<QuorvaneClient> full,
                                   benchmark::State* state, bench::SameRunRatio* ratio, bench::SameRunRatio* cpu) {
  for (auto _ : *state) {
    double start = bench::steadySeconds(), startCPU = threadCPUSeconds();
    auto resumed = callOnce(resuming);
    co_await std::move(resumed);
    double middle = bench::steadySeconds(), middleCPU = threadCPUSeconds();
    auto shaken = callOnce(full);
    co_await std::move(shaken);
    ratio->add(middle - start, bench::steadySeconds() - middle);
    cpu->add(middleCPU - startCPU, threadCPUSeconds() - middleCPU);
  }
}

void ResumedAgainstFull(benchmark::State& state) {
  // range(1): the server keeps its sessions, so that resuming one costs it
  // no decoding of the client's certificate from the ticket (OpenSSL's
  // decoders make that dearer than a full handshake's checks).
  Server resuming(true, state.range(0) == 1), full(false);
  auto a = resuming.client(), b = full.client();
  runTask(callOnce(a));
  runTask(callOnce(b));
  bench::SameRunRatio ratio, cpu;
  runTask(resumedAgainstFull(a, b, &state, &ratio, &cpu), std::chrono::hours(1));
  ratio.report(state, "resumed_x_full");
  cpu.report(state, "client_cpu_x_full");
  resuming.count(state);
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
