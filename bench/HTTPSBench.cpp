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
//   ResumedAgainstFull   a NewConnection call beside two full handshakes'
//                        calls in each iteration, each ratio naming the
//                        server of its full handshake (see below); with
//                        sessions in tickets or in a server cache
//
// Each reports the connections made and the share of them whose handshake
// resumed a session ("resumed"); the two that connect for every call count
// the CPU time of the whole process, the server's handshakes included.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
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
// each iteration makes three calls, each on a new connection to a server of
// its own that closes after each call:
//
//   resumed      at the resuming server, which gives sessions and resumes
//                the one the client offers (the aim's call)
//   nosessions   at a server that resumes nothing and so gives no sessions
//                either: the cheapest full handshake a server can offer
//   forgetting   at a server like the resuming one, which gives sessions
//                (and pays for them) but finds none of those offered: the
//                full handshake of a client's first visit to a server that
//                resumes, or of one whose ticket keys turned over
//
// The resuming and the forgetting server keep their sessions in tickets
// ("tickets": OpenSSL's default, the session and the client's certificate
// sealed into each ticket) or in a cache the tickets only name ("cache").
// Counters, each ratio naming the server of its full handshake:
//
//   resumed_x_nosessions_full   median of resumed ÷ nosessions call times
//                               (the aim: at most 0.65)
//   resumed_x_forgetting_full   median of resumed ÷ forgetting call times
//   client_cpu_x_nosessions_full, client_cpu_x_forgetting_full
//                               the same for the CPU time of the client's
//                               runtime thread alone
//   wall_us_<kind>              median time of each kind's call
//   cpu_us_<kind>_client        mean CPU time of the client's runtime
//                               thread for a call of that kind (one
//                               connection), the library's share; and
//                               its median (_client_median)
//   cpu_us_<kind>_server        mean CPU time of that server's workers for
//                               one connection, the peer's share
//   resumed                     share of the resuming server's handshakes
//                               that resumed; forgetting_resumed (none) the
//                               forgetting server's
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

// Some times of one kind, reported as their median or mean in microseconds.
struct Times {
  std::vector<double> seconds;
  void median(benchmark::State& state, const std::string& name) {
    if (seconds.empty()) return;
    std::nth_element(seconds.begin(), seconds.begin() + static_cast<std::ptrdiff_t>(seconds.size() / 2), seconds.end());
    state.counters[name] = seconds[seconds.size() / 2] * 1e6;
  }
  void mean(benchmark::State& state, const std::string& name) const {
    if (seconds.empty()) return;
    double sum = 0;
    for (double s : seconds) sum += s;
    state.counters[name] = sum / static_cast<double>(seconds.size()) * 1e6;
  }
};

struct Split {
  bench::SameRunRatio wall[2], cpu[2];  // against nosessions, forgetting
  Times walls[3], cpus[3];              // resumed, nosessions, forgetting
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

awaitable<void> resumedAgainstFull(std::array<std::shared_ptr<QuorvaneClient>, 3> clients, benchmark::State* state,
                                   Split* split) {
  for (auto _ : *state) {
    Timed t[3];
    for (int k = 0; k < 3; ++k) {
      auto calling = timedCall(clients[k]);
      t[k] = co_await std::move(calling);
    }
    for (int k = 0; k < 3; ++k) {
      split->walls[k].seconds.push_back(t[k].wall);
      split->cpus[k].seconds.push_back(t[k].cpu);
    }
    for (int f = 0; f < 2; ++f) {
      split->wall[f].add(t[0].wall, t[f + 1].wall);
      split->cpu[f].add(t[0].cpu, t[f + 1].cpu);
    }
  }
}

void ResumedAgainstFull(benchmark::State& state, bool cache) {
  Server resuming(true, cache), nosessions(false), forgetting(true, cache, true);
  const Server* servers[3] = {&resuming, &nosessions, &forgetting};
  const char* kinds[3] = {"resumed", "nosessions", "forgetting"};
  std::array<std::shared_ptr<QuorvaneClient>, 3> clients = {resuming.client(), nosessions.client(), forgetting.client()};
  for (auto& client : clients) runTask(callOnce(client));
  Split split;
  runTask(resumedAgainstFull(clients, &state, &split), std::chrono::hours(1));
  split.wall[0].report(state, "resumed_x_nosessions_full");
  split.wall[1].report(state, "resumed_x_forgetting_full");
  split.cpu[0].report(state, "client_cpu_x_nosessions_full");
  split.cpu[1].report(state, "client_cpu_x_forgetting_full");
  for (int k = 0; k < 3; ++k) {
    split.walls[k].median(state, std::string("wall_us_") + kinds[k]);
    split.cpus[k].mean(state, std::string("cpu_us_") + kinds[k] + "_client");
    split.cpus[k].median(state, std::string("cpu_us_") + kinds[k] + "_client_median");
    // The peer's workers' CPU time for each connection, warm-up included.
    if (int n = servers[k]->peer.handshakesCompleted())
      state.counters[std::string("cpu_us_") + kinds[k] + "_server"] =
          std::chrono::duration<double, std::micro>(servers[k]->peer.servingCPU()).count() / n;
  }
  resuming.count(state);
  int issued = forgetting.peer.handshakesCompleted();
  state.counters["forgetting_resumed"] = issued ? static_cast<double>(forgetting.peer.handshakesResumed()) / issued : 0.0;
  state.SetLabel(cache ? "sessions in a server cache; full handshakes at nosessions and forgetting servers"
                       : "sessions in tickets; full handshakes at nosessions and forgetting servers");
}
BENCHMARK_CAPTURE(ResumedAgainstFull, tickets, false)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ResumedAgainstFull, cache, true)->UseRealTime()->Unit(benchmark::kMicrosecond);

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
