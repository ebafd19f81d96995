// One set of checks run over every frame carrier: the local socket's, the
// WebSocket's and the mock's, each against a peer of its own kind.

#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

#include <future>
#include <memory>
#include <string>

#include "QuorvaneKit/Transport/FrameTransport.hpp"
#include "QuorvaneKit/Transport/HTTPS/WebSocketTransport.hpp"
#include "QuorvaneKit/Transport/Mock/MockTransport.hpp"
#include "QuorvaneKit/Transport/Socket/LocalSocketTransport.hpp"
#include "QuorvaneKit/Transport/Socket/detail/SocketConnection.hpp"
#include "Transport/FrameChecks.hpp"
#include "Transport/HTTPS/TLSSupport.hpp"
#include "support/ErrorChecks.hpp"
#include "support/Eventually.hpp"
#include "support/TestPeer.hpp"

namespace quorvane {
namespace {

using namespace testing;
using namespace std::chrono_literals;

// Each road gives a carrier connected to a peer that answers every frame
// with the same frame (`echoing`), or to one that sends `first` and then
// reads nothing until `goOn` (`stalling`), and says how it words a receive
// ended by close().

struct LocalSocketRoad {
  static constexpr const char* closedHere = "This client closed the connection.";
  static constexpr bool peerTakesEverything = false;

  TestPeer peer;
  std::shared_ptr<FrameLink> link;

  LocalSocketRoad() {
    peer.useFrames();
    peer.sessionHello(std::nullopt);
  }

  std::shared_ptr<FrameTransport> open() {
    auto opening = SocketConnection::open(SocketIdentity{peer.path(), {{"name", "Tests"}}, 5s}, SocketUse::session);
    auto connection = runTask(std::move(opening));
    return LocalSocketTransport::make(std::move(connection));
  }
  std::shared_ptr<FrameTransport> echoing() {
    peer.onFrame([](const boost::json::object& frame) { return std::vector<std::string>{boost::json::serialize(frame)}; });
    return open();
  }
  std::shared_ptr<FrameTransport> stalling(const std::string& first) {
    auto transport = open();
    link = peer.session();
    link->stopReading();
    link->send(first);
    return transport;
  }
  void goOn() { link->resumeReading(); }
};

struct WebSocketRoad {
  static constexpr const char* closedHere = "This client closed the connection.";
  static constexpr bool peerTakesEverything = false;

  std::promise<void> reading;
  std::shared_future<void> readingNow = reading.get_future().share();
  // Declared last: its connections end, and stop using the above, first.
  TlsPeer peer;

  std::shared_ptr<FrameTransport> open() {
    auto opening = WebSocketTransport::open(pinnedAccess(peer));
    return runTask(std::move(opening));
  }
  std::shared_ptr<FrameTransport> echoing() {
    peer.webSocket("connect", [](WebSocketPeer& ws) {
      while (auto frame = ws.receive()) ws.sendText(*frame);
    });
    return open();
  }
  std::shared_ptr<FrameTransport> stalling(const std::string& first) {
    peer.webSocket("connect", [first, go = readingNow](WebSocketPeer& ws) {
      ws.sendText(first);
      go.wait_for(30s);
      while (ws.receive()) {
      }
    });
    return open();
  }
  void goOn() { reading.set_value(); }
  ~WebSocketRoad() {
    if (readingNow.wait_for(0s) != std::future_status::ready) reading.set_value();
  }
};

struct MockRoad {
  static constexpr const char* closedHere = "The connection was closed.";
  // The mock's server takes each frame as it is sent.
  static constexpr bool peerTakesEverything = true;

