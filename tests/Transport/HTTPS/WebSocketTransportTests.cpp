/*
 * Runs the WebSocket transport against a local TLS peer and checks what each end sees. A test
 * scripts the server's side in a handler, opens a client that usually pins the peer's key, then
 * reads and sends through the FrameTransport interface. Results seen inside the handler come back
 * through promises, so the test body can wait for them. Failures are checked by outcome, message
 * and underlying error: those on an open connection may have run, while a wrong key or a refused
 * upgrade did not.
 */
#include <gtest/gtest.h>

#include <boost/beast/websocket/error.hpp>
#include <boost/system/system_error.hpp>

#include "QuorvaneKit/Async/detail/Timing.hpp"
#include "QuorvaneKit/Transport/FrameTransport.hpp"
#include "QuorvaneKit/Transport/HTTPS/WebSocketTransport.hpp"
#include "TLSSupport.hpp"
#include "Transport/FrameChecks.hpp"

namespace quorvane {
namespace {

using namespace testing;

// ------------------------------------------------------------------ helpers

awaitable<std::shared_ptr<WebSocketTransport>> openWebSocket(Access access) {
  // Named before it is awaited, for the reason given at sendTo.
  auto opening = WebSocketTransport::open(std::move(access));
  co_return co_await std::move(opening);
}

// A WebSocket failure in the client's words, with the WebSocket's error
// (`code`, when given) beneath.
void expectWebSocketFailure(SpawnedTask<std::string>& task, std::string_view message,
                            std::optional<boost::system::error_code> code = std::nullopt) {
  // ASSERT_TRUE returns from this lambda only, which is enough to keep a null `beneath` from being
  // dereferenced. Without a `code`, the test still requires a system_error underneath but accepts
  // whatever value it holds.
  expectFailure<TransportError>(task, [&](const TransportError& e) {
    EXPECT_EQ(e.outcome(), Outcome::mayHaveRun);
    EXPECT_EQ(e.message(), message);
    const auto* beneath = errorAs<boost::system::system_error>(e.underlying());
    ASSERT_TRUE(beneath);
    if (code) {
      EXPECT_EQ(beneath->code(), *code);
    }
  });
}

// ------------------------------------------------------------------ the WebSocket

TEST(WebSocketTransport, TheURLIsTheBaseWithConnectOverWss) {
  // Only the scheme and path change: https becomes wss, and the port stays. No TLS settings are
  // needed, because this builds a string and opens nothing.
  EXPECT_EQ(webSocketURL(Access{"https://192.0.2.1:8443", {}, std::nullopt}), "wss://192.0.2.1:8443/connect");
  // A path in the base is kept, and its trailing slash doesn't double: /base/ gives /base/connect,
  // not /base//connect.
  EXPECT_EQ(webSocketURL(Access{"https://h:1/base/", {}, std::nullopt}), "wss://h:1/base/connect");
}

TEST(WebSocketTransport, CarriesFramesBothWaysAndClosesGoingAway) {
  TlsPeer peer;
  std::promise<std::string> received;
  std::promise<std::optional<std::uint16_t>> closedWith;
  peer.webSocket("connect", [&](WebSocketPeer& ws) {
    ws.sendText(R"({"type":"hello","protocol":1})");
    ws.sendBinary(R"({"type":"invalidate","keys":[]})");
    // If the connection ends before a message comes, the promise still gets "nothing", so the test
    // fails on the comparison instead of waiting forever on the future.
    received.set_value(ws.receive().value_or("nothing"));
    // Reading on until receive() comes back empty carries the handler past the client's close, so
    // the close code is asked for only after that.
    while (ws.receive()) {
    }
    closedWith.set_value(ws.closeCode());
  });
  Access access = pinnedAccess(peer);
  access.headers["Authorization"] = "Bearer token";
  auto transport = runTask(openWebSocket(access));
  std::shared_ptr<FrameTransport> frames = transport;
  EXPECT_EQ(runTask(receiveFrom(frames)), R"({"type":"hello","protocol":1})");
  // A data message reads like a text message of the same bytes.
  EXPECT_EQ(runTask(receiveFrom(frames)), R"({"type":"invalidate","keys":[]})");
  // Null means the send finished without an error. The server's own copy is compared next, since a
  // finished send alone doesn't show what arrived.
  EXPECT_EQ(sendAndWait(*frames, R"({"id":1,"type":"subscribe"})"), nullptr);
  EXPECT_EQ(received.get_future().get(), R"({"id":1,"type":"subscribe"})");
  frames->close();
  // Blocks until the handler's loop has ended, so this also checks that close() reaches the
  // server.
  EXPECT_EQ(closedWith.get_future().get(), goingAway);

  // The upgrade is an ordinary request to the peer, so the path, the caller's header and the
  // client certificate can all be checked on it.
  auto request = peer.received().front();
  EXPECT_EQ(request.path, "connect");
  EXPECT_EQ(request.header("authorization"), "Bearer token");
  EXPECT_TRUE(request.clientCertificate);
}

TEST(WebSocketTransport, MessagesHaveASizeLimit) {
  TlsPeer peer;
  peer.webSocket("connect", [](WebSocketPeer& ws) {
    // The two sides of the boundary: exactly the limit must arrive whole, and one byte more must
    // fail the next receive.
    ws.sendText(std::string(maxWebSocketMessage, 'a'));
    ws.sendText(std::string(maxWebSocketMessage + 1, 'b'));
    while (ws.receive()) {
    }
  });
  auto transport = runTask(openWebSocket(pinnedAccess(peer)));
  std::shared_ptr<FrameTransport> frames = transport;
  EXPECT_EQ(runTask(receiveFrom(frames)).size(), maxWebSocketMessage);
  // The WebSocket fails the connection; its own error is kept beneath.
  auto tooLarge = spawnTask(receiveFrom(frames));
  expectWebSocketFailure(tooLarge, "The server sent a message too large to read.",
                         boost::beast::websocket::error::message_too_big);
}

// The server's close frame, made by hand: a code a server may send ends the
// connection as a close (1014 among them, a proxy's "bad gateway", which the
// client answers as a normal closure), any other breaks the protocol and is
// answered with 1002, never echoed. Each code also comes split after its
// first byte, in a TLS record of its own.
TEST(WebSocketTransport, TheServersCloseCodeIsOneItMaySend) {
  namespace ws = boost::beast::websocket;
  struct Case {
    const char* name;
    std::uint16_t code;
    std::string reason;
    bool accepted;
    // An accepted code is echoed, except 1014, which is answered with 1000.
    std::uint16_t answer;  // the client's close code
    std::string shown;     // the WebSocketClose's words, when accepted
  };
  // Neighbouring codes pin the edges. 4999 is the bytes 13 87 and 5000 is 13 88, so when split,
  // the first byte is the same for both and only the second can decide. 999 (03 E7) and 1000 (03
  // E8) pair up the same way.
  const Case cases[] = {
      {"normal closure", 1000, "", true, 1000, "the server closed the WebSocket with code 1000 (normal closure)"},
      {"try again later", 1013, "", true, 1013, "the server closed the WebSocket with code 1013 (try again later)"},
      {"bad gateway", 1014, "upstream down", true, 1000,
       "the server closed the WebSocket with code 1014 (bad gateway): upstream down"},
      {"an application's first", 3000, "", true, 3000, "the server closed the WebSocket with code 3000"},
      {"an application's last", 4999, "", true, 4999, "the server closed the WebSocket with code 4999"},
      {"below the registered", 999, "", false, 1002, ""},
      {"never sent in a frame", 1015, "", false, 1002, ""},
      {"reserved", 2000, "", false, 1002, ""},
      {"past the applications'", 5000, "", false, 1002, ""},
      {"far past them", 5120, "", false, 1002, ""},
      {"the largest", 65535, "why", false, 1002, ""},
  };
  // Messages of each length form before the close, so that the watch of the
  // frames follows them.
  const std::string medium(300, 'm'), large(70'000, 'l');
  // The 5 bytes of "hello" fit the frame's short length field, 300 needs the 16-bit form (above
  // 125), and 70,000 the 64-bit form (above 65,535).
  for (const auto& c : cases) {
    for (bool split : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (split ? ", split" : ""));
      // Declared before the peer, so it outlives the peer whose handler holds it by reference.
      std::promise<std::optional<std::uint16_t>> answered;
      TlsPeer peer;
      peer.webSocket("connect", [&](WebSocketPeer& peerSide) {
        peerSide.sendText("hello");
        peerSide.sendText(medium);
        peerSide.sendBinary(large);
        // 0x88 is a final frame with the close opcode. The next byte is the payload length,
        // unmasked as a server's frames must be, and the code follows high byte first. For 1014
        // with "upstream down" that is 88 0F 03 F6: 2 bytes of code plus 13 of reason make 15.
        // This one-byte length holds only up to 125.
        std::string frame = {'\x88', static_cast<char>(2 + c.reason.size()), static_cast<char>(c.code >> 8),
                             static_cast<char>(c.code & 0xff)};
        frame += c.reason;
        if (split) {
          // Three bytes are the opcode, the length and the code's high byte. The low byte and the
          // reason come in the second write.
          peerSide.sendRaw(frame.substr(0, 3));
          peerSide.sendRaw(frame.substr(3));
        } else {
          peerSide.sendRaw(frame);
        }
        while (peerSide.receive()) {
        }
        answered.set_value(peerSide.closeCode());
      });
      auto transport = runTask(openWebSocket(pinnedAccess(peer)));
      std::shared_ptr<FrameTransport> frames = transport;
      EXPECT_EQ(runTask(receiveFrom(frames)), "hello");
      EXPECT_EQ(runTask(receiveFrom(frames)), medium);
      EXPECT_EQ(runTask(receiveFrom(frames)), large);
      auto closing = spawnTask(receiveFrom(frames));
      expectFailure<TransportError>(closing, [&](const TransportError& e) {
        EXPECT_EQ(e.outcome(), Outcome::mayHaveRun);
        if (c.accepted) {
          EXPECT_EQ(e.message(), "The server closed the connection.");
          const auto* close = errorAs<WebSocketClose>(e.underlying());
          ASSERT_TRUE(close);
          EXPECT_EQ(close->code(), c.code);
          EXPECT_EQ(close->reason(), c.reason);
          EXPECT_EQ(close->what(), c.shown);
        } else {
          EXPECT_EQ(e.message(), "The server broke the WebSocket protocol.");
          const auto* beneath = errorAs<boost::system::system_error>(e.underlying());
          ASSERT_TRUE(beneath);
          EXPECT_EQ(beneath->code(), ws::error::bad_close_code);
        }
      });
      auto future = answered.get_future();
      // A bounded wait, so a client that never answers the close fails the test instead of hanging
      // it.
      ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
      EXPECT_EQ(future.get(), c.answer);
    }
  }
}

TEST(WebSocketTransport, CloseEndsAWaitingReceive) {
  TlsPeer peer;
  peer.webSocket("connect", [](WebSocketPeer& ws) {
    while (ws.receive()) {
    }
  });
  auto transport = runTask(openWebSocket(pinnedAccess(peer)));
  std::shared_ptr<FrameTransport> frames = transport;
  auto waiting = spawnTask(receiveFrom(frames));
  // Still pending after 100 ms, so it is the close() below that ends the receive, not an earlier
  // failure.
  EXPECT_EQ(waiting.result().wait_for(100ms), std::future_status::timeout);
  frames->close();
  expectWebSocketFailure(waiting, "This client closed the connection.");
}

TEST(WebSocketTransport, OpeningFailures) {
  TlsPeer peer;
  peer.webSocket("connect", [](WebSocketPeer&) {});
  {
    // Another server's key: refused in the handshake, before the upgrade.
    Access access{peer.baseURL(), {{"Authorization", "Bearer token"}}, pinning({TestKey::p256().fingerprint()})};
    auto task = spawnTask(openWebSocket(access));
    expectFailure<TransportError>(task, [](const TransportError& e) {
      EXPECT_EQ(e.outcome(), Outcome::didNotRun);
      EXPECT_EQ(e.message(), "The server isn’t the one this credential is for.");
    });
    // No request was counted, so the bearer token never reached the server.
    EXPECT_EQ(peer.requestsTotal(), 0);
  }
  {
    // A server that answers the upgrade with a refusal.
    TlsPeer plain;
    // The TLS handshake succeeds here and only the upgrade is refused. The status stays readable
    // in the underlying RefusedUpgrade.
    plain.route("connect", [](const TlsRequest&) { return TlsReply::withStatus(401, "no"); });
    auto task = spawnTask(openWebSocket(pinnedAccess(plain)));
    expectFailure<TransportError>(task, [](const TransportError& e) {
      EXPECT_EQ(e.outcome(), Outcome::didNotRun);
      EXPECT_EQ(e.message(), "The server’s answer couldn’t be understood.");
      const auto* answered = errorAs<RefusedUpgrade>(e.underlying());
      ASSERT_TRUE(answered);
      EXPECT_EQ(answered->status(), 401);
    });
  }
  {
    // A server that never answers the TLS hello: the opening ends at its
    // limit (the clock scaled so that the limit is 300 ms).
    timing::ScopedScale fast(0.3 / std::chrono::duration<double>(webSocketOpenTimeout).count());
    SilentListener silent;
    Access access = pinnedAccess(peer);
    // Only the address is replaced. The pinned key plays no part, since the listener never gets as
    // far as showing one.
    access.baseURL = "https://127.0.0.1:" + std::to_string(silent.port());
    auto started = std::chrono::steady_clock::now();
    auto task = spawnTask(openWebSocket(access));
    expectFailure<TransportError>(task, [](const TransportError& e) {
      EXPECT_EQ(e.message(), "The request timed out.");
      const auto* loading = errorAs<LoadingError>(e.underlying());
      ASSERT_TRUE(loading);
      EXPECT_EQ(loading->code(), LoadingError::Code::timedOut);
    });
    auto took = std::chrono::steady_clock::now() - started;
    // The lower bound rules out an early failure, such as a refused connection, passing for the
    // timeout.
    EXPECT_GE(took, 300ms);
    EXPECT_LT(took, 2s);
  }
  {
    // Headers never go in clear text to another machine.
    auto task = spawnTask(openWebSocket(Access{"http://192.0.2.1:80", {{"Authorization", "Bearer token"}}, std::nullopt}));
    // A CredentialError, not a TransportError as in the cases above. The message names the scheme
    // and host but leaves out the port.
    expectFailure<CredentialError>(task, [](const CredentialError& e) {
      EXPECT_EQ(e.message(), "http://192.0.2.1 isn’t safe to send a credential to.");
    });
  }
}

}  // namespace
}  // namespace quorvane
