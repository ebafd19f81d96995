// The hub over a real live session: a client on a local-socket peer that
// speaks frames, driven by the test from the server's side.

#include <gtest/gtest.h>

#include "Client/ClientSupport.hpp"
#include "Hub/HubSupport.hpp"
#include "QuorvaneKit/Transport/detail/SocketConnection.hpp"
#include "QuorvaneKit/Live/ClientSession.hpp"

namespace quorvane::testing {
namespace {

constexpr std::string_view resetFrame = R"({"type":"reset"})";

std::string invalidateDocuments(std::initializer_list<std::int64_t> ids) {
  std::string keys;
  for (auto id : ids) {
    if (!keys.empty()) keys += ",";
    keys += R"({"kind":"documents","id":)" + std::to_string(id) + "}";
  }
  return R"({"type":"invalidate","keys":[)" + keys + "]}";
}

// A server that answers "subscribe" (or refuses it) and leaves the rest to
// the test.
struct SessionServer {
  TestPeer peer;
  std::atomic<bool> refuseSubscribe{false};
  SessionServer() {
    peer.useFrames();
    peer.onFrame([this](const boost::json::object& frame) -> std::vector<std::string> {
      if (frame.contains("type") && frame.at("type") == "subscribe") {
        if (refuseSubscribe) return {frames::refusal(frames::idOf(frame), "forbidden", "No invalidations for you.")};
        return {frames::ok(frames::idOf(frame), "subscribe")};
      }
      return {};
    });
  }
};

awaitable<std::optional<ClientEvent>> pull(ClientEvents::AsyncIterator& it) {
  auto waiting = it.next();
  std::optional<ClientEvent> event = co_await std::move(waiting);
  co_return event;
}

std::string nextDescribed(ClientEvents::AsyncIterator& it) {
  auto event = runTask(pull(it));
  return event ? describe(*event) : "none";
}

TEST(HubSession, AConsumerGetsConnectedThenResyncThenWhatTheServerSends) {
  SessionServer server;
  auto client = clientFor(server.peer);
  ClientEvents events = client->events();
  // events() opens and registers nothing.
  EXPECT_EQ(client->hub()->runs(), 0);
  EXPECT_EQ(server.peer.sessionsAccepted(), 0);

  auto it = events.makeAsyncIterator();
  auto first = runTask(pull(it));
  ASSERT_TRUE(first);
  ASSERT_EQ(first->kind(), ClientEvent::Case::connected);
  EXPECT_EQ(first->hello()->server, "quorvaned");
  EXPECT_EQ(first->hello()->clientName, "Tests");
  EXPECT_EQ(nextDescribed(it), "resync");

  auto link = server.peer.session();
  ASSERT_TRUE(link);
  // The hub's session asks for invalidations once, with the first id.
  auto subscribe = boost::json::parse(link->frames().at(0)).as_object();
  EXPECT_EQ(subscribe.at("type"), "subscribe");
  EXPECT_EQ(frames::idOf(subscribe), 1);

  link->send(invalidateDocuments({3, 4}));
  EXPECT_EQ(nextDescribed(it), "changed[3..4]");
  link->send(resetFrame);
  EXPECT_EQ(nextDescribed(it), "resync");
  EXPECT_EQ(server.peer.sessionsAccepted(), 1);
}

TEST(HubSession, ALateConsumerIsReplayedConnectedAndResyncButNoEarlierChange) {
  SessionServer server;
  auto client = clientFor(server.peer);
  auto early = client->events().makeAsyncIterator();
  EXPECT_EQ(nextDescribed(early), "connected(quorvaned)");
  EXPECT_EQ(nextDescribed(early), "resync");
  auto link = server.peer.session();
  ASSERT_TRUE(link);
  link->send(invalidateDocuments({1}));
  ASSERT_TRUE(eventually([&] { return early.listener().queued() == 1; }));

  auto late = client->events().makeAsyncIterator();
  EXPECT_EQ(describeAll(late.listener().snapshot()), "connected(quorvaned) resync");
  link->send(invalidateDocuments({2}));
  ASSERT_TRUE(eventually([&] { return describeAll(early.listener().snapshot()) == "changed[1..2]"; }));
  // Behind the late one's resync the change was dropped.
  EXPECT_EQ(describeAll(late.listener().snapshot()), "connected(quorvaned) resync");
  EXPECT_EQ(nextDescribed(late), "connected(quorvaned)");
  EXPECT_EQ(nextDescribed(late), "resync");
  link->send(invalidateDocuments({5}));
  EXPECT_EQ(nextDescribed(late), "changed[5]");
  // Delivery to the other listener may still be under way.
  ASSERT_TRUE(eventually([&] { return describeAll(early.listener().snapshot()) == "changed[1..2,5]"; }));
  EXPECT_EQ(nextDescribed(early), "changed[1..2,5]");
  // One session serves both.
  EXPECT_EQ(server.peer.sessionsAccepted(), 1);
  EXPECT_EQ(client->hub()->runs(), 1);
}

TEST(HubSession, WhenTheServerClosesQueuedEventsComeFirstThenTheErrorOnceAndANewConsumerReconnects) {
  SessionServer server;
  auto client = clientFor(server.peer);
  auto it = client->events().makeAsyncIterator();
  auto link = server.peer.session();
  ASSERT_TRUE(link);
  ASSERT_TRUE(eventually([&] { return it.listener().queued() == 2; }));
  link->close();
  ASSERT_TRUE(eventually([&] { return it.listener().hasFailed(); }));
  EXPECT_FALSE(client->hub()->isRunning());

  EXPECT_EQ(nextDescribed(it), "connected(quorvaned)");
  EXPECT_EQ(nextDescribed(it), "resync");
  try {
    runTask(pull(it));
    ADD_FAILURE() << "no error";
  } catch (const TransportError& e) {
    EXPECT_EQ(e.message(), "The session ended.");
    EXPECT_EQ(e.outcome(), Outcome::mayHaveRun);
  }
  EXPECT_EQ(nextDescribed(it), "none");

  // Nothing reconnects by itself; a new consumer opens a new session.
  EXPECT_EQ(server.peer.sessionsAccepted(), 1);
  auto again = client->events().makeAsyncIterator();
  EXPECT_EQ(nextDescribed(again), "connected(quorvaned)");
  EXPECT_EQ(nextDescribed(again), "resync");
  EXPECT_EQ(server.peer.sessionsAccepted(), 2);
  EXPECT_EQ(client->hub()->runs(), 2);
  auto second = server.peer.session();
  ASSERT_TRUE(second);
  second->send(invalidateDocuments({8}));
  EXPECT_EQ(nextDescribed(again), "changed[8]");
  // The failed iterator stays over.
  EXPECT_EQ(nextDescribed(it), "none");
}

TEST(HubSession, AnEvictionReachesEveryConsumerAsEvicted) {
  SessionServer server;
  auto client = clientFor(server.peer);
  auto a = client->events().makeAsyncIterator();
  auto b = client->events().makeAsyncIterator();
  auto link = server.peer.session();
  ASSERT_TRUE(link);
  ASSERT_TRUE(eventually([&] { return a.listener().queued() == 2 && b.listener().queued() == 2; }));
  link->send(R"({"type":"evicted","reason":"replaced"})");
  link->close();
  for (auto* it : {&a, &b}) {
    ASSERT_TRUE(eventually([&] { return it->listener().hasFailed(); }));
    EXPECT_EQ(nextDescribed(*it), "connected(quorvaned)");
    EXPECT_EQ(nextDescribed(*it), "resync");
    try {
      runTask(pull(*it));
      ADD_FAILURE() << "no error";
    } catch (const Evicted& e) {
      EXPECT_EQ(e.message(), "Another session took this one’s place.");
    }
  }
}

TEST(HubSession, ARefusedSubscriptionClosesTheSessionAndFailsTheConsumer) {
  SessionServer server;
  server.refuseSubscribe = true;
  auto client = clientFor(server.peer);
  auto it = client->events().makeAsyncIterator();
  auto link = server.peer.session();
  ASSERT_TRUE(link);
  EXPECT_TRUE(link->waitForClientClose());
  EXPECT_EQ(nextDescribed(it), "connected(quorvaned)");
  try {
    runTask(pull(it));
    ADD_FAILURE() << "no error";
  } catch (const ServerError& e) {
    EXPECT_EQ(e.message(), "No invalidations for you.");
  }
  EXPECT_FALSE(client->hub()->isRunning());
}

TEST(HubSession, TheLastConsumerLeavingClosesTheSessionAndFailsNobody) {
  SessionServer server;
  auto client = clientFor(server.peer);
  std::shared_ptr<FrameLink> link;
  {
    auto a = client->events().makeAsyncIterator();
    {
      auto b = client->events().makeAsyncIterator();
      link = server.peer.session();
      ASSERT_TRUE(link);
      ASSERT_TRUE(eventually([&] { return b.listener().queued() == 2; }));
    }
    // One consumer left: the session stays and still delivers.
    EXPECT_FALSE(link->clientClosed());
    EXPECT_EQ(nextDescribed(a), "connected(quorvaned)");
    EXPECT_EQ(nextDescribed(a), "resync");
    link->send(invalidateDocuments({1}));
    EXPECT_EQ(nextDescribed(a), "changed[1]");
  }
  EXPECT_TRUE(link->waitForClientClose());
  EXPECT_FALSE(client->hub()->isRunning());

  // A consumer that comes afterwards gets a session of its own, not the
  // old one's end.
  auto c = client->events().makeAsyncIterator();
  EXPECT_EQ(nextDescribed(c), "connected(quorvaned)");
  EXPECT_EQ(nextDescribed(c), "resync");
  EXPECT_FALSE(c.listener().hasFailed());
  EXPECT_EQ(client->hub()->runs(), 2);
}

TEST(HubSession, ACancelledConsumerGetsNothingAndCanWaitAgain) {
  SessionServer server;
  auto client = clientFor(server.peer);
  auto it = client->events().makeAsyncIterator();
  EXPECT_EQ(nextDescribed(it), "connected(quorvaned)");
  EXPECT_EQ(nextDescribed(it), "resync");
  auto waiting = spawnTask(it.next());
  ASSERT_TRUE(eventually([&] { return it.listener().isWaiting(); }));
  waiting.cancel();
  ASSERT_EQ(waiting.result().wait_for(10s), std::future_status::ready);
  EXPECT_FALSE(waiting.get());
  auto link = server.peer.session();
  ASSERT_TRUE(link);
  link->send(invalidateDocuments({2}));
  EXPECT_EQ(nextDescribed(it), "changed[2]");
}

TEST(HubSession, ASecondConcurrentNextOnOneIteratorFailsAtOnce) {
  SessionServer server;
  auto client = clientFor(server.peer);
  auto it = client->events().makeAsyncIterator();
  EXPECT_EQ(nextDescribed(it), "connected(quorvaned)");
  EXPECT_EQ(nextDescribed(it), "resync");
  auto first = spawnTask(it.next());
  ASSERT_TRUE(eventually([&] { return it.listener().isWaiting(); }));
  auto second = spawnTask(it.next());
  ASSERT_EQ(second.result().wait_for(10s), std::future_status::ready);
  EXPECT_THROW(second.get(), ConcurrentWaitError);
  auto link = server.peer.session();
  ASSERT_TRUE(link);
  link->send(invalidateDocuments({6}));
  ASSERT_EQ(first.result().wait_for(10s), std::future_status::ready);
  auto event = first.get();
  ASSERT_TRUE(event);
  EXPECT_EQ(describe(*event), "changed[6]");
  // The failed second call did not end the iterator.
  link->send(invalidateDocuments({7}));
  EXPECT_EQ(nextDescribed(it), "changed[7]");
}

TEST(HubSession, AFloodOfInvalidationsLeavesAConsumerThatDoesNotReadOneEvent) {
  SessionServer server;
  auto client = clientFor(server.peer);
  auto it = client->events().makeAsyncIterator();
  EXPECT_EQ(nextDescribed(it), "connected(quorvaned)");
  EXPECT_EQ(nextDescribed(it), "resync");
  auto link = server.peer.session();
  ASSERT_TRUE(link);
  std::string keys;
  for (int i = 0; i < 100; ++i) keys += std::string(i ? "," : "") + R"({"kind":"documents","id":)" + std::to_string(i) + "}";
  const std::string frame = R"({"type":"invalidate","keys":[)" + keys + "]}";
  for (int i = 0; i < 1000; ++i) link->send(frame);  // 100,000 invalidations
  // Frames are handled in order, so once the close has ended the session
  // every invalidation has been delivered.
  link->close();
  ASSERT_TRUE(eventually([&] { return it.listener().hasFailed(); }));
  EXPECT_EQ(describeAll(it.listener().snapshot()), "resync");
}

TEST(HubSession, AClientOnATransportOpensItsSessionOnANewCarrierFromConnect) {
  SessionServer server;
  SocketIdentity identity{server.peer.path(), {{"key", "k"}, {"name", "Tests"}}, 5};
  auto connection = runTask(SocketConnection::open(identity, SocketUse::session));
  auto connects = std::make_shared<std::atomic<int>>(0);
  Transport transport;
  transport.connect = [connection, connects]() -> std::shared_ptr<FrameTransport> {
    ++*connects;
    return LocalSocketTransport::make(connection);
  };
  transport.request = [](const RequestMessage&) -> awaitable<ReplyMessage> {
    throw TransportError(Outcome::didNotRun, "no calls here");
    co_return ReplyMessage{};
  };
  auto client = QuorvaneClient::make(std::move(transport), 10s);
  EXPECT_EQ(*connects, 0);
  auto it = client->events().makeAsyncIterator();
  EXPECT_EQ(nextDescribed(it), "connected(quorvaned)");
  EXPECT_EQ(nextDescribed(it), "resync");
  EXPECT_EQ(*connects, 1);
}

TEST(HubSession, AClientOnATransportWithoutConnectFailsItsConsumers) {
  Transport transport;
  auto client = QuorvaneClient::make(std::move(transport), 10s);
  auto it = client->events().makeAsyncIterator();
  try {
    runTask(pull(it));
    ADD_FAILURE() << "no error";
  } catch (const TransportError& e) {
    EXPECT_EQ(e.outcome(), Outcome::didNotRun);
    EXPECT_EQ(e.message(), "This transport can’t open a live session.");
  }
}

}  // namespace
}  // namespace quorvane::testing