  std::shared_ptr<FrameTransport> echoing() {
    return std::make_shared<MockFrames>([](const JSONValue::Object& frame) { return std::optional<JSONValue>(frame); });
  }
  std::shared_ptr<FrameTransport> stalling(const std::string& first) {
    auto frames = std::make_shared<MockFrames>([](const JSONValue::Object&) { return std::optional<JSONValue>(); });
    frames->queue(first);
    return frames;
  }
  void goOn() {}
};

template <class Road>
class FrameCarrier : public ::testing::Test {};

using Roads = ::testing::Types<LocalSocketRoad, WebSocketRoad, MockRoad>;
class RoadNames {
 public:
  template <class T>
  static std::string GetName(int) {
    if (std::is_same_v<T, LocalSocketRoad>) return "LocalSocket";
    if (std::is_same_v<T, WebSocketRoad>) return "WebSocket";
    return "Mock";
  }
};
TYPED_TEST_SUITE(FrameCarrier, Roads, RoadNames);

TYPED_TEST(FrameCarrier, FramesGoOutAndComeBackInOrder) {
  TypeParam road;
  auto carrier = road.echoing();
  constexpr int frames = 50;
  for (int i = 0; i < frames; ++i) carrier->send(R"({"n":)" + std::to_string(i) + "}", nullptr);
  EXPECT_EQ(sendAndWait(*carrier, R"({"n":"last"})"), nullptr);
  for (int i = 0; i < frames; ++i) EXPECT_EQ(runTask(receiveFrom(carrier)), R"({"n":)" + std::to_string(i) + "}");
  EXPECT_EQ(runTask(receiveFrom(carrier)), R"({"n":"last"})");
  carrier->close();
}

TYPED_TEST(FrameCarrier, CloseEndsAWaitingReceiveAndEverySendStillCompletes) {
  TypeParam road;
  auto carrier = road.echoing();
  auto waiting = spawnTask(receiveFrom(carrier));
  carrier->close();
  carrier->close();
  expectFailure<TransportError>(waiting, [](const TransportError& e) {
    EXPECT_EQ(e.outcome(), Outcome::mayHaveRun);
    EXPECT_EQ(e.message(), TypeParam::closedHere);
  });
  // A frame sent after close is answered, with or without an error.
  sendAndWait(*carrier, R"({"n":"late"})");
  auto later = spawnTask(receiveFrom(carrier));
  expectFailure<TransportError>(later, [](const TransportError& e) { EXPECT_EQ(e.message(), TypeParam::closedHere); });
}

TYPED_TEST(FrameCarrier, WhatAPeerDoesNotTakeHoldsBackReading) {
  // Three times what may wait to be written, beyond what the sockets and
  // the TLS layers can hold, in frames of 1 MiB.
  const std::string ready = R"({"type":"ready"})";
  const std::string large = R"({"pad":")" + std::string(1u << 20, 'x') + R"("})";
  const std::size_t count = 3 * maxUnsentBytes / large.size();
  struct Case {
    const char* name;
    bool peerReadsAgain;  // else the client closes
  };
  for (const Case& c : {Case{"the peer reads again", true}, Case{"the client closes", false}}) {
    SCOPED_TRACE(c.name);
    TypeParam road;
    auto carrier = road.stalling(ready);
    auto completed = std::make_shared<std::atomic<std::size_t>>(0);
    for (std::size_t i = 0; i < count; ++i) carrier->send(large, [completed](std::exception_ptr) { ++*completed; });
    auto receiving = spawnTask(receiveFrom(carrier));
    if (TypeParam::peerTakesEverything) {
      // Nothing waits: the frame the peer sent is read at once.
      EXPECT_EQ(receiving.get(), ready);
      EXPECT_EQ(carrier->unsentBytes(), 0u);
      EXPECT_FALSE(carrier->isHoldingBack());
      EXPECT_EQ(completed->load(), count);
      carrier->close();
      continue;
    }
    // The receive waits, though the peer's frame has come, with no more
    // unsent than the bound and the frame being written.
    ASSERT_TRUE(eventually([&] { return carrier->isHoldingBack(); }, 30s));
    EXPECT_GT(carrier->unsentBytes(), maxUnsentBytes);
    if (c.peerReadsAgain) {
      // Nothing was lost, and the carrier goes on.
      road.goOn();
      EXPECT_EQ(receiving.get(), ready);
      EXPECT_TRUE(eventually([&] { return completed->load() == count; }, 30s));
      EXPECT_EQ(carrier->unsentBytes(), 0u);
      EXPECT_FALSE(carrier->isHoldingBack());
    } else {
      // Nothing hangs: the receive ends, and so does every send.
      carrier->close();
      expectFailure<TransportError>(receiving, [](const TransportError& e) { EXPECT_EQ(e.outcome(), Outcome::mayHaveRun); });
      EXPECT_TRUE(eventually([&] { return completed->load() == count; }, 30s));
    }
    carrier->close();
  }
}

}  // namespace
}  // namespace quorvane
