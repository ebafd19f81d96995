#include "LiveSupport.hpp"
#include "QuorvaneKit/Transport/HTTPSRequest.hpp"
#include "QuorvaneKit/Transport/WebSocketTransport.hpp"
#include "QuorvaneKit/Transport/ClientIdentity.hpp"
#include "support/TlsPeer.hpp"

namespace quorvane {
namespace {

using namespace testing;

const ClientIdentity& identity() {
  static const ClientIdentity made = ClientIdentity::named("Quorvane live tests");
  return made;
}

ClientCredential networkCredential(const TlsPeer& peer, std::string fingerprint) {
  return ClientCredential("127.0.0.1", peer.port(), std::move(fingerprint), identity().certificate, identity().privateKey);
}

ClientCredential networkCredential(const TlsPeer& peer) { return networkCredential(peer, peer.fingerprint()); }

// A server that says hello and then answers every request with an empty
// success until the client goes.
void helloAndAnswer(WebSocketPeer& ws) {
  ws.sendText(frames::hello());
  while (auto message = ws.receive()) {
    json::value v = json::parse(*message);
    ws.sendText(frames::ok(frames::idOf(v.as_object()), std::string(v.at("type").as_string())));
  }
}

TEST(WebSocketSession, ANetworkCredentialOpensOnTheWebSocketOfItsBaseURL) {
  TlsPeer peer;
  peer.webSocket("connect", helloAndAnswer);
  SessionPtr session = runTask(openSession(networkCredential(peer)));
  EXPECT_EQ(session->hello().server, "quorvaned");
  runTask(subscribeOn(session));
  ASSERT_EQ(peer.received().size(), 1u);
  const TlsRequest upgrade = peer.received().front();
  EXPECT_EQ(upgrade.path, "connect");
  EXPECT_TRUE(upgrade.clientCertificate);
  session->close();
  const auto* e = errorAs<TransportError>(runTask(endOf(session)));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->message(), "The session ended.");
}

TEST(WebSocketSession, OpeningFailures) {
  struct Case {
    const char* name;
    std::function<void(TlsPeer&)> script;
    bool otherKey;
    std::function<void(SpawnedTask<SessionPtr>&)> check;
  };
  auto transportFailure = [](std::string message) {
    return [message](SpawnedTask<SessionPtr>& t) {
      expectFailure<TransportError>(t, [&](const TransportError& e) {
        EXPECT_EQ(e.outcome(), Outcome::didNotRun);
        if (!message.empty()) {
          EXPECT_EQ(e.message(), message);
        }
      });
    };
  };
  const Case cases[] = {
      {"a refused upgrade (403)",
       [](TlsPeer& p) { p.route("connect", [](const TlsRequest&) { return TlsReply::withStatus(403, "gone"); }); }, false,
       [](SpawnedTask<SessionPtr>& t) {
         expectFailure<Evicted>(t, [](const Evicted& e) {
           EXPECT_EQ(e, Evicted(EvictionReason(EvictionReason::revoked)));
           EXPECT_STREQ(e.what(), "The server no longer knows this client.");
         });
       }},
      {"another refusal of the upgrade",
       [](TlsPeer& p) { p.route("connect", [](const TlsRequest&) { return TlsReply::withStatus(401, "no"); }); }, false,
       transportFailure("")},
      {"a server key that is not pinned", [](TlsPeer& p) { p.webSocket("connect", helloAndAnswer); }, true,
       transportFailure("The server isn’t the one this credential is for.")},
      {"a first message that is not a hello",
       [](TlsPeer& p) {
         p.webSocket("connect", [](WebSocketPeer& ws) {
           ws.sendText(R"({"type":"invalidate","keys":[]})");
           while (ws.receive()) {
           }
         });
       },
       false, transportFailure(std::string(LoadingError::sentence(LoadingError::Code::badServerResponse)))},
      {"a hello in a binary message without a name",
       [](TlsPeer& p) {
         p.webSocket("connect", [](WebSocketPeer& ws) {
           ws.sendBinary(R"({"type":"hello","protocol":1,"server":"s"})");
           while (ws.receive()) {
           }
         });
       },
       false, transportFailure("")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TlsPeer peer;
    c.script(peer);
    ClientCredential credential = c.otherKey ? networkCredential(peer, TestKey::p256().fingerprint()) : networkCredential(peer);
    auto opening = spawnTask(openSession(credential));
    c.check(opening);
  }
}

TEST(WebSocketSession, ASilentServerFailsTheOpeningInTime) {
  timing::ScopedScale fast(0.01);
  TlsPeer peer;
  peer.webSocket("connect", [](WebSocketPeer& ws) { ws.stall(); });
  auto opening = spawnTask(openSession(networkCredential(peer)));
  expectFailure<TransportError>(opening, [](const TransportError& e) {
    EXPECT_EQ(e.outcome(), Outcome::didNotRun);
    EXPECT_EQ(e.message(), "The server didn’t answer in time.");
  });
}

TEST(WebSocketSession, CancellingTheOpeningFailsAsCancelled) {
  TlsPeer peer;
  peer.webSocket("connect", [](WebSocketPeer& ws) { ws.stall(); });
  auto opening = spawnTask(openSession(networkCredential(peer)));
  ASSERT_TRUE(peer.waitFor([&] { return peer.requests("connect") == 1; }));
  opening.cancel();
  expectFailure<CancellationError>(opening, [](const CancellationError&) {});
  EXPECT_TRUE(peer.waitFor([&] { return peer.openConnections() == 0; }));
}

TEST(WebSocketSession, TheHeartbeatKeepsAnAnsweringServer) {
  // A ping every 1 s, 0.75 s for its pong; the opening's 1.5 s leaves room
  // for a TLS handshake on a loaded machine.
  timing::ScopedScale fast(0.05);
  TlsPeer peer;
  std::mutex mutex;
  WebSocketPeer* live = nullptr;
  peer.webSocket("connect", [&](WebSocketPeer& ws) {
    {
      std::lock_guard lock(mutex);
      live = &ws;
    }
    ws.sendText(frames::hello());
    while (ws.receive()) {
    }
    std::lock_guard lock(mutex);
    live = nullptr;
  });
  SessionPtr session = runTask(openSession(networkCredential(peer)));
  // Pings come one after another while they are answered.
  ASSERT_TRUE(peer.waitFor([&] {
    std::lock_guard lock(mutex);
    return live && live->pingsAnswered() >= 3;
  }));
  EXPECT_FALSE(session->isEnded());
  session->close();
  runTask(endOf(session));
}

TEST(WebSocketSession, AServerThatStopsAnsweringPingsEndsTheSession) {
  timing::ScopedScale fast(0.05);  // 1 s before the ping, 0.75 s for its pong
  TlsPeer peer;
  peer.webSocket("connect", [](WebSocketPeer& ws) {
    ws.sendText(frames::hello());
    ws.stall();
  });
  SessionPtr session = runTask(openSession(networkCredential(peer)));
  std::exception_ptr end = runTask(endOf(session));
  const auto* e = errorAs<TransportError>(end);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->message(), "The session ended.");
  EXPECT_TRUE(session->isEnded());
}

TEST(WebSocketTransport, WithoutPinsTheServerIsVerifiedTheUsualWay) {
  // The test server's certificate is its own, not one of the system's
  // authorities: without pins it must be refused, never accepted as is.
  TlsPeer peer;
  peer.webSocket("connect", helloAndAnswer);
  auto opening = [](Access access) -> awaitable<std::shared_ptr<WebSocketTransport>> {
    auto o = WebSocketTransport::open(std::move(access));
    auto t = co_await std::move(o);
    co_return t;
  };
  auto task = spawnTask(opening(Access{peer.baseURL(), {}, std::nullopt}));
  expectFailure<TransportError>(task, [](const TransportError& e) { EXPECT_EQ(e.outcome(), Outcome::didNotRun); });
  EXPECT_EQ(peer.requests("connect"), 0);
}

TEST(WebSocketTransport, PingsAreAnsweredThroughAPendingReceive) {
  TlsPeer peer;
  peer.webSocket("connect", [](WebSocketPeer& ws) {
    while (ws.receive()) {
    }
  });
  auto opening = [](Access access) -> awaitable<std::shared_ptr<WebSocketTransport>> {
    auto o = WebSocketTransport::open(std::move(access));
    auto t = co_await std::move(o);
    co_return t;
  };
  MutualTLS tls{identity().certificate, identity().privateKey, {}};
  tls.serverFingerprints.emplace_back(peer.fingerprint());
  auto ws = runTask(opening(Access{peer.baseURL(), {}, tls}));
  EXPECT_TRUE(ws->isRunning());
  EXPECT_FALSE(ws->refusedStatus());
  auto receiving = [](std::shared_ptr<WebSocketTransport> t) -> awaitable<std::string> {
    auto r = t->receive();
    auto s = co_await std::move(r);
    co_return s;
  };
  auto pending = spawnTask(receiving(ws));
  std::promise<std::exception_ptr> pong;
  ws->ping([&](std::exception_ptr e) { pong.set_value(e); });
  auto answered = pong.get_future();
  ASSERT_EQ(answered.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(answered.get(), nullptr);
  ws->close();
  EXPECT_ANY_THROW(pending.get());
  EXPECT_FALSE(ws->isRunning());
  // A ping on a closed WebSocket reports its failure.
  std::promise<std::exception_ptr> late;
  ws->ping([&](std::exception_ptr e) { late.set_value(e); });
  EXPECT_NE(late.get_future().get(), nullptr);
}

}  // namespace
}  // namespace quorvane
