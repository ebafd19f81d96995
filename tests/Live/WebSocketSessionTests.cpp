#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <set>
#include <sstream>
#include <stdexcept>

#include "LiveSupport.hpp"

#include <boost/asio/error.hpp>
#include <boost/beast/websocket/error.hpp>
#include <boost/system/system_error.hpp>

#include "QuorvaneKit/Errors/Messages.hpp"
#include "QuorvaneKit/Transport/HTTPS/HTTPSRequest.hpp"
#include "QuorvaneKit/Transport/HTTPS/WebSocketTransport.hpp"
#include "QuorvaneKit/Transport/TLS/ClientIdentity.hpp"
#include "support/Gate.hpp"
#include "support/SilentListener.hpp"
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
       [](SpawnedTask<SessionPtr>& t) {
         expectFailure<TransportError>(t, [](const TransportError& e) {
           EXPECT_EQ(e.outcome(), Outcome::didNotRun);
           EXPECT_EQ(e.message(), "The server isn’t the one this credential is for.");
           // Said once, with the handshake's failure beneath it.
           EXPECT_FALSE(errorAs<TransportError>(e.underlying()));
           EXPECT_TRUE(errorAs<LoadingError>(e.underlying()));
         });
       }},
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

std::string printed(const Error& e) {
  std::ostringstream os;
  os << e;
  return os.str();
}

