// A consumer's queue on its own: the merging rules, a flood, waiting,
// cancellation, failure, and a hub whose session cannot be opened.

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "Hub/HubSupport.hpp"

namespace quorvane::testing {
namespace {

// Tests the consumer's queue and the hub without a server. The merging rules run through
// mergeEvent on a plain deque; floods, waiting, cancelling and failing run through a Listener,
// which takes events by deliver and gives them out by next. Hub tests use an opener that throws,
// so they cover registration and failure only. Queues are compared as describeAll text. Where a
// test needs a suspended consumer, it spawns the task and polls isWaiting before it goes on, since
// otherwise the next step could run first.
ClientEvent connectedTo(const char* server) { return ClientEvent::connected(helloFrom(server)); }
ClientEvent changedOf(std::int64_t first, std::size_t count) { return ClientEvent::changed(invalidations(first, count)); }
// Takes the ids as listed, so order and duplicates can be chosen. The braces select it:
// changedOf({5, 1}) holds ids 5 and 1, while changedOf(5, 1) holds the single id 5.
ClientEvent changedOf(std::vector<std::int64_t> ids) {
  std::vector<Invalidation> list;
  for (auto id : ids) list.push_back(documents(id));
  return ClientEvent::changed(std::move(list));
}

// `before` is the starting queue, oldest event first, and `after` is the describeAll text expected
// once `event` has been merged in.
struct MergeRow {
  const char* name;
  std::vector<ClientEvent> before;
  ClientEvent event;
  std::string after;
};

// The limit of 256 applies to joins alone: 200 + 56 stays a changed event, 200 + 57 becomes
// resync, yet a single event of 300 is kept whole. Resync stands for any change, so a changed
// event right behind it adds nothing and is dropped.
TEST(ListenerQueue, MergesEachEventAsTheRulesSay) {
  const MergeRow rows[] = {
      {"connected into an empty queue", {}, connectedTo("A"), "connected(A)"},
      {"changed into an empty queue", {}, changedOf(1, 3), "changed[1..3]"},
      {"a single changed is queued whole, however long", {}, changedOf(1, 300), "changed[1..300]"},
      {"resync into an empty queue", {}, ClientEvent::resync(), "resync"},
      {"changed behind connected is appended", {connectedTo("A")}, changedOf(1, 1), "connected(A) changed[1]"},
      {"the newest connected replaces the old one, wherever it stands",
       {connectedTo("A"), changedOf(1, 1)},
       connectedTo("B"),
       "changed[1] connected(B)"},
      {"changed joins changed, old ones first, duplicates kept",
       {changedOf({5, 1})},
       changedOf({1, 2}),
       "changed[5,1,1..2]"},
      {"a join of 256 stays changed", {changedOf(1, 200)}, changedOf(201, 56), "changed[1..256]"},
      {"a join of 257 becomes resync", {changedOf(1, 200)}, changedOf(201, 57), "resync"},
      {"a join past the limit turns only the last event into resync",
       {changedOf(1, 2), connectedTo("A"), changedOf(3, 256)},
       changedOf(300, 1),
       "changed[1..2] connected(A) resync"},
      {"changed behind resync is dropped", {ClientEvent::resync()}, changedOf(1, 4), "resync"},
      {"changed behind connected stays apart from an earlier changed",
       {changedOf(1, 1), connectedTo("A")},
       changedOf(2, 1),
       "changed[1] connected(A) changed[2]"},
      // Sessions that come and go: the old connected's removal joins what it
      // kept apart, by the same rules.
      {"a new connected joins the two changed events the old one kept apart",
       {changedOf(1, 1), connectedTo("A"), changedOf(2, 1)},
       connectedTo("B"),
       "changed[1..2] connected(B)"},
      {"joined across a connected up to 256",
       {changedOf(1, 200), connectedTo("A"), changedOf(201, 56)},
       connectedTo("B"),
       "changed[1..256] connected(B)"},
      {"joined across a connected past 256 becomes resync",
       {changedOf(1, 200), connectedTo("A"), changedOf(201, 57)},
       connectedTo("B"),
       "resync connected(B)"},
      {"two long changed events across a connected become resync",
       {changedOf(1, 1000), connectedTo("A"), changedOf(2001, 1000)},
       connectedTo("B"),
       "resync connected(B)"},
      {"a changed that the old connected kept behind a resync is dropped",
       {ClientEvent::resync(), connectedTo("A"), changedOf(1, 3)},
       connectedTo("B"),
       "resync connected(B)"},
      {"a resync behind the old connected stays, before the new one",
       {connectedTo("A"), ClientEvent::resync()},
       connectedTo("B"),
       "resync connected(B)"},
      {"a changed joins the changed behind connected",
       {ClientEvent::resync(), connectedTo("A"), changedOf(1, 3)},
       changedOf(4, 1),
       "resync connected(A) changed[1..4]"},
      {"resync removes queued changed and resync, keeps connected",
       {connectedTo("A"), changedOf(1, 1), ClientEvent::resync()},
       ClientEvent::resync(),
       "connected(A) resync"},
      {"resync removes changed on both sides of connected",
       {changedOf(1, 1), connectedTo("A"), changedOf(2, 1)},
       ClientEvent::resync(),
       "connected(A) resync"},
      {"connected after resync keeps the resync", {ClientEvent::resync()}, connectedTo("A"), "resync connected(A)"},
  };
  for (const MergeRow& row : rows) {
    // The starting events are copied in directly, not merged one by one, so a row begins from
    // exactly the queue it names.
    std::deque<ClientEvent> queue(row.before.begin(), row.before.end());
    mergeEvent(queue, row.event);
    EXPECT_EQ(describeAll(queue), row.after) << row.name;
  }
}

// A consumer that never reads while sessions open, send one change and end,
// again and again: what it holds stays a connected with at most one event on
// each side, whether the changes are short (joined) or long (one resync).
TEST(ListenerQueue, SessionsThatComeAndGoLeaveAtMostOneEventOnEachSideOfConnected) {
  struct Row {
    const char* name;
    std::size_t perSession;
    std::string after;  // after 1,000 sessions
  };
  // With one id a session, the changed event before connected grows by one each time: session S256
  // leaves 0..255 there, and S257 would make it 257 ids, so it becomes resync. With 300 ids, the
  // first join already gives 600. The last session's list stays whole behind its connected, from
  // 999 * 300 = 299700.
  const Row rows[] = {
      {"one invalidation a session", 1, "resync connected(S999) changed[999]"},
      {"a session's list longer than a join may be", 300, "resync connected(S999) changed[299700..299999]"},
  };
  for (const Row& row : rows) {
    Listener listener;
    for (int n = 0; n < 1000; ++n) {
      listener.deliver(ClientEvent::connected(helloFrom(std::string("S").append(std::to_string(n)))));
      listener.deliver(changedOf(static_cast<std::int64_t>(n * row.perSession), row.perSession));
      // Checked after each session, so a queue that grows and later shrinks again would still
      // fail.
      ASSERT_LE(listener.queued(), 3u) << row.name << ", session " << n + 1;
    }
    EXPECT_EQ(describeAll(listener.snapshot()), row.after) << row.name;
  }
}

// Ids 0 to 255 join into one changed event, the id 256 turns it into resync, and the remaining
// 99,743 deliveries are dropped behind that.
TEST(ListenerQueue, AFloodIntoAConsumerThatDoesNotReadLeavesOneEvent) {
  Listener listener;
  for (int i = 0; i < 100000; ++i) listener.deliver(changedOf(i, 1));
  EXPECT_EQ(listener.queued(), 1u);
  EXPECT_EQ(describeAll(listener.snapshot()), "resync");
}

// Holds the listener by value, so it stays alive for as long as the coroutine is suspended in
// next.
awaitable<std::optional<ClientEvent>> nextOfListener(std::shared_ptr<Listener> listener) {
  auto waiting = listener->next();
  std::optional<ClientEvent> event = co_await std::move(waiting);
  co_return event;
}

TEST(ListenerQueue, AWaitingConsumerIsWokenByTheNextDelivery) {
  auto listener = std::make_shared<Listener>();
  auto task = spawnTask(nextOfListener(listener));
  ASSERT_TRUE(eventually([&] { return listener->isWaiting(); }));
  listener->deliver(changedOf(7, 1));
  // The wait has a limit, so a lost wake-up is reported here before get could block on it.
  ASSERT_EQ(task.result().wait_for(10s), std::future_status::ready);
  auto event = task.get();
  ASSERT_TRUE(event);
  EXPECT_EQ(describe(*event), "changed[7]");
  // The waiter took the event; no copy of it is left in the queue.
  EXPECT_EQ(listener->queued(), 0u);
}

TEST(ListenerQueue, ASecondWaiterFailsAtOnceAndTheFirstStillGetsItsEvent) {
  auto listener = std::make_shared<Listener>();
  auto first = spawnTask(nextOfListener(listener));
  // The first task must be waiting before the second starts, or either of them could be the one
  // that fails.
  ASSERT_TRUE(eventually([&] { return listener->isWaiting(); }));
  auto second = spawnTask(nextOfListener(listener));
  ASSERT_EQ(second.result().wait_for(10s), std::future_status::ready);
  EXPECT_THROW(second.get(), ConcurrentWaitError);

  listener->deliver(ClientEvent::resync());
  ASSERT_EQ(first.result().wait_for(10s), std::future_status::ready);
  auto event = first.get();
  ASSERT_TRUE(event);
  EXPECT_EQ(describe(*event), "resync");

  // Once the first has its answer the listener serves a next caller again.
  listener->deliver(changedOf(1, 1));
  auto third = spawnTask(nextOfListener(listener));
  ASSERT_EQ(third.result().wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(third.get());
}

// Cancelling ends the wait with an empty optional instead of an exception, and frees the waiting
// place. Were the place still taken, the later delivery could go to a consumer that is gone.
TEST(ListenerQueue, ACancelledWaiterGetsNoEventAndNoError) {
  auto listener = std::make_shared<Listener>();
  auto task = spawnTask(nextOfListener(listener));
  ASSERT_TRUE(eventually([&] { return listener->isWaiting(); }));
  task.cancel();
  ASSERT_EQ(task.result().wait_for(10s), std::future_status::ready);
  EXPECT_FALSE(task.get());
  EXPECT_FALSE(listener->isWaiting());
  // The event that comes later stays queued for the next caller.
  listener->deliver(changedOf(1, 1));
  EXPECT_EQ(listener->queued(), 1u);
}

// A failure does not clear the queue: both events are read first, and only then does next throw.
TEST(ListenerQueue, QueuedEventsComeBeforeTheFailureAndTheFirstFailureStays) {
  auto listener = std::make_shared<Listener>();
  listener->deliver(connectedTo("A"));
  listener->deliver(ClientEvent::resync());
  listener->fail(std::make_exception_ptr(std::runtime_error("first")));
  listener->fail(std::make_exception_ptr(std::runtime_error("second")));
  std::vector<std::string> seen;
  for (int i = 0; i < 2; ++i) {
    auto event = runTask(nextOfListener(listener));
    ASSERT_TRUE(event);
    seen.push_back(describe(*event));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"connected(A)", "resync"}));
  // The listener throws the same failure on each further call. Giving it out once and then ending
  // is what the iterator adds, as the hub test below checks.
  for (int i = 0; i < 2; ++i) {
    try {
      runTask(nextOfListener(listener));
      ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "first");
    }
  }
}

