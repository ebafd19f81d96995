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
//
// Each reports the connections made and the share of them whose handshake
// resumed a session ("resumed"); the two that connect for every call count
// the CPU time of the whole process, the server's handshakes included.

#include <benchmark/benchmark.h>

#include "QuorvaneKit/Client/QuorvaneClient.hpp"
#include "QuorvaneKit/Transport/RawCalls.hpp"
#include "QuorvaneKit/Transport/TLS/ClientIdentity.hpp"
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

  static TlsPeerOptions options(bool resumption) {
    TlsPeerOptions options;
    options.requireClientCertificate = true;
    options.resumption = resumption;
    return options;
  }

  explicit Server(bool resumption = true) : peer(options(resumption)) {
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