// Only 403 has a meaning of its own; any other refusal keeps the words of an
// answer that is not an upgrade, and says beneath them what the server
// answered.
TEST(WebSocketSession, ARefusedUpgradeSaysWhatTheServerAnswered) {
  const std::string nginx =
      "<html>\r\n<head><title>400 No required SSL certificate was sent</title></head>\r\n<body>\r\n<center><h1>400 Bad "
      "Request</h1></center>\r\n<center>No required SSL certificate was sent</center>\r\n<hr><center>nginx</center>\r\n"
      "</body>\r\n</html>\r\n";
  struct Case {
    const char* name;
    TlsReply reply;
    int status;
    std::string reason;
    std::string body;  // as shown
  };
  TlsReply gateway;
  gateway.raw = "HTTP/1.1 502 Upstream Is Down\r\nContent-Length: 12\r\nConnection: close\r\n\r\nno upstream\n";
  gateway.close = true;
  const Case cases[] = {
      {"a client certificate refused by a proxy", TlsReply::withStatus(400, nginx), 400, "Bad Request",
       "<html> <head><title>400 No required SSL certificate was sent</title></head> <body> <center><h1>400 Bad "
       "Request</h1></center> <center>No required SSL certificate was sent</center> <hr><center>nginx</ce…"},
      {"unauthorized", TlsReply::withStatus(401, "{\"error\":\"who are you\"}"), 401, "Unauthorized", "{\"error\":\"who are you\"}"},
      {"moved", TlsReply::redirect(301, "https://elsewhere.example/connect"), 301, "Moved Permanently", "moved"},
      {"no such path", TlsReply::withStatus(404), 404, "Not Found", ""},
      {"a gateway with a reason of its own", gateway, 502, "Upstream Is Down", "no upstream"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TlsPeer peer;
    peer.route("connect", [reply = c.reply](const TlsRequest&) { return reply; });
    auto opening = spawnTask(openSession(networkCredential(peer)));
    expectFailure<TransportError>(opening, [&](const TransportError& e) {
      EXPECT_EQ(e.outcome(), Outcome::didNotRun);
      EXPECT_EQ(e.message(), LoadingError::sentence(LoadingError::Code::badServerResponse));
      // Said once, with what the server answered right beneath it.
      const auto* answered = errorAs<RefusedUpgrade>(e.underlying());
      ASSERT_TRUE(answered);
      EXPECT_FALSE(answered->underlying());
      EXPECT_EQ(answered->status(), c.status);
      EXPECT_EQ(answered->reason(), c.reason);
      EXPECT_EQ(answered->body(), c.body);
      EXPECT_LE(answered->body().size(), RefusedUpgrade::maxShownBody + std::string_view("…").size());
      std::string shown = printed(e);
      EXPECT_NE(shown.find(std::to_string(c.status) + " " + c.reason), std::string::npos) << shown;
      EXPECT_EQ(shown.find('\n'), std::string::npos) << shown;
      const std::string sentence(LoadingError::sentence(LoadingError::Code::badServerResponse));
      EXPECT_EQ(shown.find(sentence), shown.rfind(sentence)) << shown;
    });
  }
}

// The session's own limit bounds the whole opening, whichever step the
// server stops at; each step's longer limit would fail with other words.
TEST(WebSocketSession, ASilentServerFailsTheOpeningInTime) {
  timing::ScopedScale fast(0.01);
  const auto failsInTime = [](SpawnedTask<SessionPtr>& opening) {
    expectFailure<TransportError>(opening, [](const TransportError& e) {
      EXPECT_EQ(e.outcome(), Outcome::didNotRun);
      EXPECT_EQ(e.message(), "The server didn’t answer in time.");
    });
  };
  {
    SCOPED_TRACE("no TLS handshake");
    SilentListener mute;
    ClientCredential credential("127.0.0.1", mute.port(), TestKey::p256().fingerprint(), identity().certificate,
                                identity().privateKey);
    auto opening = spawnTask(openSession(credential));
    failsInTime(opening);
  }
  struct Case {
    const char* name;
    std::function<void(TlsPeer&)> script;
  };
  const Case cases[] = {
      {"no answer to the upgrade", [](TlsPeer& p) { p.route("connect", [](const TlsRequest&) { return TlsReply::never(); }); }},
      {"no first message", [](TlsPeer& p) { p.webSocket("connect", [](WebSocketPeer& ws) { ws.stall(); }); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TlsPeer peer;
    c.script(peer);
    auto opening = spawnTask(openSession(networkCredential(peer)));
    failsInTime(opening);
  }
}

TEST(WebSocketSession, CancellingTheOpeningFailsAsCancelled) {
  TlsPeer peer;
  peer.webSocket("connect", [](WebSocketPeer& ws) { ws.stall(); });
  auto opening = spawnTask(openSession(networkCredential(peer)));
  ASSERT_TRUE(eventually([&] { return peer.requests("connect") == 1; }));
  opening.cancel();
  expectFailure<CancellationError>(opening, [](const CancellationError&) {});
  EXPECT_TRUE(eventually([&] { return peer.openConnections() == 0; }));
}

TEST(WebSocketSession, TheHeartbeatKeepsAnAnsweringServer) {
  // A ping every 1 s, 0.75 s for its pong; the opening's 1.5 s leaves room
  // for a TLS handshake on a loaded machine.
  timing::ScopedScale fast(0.05);
  // The peer's script may still run when the session has ended: it outlives
  // what the script touches.
  std::mutex mutex;
  WebSocketPeer* live = nullptr;
  TlsPeer peer;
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
  ASSERT_TRUE(eventually([&] {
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
  // The server went silent: that is not this client's own close.
  const auto* why = errorAs<TransportError>(e->underlying());
  ASSERT_TRUE(why);
  EXPECT_EQ(why->message(), messages::serverStoppedAnswering);
  const auto* silence = errorAs<boost::system::system_error>(why->underlying());
  ASSERT_TRUE(silence);
  EXPECT_EQ(silence->code(), boost::asio::error::timed_out);
  EXPECT_NE(printed(*e).find("no pong came within 15 s"), std::string::npos) << printed(*e);
}

// The server's close frame: its code and reason reach whoever waits, beneath
// the words that the server closed the connection; the client's own close
// keeps its own words.
TEST(WebSocketSession, TheServersCloseCodeAndReasonEndTheSession) {
  struct Case {
    const char* name;
    std::uint16_t code;
    std::string reason;
    std::string shown;
  };
  const Case cases[] = {
      {"a normal close", 1000, "bye now", "the server closed the WebSocket with code 1000 (normal closure): bye now"},
      {"going away", 1001, "server restarting", "the server closed the WebSocket with code 1001 (going away): server restarting"},
      {"a code of the server's own", 4000, "", "the server closed the WebSocket with code 4000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TlsPeer peer;
    peer.webSocket("connect", [&](WebSocketPeer& ws) {
      ws.sendText(frames::hello());
      ws.receive();  // the request, never answered
      ws.close(c.code, c.reason);
    });
    SessionPtr session = runTask(openSession(networkCredential(peer)));
    auto request = spawnTask(subscribeOn(session));
    expectFailure<TransportError>(request, [](const TransportError& e) { EXPECT_EQ(e.message(), "The session ended."); });
    const auto* end = errorAs<TransportError>(runTask(endOf(session)));
    ASSERT_TRUE(end);
    EXPECT_EQ(end->message(), "The session ended.");
    const auto* why = errorAs<TransportError>(end->underlying());
    ASSERT_TRUE(why);
    EXPECT_EQ(why->message(), messages::serverClosedConnection);
    const auto* closing = errorAs<WebSocketClose>(why->underlying());
    ASSERT_TRUE(closing);
    EXPECT_EQ(closing->code(), c.code);
    EXPECT_EQ(closing->reason(), c.reason);
    EXPECT_STREQ(closing->what(), c.shown.c_str());
    const auto* beast = errorAs<boost::system::system_error>(closing->underlying());
    ASSERT_TRUE(beast);
    EXPECT_EQ(beast->code(), boost::beast::websocket::error::closed);
    // Printed whole, without the place in Boost's headers that raised it.
    std::string shown = printed(*end);
    EXPECT_NE(shown.find(c.shown), std::string::npos) << shown;
    EXPECT_EQ(shown.find(".hpp"), std::string::npos) << shown;
  }

  // close() is this client's.
  TlsPeer peer;
  peer.webSocket("connect", helloAndAnswer);
  SessionPtr session = runTask(openSession(networkCredential(peer)));
  session->close();
  const auto* end = errorAs<TransportError>(runTask(endOf(session)));
  ASSERT_TRUE(end);
  const auto* why = errorAs<TransportError>(end->underlying());
  ASSERT_TRUE(why);
  EXPECT_EQ(why->message(), messages::clientClosedConnection);
  EXPECT_FALSE(errorAs<WebSocketClose>(why->underlying()));
}

// Server frames made by hand, each breaking the protocol in its own way.
std::string rawFrame(std::initializer_list<unsigned char> bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(WebSocketSession, AServerThatBreaksTheProtocolEndsTheSessionAtOnce) {
  // The close limit becomes 1 s: the peer below never answers the client's
  // close, so only that limit ends its connection.
  timing::ScopedScale scale(0.2);
  namespace ws = boost::beast::websocket;
  struct Case {
    const char* name;
    std::string frame;
    std::string_view words;
    boost::system::error_code code;
  };
  const std::string_view broke = "The server broke the WebSocket protocol.";
  const Case cases[] = {
      {"a length of 2^63-1",
       rawFrame({0x81, 127, 0x7f, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}),
       "The server sent a message too large to read.", ws::error::message_too_big},
      {"a reserved opcode", rawFrame({0x83, 0x00}), broke, ws::error::bad_opcode},
      {"a masked frame", rawFrame({0x81, 0x82, 1, 2, 3, 4, '{' ^ 1, '}' ^ 2}), broke, ws::error::bad_masked_frame},
      {"text that isn't UTF-8", rawFrame({0x81, 0x02, 0xc3, 0x28}), broke, ws::error::bad_frame_payload},
      {"a continuation of nothing", rawFrame({0x80, 0x00}), broke, ws::error::bad_continuation},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<bool> dropped{false};
    TlsPeer peer;
    peer.webSocket("connect", [&](WebSocketPeer& ws) {
      ws.sendText(frames::hello());
      ws.receive();  // the request, never answered
      ws.sendRaw(c.frame);
      // Neither answers the client's close nor closes.
      ws.stall();
      dropped = true;
    });
    SessionPtr session = runTask(openSession(networkCredential(peer)));
    auto request = spawnTask(subscribeOn(session));
    // The waiting request fails while the peer still holds the connection.
    expectFailure<TransportError>(request, [&](const TransportError& e) {
      EXPECT_FALSE(dropped.load());
      EXPECT_EQ(e.outcome(), Outcome::mayHaveRun);
      EXPECT_EQ(e.message(), "The session ended.");
      const auto* end = errorAs<TransportError>(e.underlying());
      ASSERT_TRUE(end);
      const auto* why = errorAs<TransportError>(end->underlying());
      ASSERT_TRUE(why);
      EXPECT_EQ(why->message(), c.words);
      const auto* boost = errorAs<boost::system::system_error>(why->underlying());
      ASSERT_TRUE(boost);
      EXPECT_EQ(boost->code(), c.code);
    });
    EXPECT_TRUE(session->isEnded());
    const auto* end = errorAs<TransportError>(runTask(endOf(session)));
    ASSERT_TRUE(end);
    EXPECT_EQ(end->message(), "The session ended.");
    // The close limit cuts the connection the peer keeps open.
    EXPECT_TRUE(eventually([&] { return dropped.load(); }));
  }
}

TEST(WebSocketSession, AServerThatDoesNotReadIsReadNoFurther) {
  constexpr std::size_t nameSize = 32u << 10;
  // Three times what may wait to be written, beyond what the sockets and
  // the TLS layers can hold.
  constexpr int calls = 3 * maxUnsentBytes / nameSize;
  TlsPeer peer;
  auto sent = std::make_shared<std::atomic<int>>(0);
  peer.webSocket("connect", [sent](WebSocketPeer& ws) {
    ws.sendText(frames::hello());
    for (int i = 1; i <= calls && ws.sendText(callNaming(i, nameSize)); ++i) ++*sent;
    ws.stall();
  });
  SessionPtr session = runTask(openSession(networkCredential(peer)));
  const std::shared_ptr<FrameTransport>& transport = session->transport();
  ASSERT_TRUE(eventually([&] { return transport->isHoldingBack(); }, 30s));
  EXPECT_LE(transport->unsentBytes(), maxUnsentBytes + (live::maxServedCalls + 1) * (nameSize + 128));
  EXPECT_LT(sent->load(), calls);
  EXPECT_FALSE(session->isEnded());
  // The closing handshake cannot go out behind what the server leaves
  // unread: the connection is cut within the closing limit, and the
  // session ends.
  session->close();
  const auto* e = errorAs<TransportError>(runTask(endOf(session)));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->message(), "The session ended.");
}

TEST(WebSocketSession, AtMostSoManyOfTheServersCallsRunAndTheHeartbeatWaitsForThem) {
  // A ping every 1 s, 0.75 s for its pong.
  timing::ScopedScale fast(0.05);
  Gate gate;
  ClientSession::Handler handler;
  handler.service = passingThrough(gate);
  const std::size_t calls = live::maxServedCalls + 1;
  // Declared before the peer, whose handler uses them until the peer stops.
  std::mutex mutex;
  WebSocketPeer* live = nullptr;
  std::vector<std::string> answers;
  TlsPeer peer;
  peer.webSocket("connect", [&](WebSocketPeer& ws) {
    {
      std::lock_guard lock(mutex);
      live = &ws;
    }
    ws.sendText(frames::hello());
    for (std::size_t i = 1; i <= calls; ++i) ws.sendText(callNaming(static_cast<std::int64_t>(i), 1));
    while (auto message = ws.receive()) {
      std::lock_guard lock(mutex);
      answers.push_back(std::move(*message));
    }
    std::lock_guard lock(mutex);
    live = nullptr;
  });
  auto pings = [&] {
    std::lock_guard lock(mutex);
    return live ? live->pingsAnswered() : -1;
  };
  SessionPtr session = runTask(openSession(networkCredential(peer), handler));
  ASSERT_TRUE(eventually([&] { return gate.arrived() == live::maxServedCalls; }));
  // The last call waits unread, and the pongs behind it too: while it
  // waits, a pong that cannot be read does not end the session.
  int before = pings();
  ASSERT_TRUE(eventually([&] { return pings() >= before + 3; }, 30s));
  EXPECT_FALSE(session->isEnded());
  EXPECT_EQ(gate.arrived(), live::maxServedCalls);
  gate.open();
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(mutex);
    return answers.size() == calls;
  }));
  EXPECT_EQ(gate.peak(), live::maxServedCalls);
  std::set<std::int64_t> ids;
  {
    std::lock_guard lock(mutex);
    for (const auto& a : answers) ids.insert(json::parse(a).at("call_id").as_int64());
  }
  EXPECT_EQ(ids.size(), calls);
  // The heartbeat goes on as before once reading does.
  before = pings();
  ASSERT_TRUE(eventually([&] { return pings() >= before + 2; }, 30s));
  EXPECT_FALSE(session->isEnded());
  session->close();
  runTask(endOf(session));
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
