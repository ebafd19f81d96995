// The hub over a real live session: a client on a local-socket peer that
// speaks frames, driven by the test from the server's side.

#include <gtest/gtest.h>

#include "Client/ClientSupport.hpp"
#include "Hub/HubSupport.hpp"
#include "QuorvaneKit/Live/ClientSession.hpp"
#include "QuorvaneKit/Transport/Socket/LocalSocketTransport.hpp"
#include "QuorvaneKit/Transport/Socket/detail/SocketConnection.hpp"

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

std::string nextDescribed(ClientEvents::AsyncIterator& it) {
  auto event = runTask(pull(it));
  return event ? describe(*event) : "none";
}

// The next event described, or the error that came instead: "Evicted: …",
// "ServerError: …", "TransportError(mayHaveRun): …".
std::string nextOrError(ClientEvents::AsyncIterator& it) {
  try {
    return nextDescribed(it);
  } catch (const Evicted& e) {
    return "Evicted: " + e.message();
  } catch (const ServerError& e) {
    return "ServerError: " + e.message();
  } catch (const TransportError& e) {
    return std::string("TransportError(") + (e.outcome() == Outcome::mayHaveRun ? "mayHaveRun" : "didNotRun") + "): " + e.message();
  }
}

// One step of a session script, on the server's side or the consumer's.
struct Step {
  enum Kind {
    next,          // the consumer's next event (or error) is `text`
    send,          // the server sends the frame `text`
    flood,         // the server sends `count` frames `text`
    close,         // the server closes the connection
    queued,        // wait until `count` events are queued for the consumer
    failed,        // wait until the consumer's listener has failed
    clientCloses,  // wait until the client closes the connection
    cancelledWait, // a waiting next() is cancelled and gets nothing
    queue,         // the consumer's queue, described, is `text`
  } kind;
  std::string text{};
  int count = 0;
};

Step sees(std::string described) { return {Step::next, std::move(described)}; }
Step sends(std::string frame) { return {Step::send, std::move(frame)}; }

// Plays `steps` against one consumer of a client on a session server.
void play(SessionServer& server, const std::vector<Step>& steps) {
  auto client = clientFor(server.peer);
  auto it = client->events().makeAsyncIterator();
  std::shared_ptr<FrameLink> link;
  auto theLink = [&]() -> FrameLink& {
    if (!link) link = server.peer.session();
    EXPECT_TRUE(link);
    return *link;
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    SCOPED_TRACE("step " + std::to_string(i + 1));
    switch (step.kind) {
      case Step::next: EXPECT_EQ(nextOrError(it), step.text); break;
      case Step::send: theLink().send(step.text); break;
      case Step::flood:
        for (int n = 0; n < step.count; ++n) theLink().send(step.text);
        break;
      case Step::close: theLink().close(); break;
      case Step::queued: ASSERT_TRUE(eventually([&] { return it.listener().queued() == static_cast<std::size_t>(step.count); })); break;
      case Step::failed: ASSERT_TRUE(eventually([&] { return it.listener().hasFailed(); })); break;
      case Step::clientCloses: EXPECT_TRUE(theLink().waitForClientClose()); break;
      case Step::cancelledWait: {
        auto waiting = spawnTask(it.next());
        ASSERT_TRUE(eventually([&] { return it.listener().isWaiting(); }));
        waiting.cancel();
        ASSERT_EQ(waiting.result().wait_for(10s), std::future_status::ready);
        EXPECT_FALSE(waiting.get());
        break;
      }
      case Step::queue: EXPECT_EQ(describeAll(it.listener().snapshot()), step.text); break;
    }
  }
}

// 100 document invalidations in one frame.
std::string hundredInvalidations() {
  std::string keys;
  for (int i = 0; i < 100; ++i) keys += std::string(i ? "," : "") + R"({"kind":"documents","id":)" + std::to_string(i) + "}";
  return R"({"type":"invalidate","keys":[)" + keys + "]}";
}

struct Script {
  const char* name;
  bool refuseSubscribe;
  std::vector<Step> steps;
};