// ---- A hub whose session cannot be opened: no session is needed for it. ----

// Each opening waits until the test lets it go on (an event on `gate`),
// then throws.
struct RefusingOpener {
  // Shared and atomic, because openings still under way count here while the test reads it.
  std::shared_ptr<std::atomic<int>> attempts = std::make_shared<std::atomic<int>>(0);
  // A listener serves as the gate because it remembers: an event delivered before the opening
  // waits stays queued and lets it through at once.
  std::shared_ptr<Listener> gate = std::make_shared<Listener>();
  EventHub::Open open() const {
    auto counter = attempts;
    auto g = gate;
    // The lambda is no coroutine itself; it hands its captures to refuse as arguments, which are
    // copied into the coroutine's frame. Captures of a coroutine lambda would be lost with the
    // lambda object.
    return [counter, g](ClientSession::Handler) { return refuse(counter, g); };
  }
  static awaitable<std::shared_ptr<ClientSession>> refuse(std::shared_ptr<std::atomic<int>> counter,
                                                          std::shared_ptr<Listener> gate) {
    // Numbered before the wait, so the message tells which opening failed, not the order in which
    // they were let go.
    int attempt = ++*counter;
    auto waiting = gate->next();
    co_await std::move(waiting);
    throw TransportError(Outcome::didNotRun, "refused " + std::to_string(attempt));
  }
  // Call it once for each opening. Two calls with no opening waiting would merge into one queued
  // resync and let only one through.
  void letGo() const { gate->deliver(ClientEvent::resync()); }
};

// Both consumers register while the gate is shut, so they share one opening and both get "refused
// 1". Had the gate been open earlier, the second could have come after the failure and started a
// run of its own.
TEST(EventHubOpening, AFailedOpeningFailsEveryConsumerOnceAndALaterOneTriesAgain) {
  RefusingOpener opener;
  auto hub = EventHub::make(opener.open());
  ClientEvents events(hub);
  EXPECT_EQ(hub->runs(), 0);
  EXPECT_FALSE(hub->isRunning());

  auto first = events.makeAsyncIterator();
  auto second = events.makeAsyncIterator();
  opener.letGo();
  ASSERT_TRUE(eventually([&] { return first.listener().hasFailed() && second.listener().hasFailed(); }));
  EXPECT_EQ(hub->runs(), 1);
  EXPECT_EQ(*opener.attempts, 1);
  EXPECT_FALSE(hub->isRunning());

  for (auto* it : {&first, &second}) {
    try {
      runTask(pull(*it));
      ADD_FAILURE() << "no failure";
    } catch (const TransportError& e) {
      EXPECT_EQ(e.message(), "refused 1");
      EXPECT_EQ(e.outcome(), Outcome::didNotRun);
    }
    // The error is seen once; then the iterator is over.
    EXPECT_FALSE(runTask(pull(*it)));
  }

  // Registering after the failed run has ended starts another opening, which waits at the same
  // gate and so needs its own letGo.
  auto third = events.makeAsyncIterator();
  opener.letGo();
  ASSERT_TRUE(eventually([&] { return third.listener().hasFailed(); }));
  EXPECT_EQ(hub->runs(), 2);
  EXPECT_EQ(*opener.attempts, 2);
  EXPECT_THROW(runTask(pull(third)), TransportError);
}

TEST(EventHubOpening, ReleasingEveryIteratorUnregistersItsListener) {
  RefusingOpener opener;
  auto hub = EventHub::make(opener.open());
  ClientEvents events(hub);
  {
    auto a = events.makeAsyncIterator();
    // Moving hands the registration over. The emptied iterator is still in scope when the
    // listeners are counted, so the count of 2 shows that it is not counted twice.
    auto moved = std::move(a);
    auto b = events.makeAsyncIterator();
    EXPECT_EQ(hub->listenerCount(), 2u);
  }
  EXPECT_EQ(hub->listenerCount(), 0u);
  // The gate is not opened here, so the opening can only end by being given up when the last
  // listener leaves. That may take a moment, unlike the listener count, which must be 0 at once.
  EXPECT_TRUE(eventually([&] { return !hub->isRunning(); }));
}

}  // namespace
}  // namespace quorvane::testing