// What one consumer sees of one session, from its first event to its end.
TEST(HubSession, OneConsumerFollowsTheSessionAsTheServerScriptsIt) {
  const Script scripts[] = {
      {"connected, resync, then what the server sends", false,
       {sees("connected(quorvaned)"), sees("resync"), sends(invalidateDocuments({3, 4})), sees("changed[3..4]"),
        sends(std::string(resetFrame)), sees("resync")}},
      {"the server closes: queued events first, then the error once", false,
       {{Step::queued, "", 2}, {Step::close}, {Step::failed}, sees("connected(quorvaned)"), sees("resync"),
        sees("TransportError(mayHaveRun): The session ended."), sees("none")}},
      {"an eviction", false,
       {{Step::queued, "", 2}, sends(R"({"type":"evicted","reason":"replaced"})"), {Step::close}, {Step::failed},
        sees("connected(quorvaned)"), sees("resync"), sees("Evicted: Another session took this one’s place."), sees("none")}},
      {"an eviction without a reason", false,
       {{Step::queued, "", 2}, sends(R"({"type":"evicted"})"), {Step::close}, {Step::failed}, sees("connected(quorvaned)"),
        sees("resync"), sees("Evicted: The server ended the session.")}},
      {"a refused subscription closes the session", true,
       {{Step::clientCloses}, sees("connected(quorvaned)"), sees("ServerError: No invalidations for you."), sees("none")}},
      {"a cancelled consumer gets nothing and can wait again", false,
       {sees("connected(quorvaned)"), sees("resync"), {Step::cancelledWait}, sends(invalidateDocuments({2})), sees("changed[2]")}},
      {"100,000 invalidations into a consumer that does not read leave one event", false,
       {sees("connected(quorvaned)"), sees("resync"), {Step::flood, hundredInvalidations(), 1000},
        // Frames are handled in order, so once the close has ended the
        // session every invalidation has been delivered.
        {Step::close}, {Step::failed}, {Step::queue, "resync"}}},
  };
  for (const auto& script : scripts) {
    SCOPED_TRACE(script.name);
    SessionServer server;
    server.refuseSubscribe = script.refuseSubscribe;
    play(server, script.steps);
  }
}

// `count` document invalidations from `first` in one frame.
std::string invalidateRange(std::int64_t first, int count) {
  std::string keys;
  for (int i = 0; i < count; ++i)
    keys += std::string(i ? "," : "") + R"({"kind":"documents","id":)" + std::to_string(first + i) + "}";
  return R"({"type":"invalidate","keys":[)" + keys + "]}";
}

// A server that greets, sends one long invalidation before it answers the
// subscription and closes, again and again, while one consumer stays
// registered and never reads: its queue stays a connected with one event on
// each side, however many sessions come and go.
TEST(HubSession, AConsumerThatNeverReadsStaysBoundedThroughSessionsThatComeAndGo) {
  constexpr int sessions = 20;
  constexpr int keys = 2000;
  TestPeer peer;
  peer.useFrames();  // "subscribe" is never answered
  auto client = clientFor(peer);
  auto idle = client->events().makeAsyncIterator();
  for (int n = 0; n < sessions; ++n) {
    SCOPED_TRACE("session " + std::to_string(n + 1));
    // A new consumer for each session: the hub opens one only for a
    // consumer that registers after the last one ended.
    auto driver = client->events().makeAsyncIterator();
    auto link = peer.session();
    ASSERT_TRUE(link);
    ASSERT_TRUE(eventually([&] { return driver.listener().queued() == 1; }));
    link->send(invalidateRange(std::int64_t{n} * keys, keys));
    link->close();
    ASSERT_TRUE(eventually([&] { return driver.listener().hasFailed() && idle.listener().hasFailed(); }));

    auto held = idle.listener().snapshot();
    std::size_t invalidationsHeld = 0;
    for (const auto& e : held)
      if (const auto* list = e.invalidations()) invalidationsHeld += list->size();
    ASSERT_LE(held.size(), 3u);
    ASSERT_LE(invalidationsHeld, std::size_t{2} * keys);
  }
  EXPECT_EQ(client->hub()->runs(), sessions);
  const std::int64_t last = std::int64_t{sessions - 1} * keys;
  EXPECT_EQ(describeAll(idle.listener().snapshot()),
            "resync connected(quorvaned) changed[" + std::to_string(last) + ".." + std::to_string(last + keys - 1) + "]");
}

TEST(HubSession, EventsOpensNothingUntilConsumedThenOneSessionSubscribesWithTheFirstId) {
  SessionServer server;
  auto client = clientFor(server.peer);
  ClientEvents events = client->events();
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
  auto subscribe = boost::json::parse(link->frames().at(0)).as_object();
  EXPECT_EQ(subscribe.at("type"), "subscribe");
  EXPECT_EQ(frames::idOf(subscribe), 1);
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

TEST(HubSession, AfterTheServerClosesNothingReconnectsUntilANewConsumerComes) {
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
  EXPECT_EQ(nextOrError(it), "TransportError(mayHaveRun): The session ended.");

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
    EXPECT_EQ(nextOrError(*it), "Evicted: Another session took this one’s place.");
  }
}

TEST(HubSession, ARefusedSubscriptionLeavesTheHubIdle) {
  SessionServer server;
  server.refuseSubscribe = true;
  auto client = clientFor(server.peer);
  auto it = client->events().makeAsyncIterator();
  EXPECT_EQ(nextDescribed(it), "connected(quorvaned)");
  EXPECT_EQ(nextOrError(it), "ServerError: No invalidations for you.");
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

TEST(HubSession, AClientOnATransportOpensItsSessionOnANewCarrierFromConnect) {
  SessionServer server;
  SocketIdentity identity{server.peer.path(), {{"key", "k"}, {"name", "Tests"}}, 5s};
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
  EXPECT_EQ(nextOrError(it), "TransportError(didNotRun): This transport can’t open a live session.");
}

}  // namespace
}  // namespace quorvane::testing
