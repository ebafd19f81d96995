#include <gtest/gtest.h>

#include <dirent.h>

#include "Client/ClientSupport.hpp"
#include "QuorvaneKit/Async/detail/Timing.hpp"
#include "QuorvaneKit/Commands/DatabaseCalls.hpp"
#include "QuorvaneKit/Transport/BulkMethods.hpp"
#include "QuorvaneKit/Errors/Messages.hpp"
#include "QuorvaneKit/Transport/Socket/detail/SocketConnection.hpp"
#include "support/Losses.hpp"

namespace quorvane {
namespace {

using namespace testing;
namespace json = boost::json;

// Holds the peer's answers until opened.
class Gate {
 public:
  void open() { promise_.set_value(); }
  void wait() const { future_.wait_for(10s); }

 private:
  std::promise<void> promise_;
  std::shared_future<void> future_{promise_.get_future().share()};
};

// The one clamp of a call's timeout: at least a millisecond, exact above
// it, never scaled, and none for one the clock cannot count to from now.
TEST(CallLimit, ClampsATimeoutOnce) {
  using std::chrono::nanoseconds;
  struct Case {
    std::string name;
    nanoseconds timeout;
    std::optional<nanoseconds> limit;
  };
  const Case cases[] = {
      {"zero", 0ns, 1ms},
      {"negative", -5s, 1ms},
      {"the most negative", nanoseconds::min(), 1ms},
      {"below a millisecond", 300us, 1ms},
      {"a millisecond and a nanosecond", 1ms + 1ns, 1ms + 1ns},
      {"a minute", 60s, 60s},
      {"a century", std::chrono::hours(24 * 36525), std::chrono::hours(24 * 36525)},
      {"the longest", nanoseconds::max(), std::nullopt},
  };
  for (double scale : {1.0, 0.01}) {
    timing::ScopedScale scaled(scale);
    for (const Case& c : cases) {
      auto limit = timing::callLimit(c.timeout);
      EXPECT_EQ(limit.has_value(), c.limit.has_value()) << c.name;
      if (limit && c.limit) { EXPECT_EQ(*limit, *c.limit) << c.name << " at scale " << scale; }
    }
  }
  // A fixed timeout that tests shrink is scaled first, then clamped.
  timing::ScopedScale fast(0.01);
  EXPECT_EQ(timing::callLimit(timing::scaled(30ms)), 1ms);
  EXPECT_EQ(timing::callLimit(timing::scaled(90s)), 900ms);
}

TEST(SocketPool, ASecondCallWaitsAndReusesTheConnection) {
  TestPeer peer;
  peer.onCall([](const PeerRequest& r) {
    PeerReply reply = PeerReply::ok(r.type(), 1);
    reply.delay = 100ms;
    return reply;
  });
  auto client = clientFor(peer, 10s, 1, 1);
  auto a = spawnTask(callMethod(client, "a"));
  auto b = spawnTask(callMethod(client, "b"));
  EXPECT_EQ(a.get(), JSONValue(1));
  EXPECT_EQ(b.get(), JSONValue(1));
  EXPECT_EQ(peer.connectionsAccepted(), 1);
  EXPECT_EQ(peer.handshakes().size(), 1u);
}

TEST(SocketPool, WaitersAreServedInOrderAndACancelledOneLeaves) {
  TestPeer peer;
  auto gate = std::make_shared<Gate>();
  peer.onCall([gate](const PeerRequest& r) {
    if (r.type() == "first") gate->wait();
    return PeerReply::ok(r.type(), json::value(r.type()));
  });
  auto client = clientFor(peer, 10s, 1, 1);
  auto& pool = *socketLanes(*client).requests();
  auto first = spawnTask(callMethod(client, "first"));
  ASSERT_TRUE(eventually([&] { return peer.requests().size() == 1; }));
  std::vector<SpawnedTask<JSONValue>> waiters;
  for (std::string name : {"a", "b", "c"}) {
    waiters.push_back(spawnTask(callMethod(client, name)));
    std::size_t n = waiters.size();
    ASSERT_TRUE(eventually([&] { return pool.counts().waiting == n; }));
  }
  waiters[1].cancel();
  ASSERT_TRUE(eventually([&] { return pool.counts().waiting == 2; }));
  expectFailure<CancellationError>(waiters[1], [](const CancellationError&) {});
  gate->open();
  EXPECT_EQ(first.get(), JSONValue("first"));
  EXPECT_EQ(waiters[0].get(), JSONValue("a"));
  EXPECT_EQ(waiters[2].get(), JSONValue("c"));
  auto seen = peer.requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1].type(), "a");
  EXPECT_EQ(seen[2].type(), "c");
  EXPECT_EQ(peer.connectionsAccepted(), 1);
}

TEST(SocketPool, ClosingFailsWaitersAndShutsTheLentConnectionWhenItsCallEnds) {
  TestPeer peer;
  auto gate = std::make_shared<Gate>();
  peer.onCall([gate](const PeerRequest& r) {
    gate->wait();
    return PeerReply::ok(r.type(), 1);
  });
  auto client = clientFor(peer, 10s, 1, 1);
  auto& pool = *socketLanes(*client).requests();
  auto busy = spawnTask(callMethod(client, "busy"));
  ASSERT_TRUE(eventually([&] { return peer.requests().size() == 1; }));
  auto w1 = spawnTask(callMethod(client, "w1"));
  auto w2 = spawnTask(callMethod(client, "w2"));
  ASSERT_TRUE(eventually([&] { return pool.counts().waiting == 2; }));
  client->close();
  for (auto* w : {&w1, &w2})
    expectFailure<TransportError>(*w, [](const TransportError& e) {
      EXPECT_EQ(e.outcome(), Outcome::didNotRun);
      EXPECT_EQ(e.message(), messages::clientClosed);
      EXPECT_FALSE(e.underlying());
    });
  gate->open();
  EXPECT_EQ(busy.get(), JSONValue(1));
  EXPECT_TRUE(eventually([&] { return peer.openConnections() == 0; }));
  EXPECT_EQ(pool.counts().open, 0);
  auto later = spawnTask(callMethod(client, "later"));
  expectFailure<TransportError>(later, [](const TransportError& e) { EXPECT_EQ(e.message(), messages::clientClosed); });
}

TEST(SocketPool, AReusedConnectionTheServerClosedIsReplacedQuietly) {
  TestPeer peer;
  auto client = clientFor(peer, 10s, 2, 1);
  runTask(callKeyed(client, "one", "k"));
  runTask(callKeyed(client, "two", "k"));
  ASSERT_EQ(socketLanes(*client).requests()->counts().idle, 1u);
  // The peer counts a call answered once it is idle again, which can be
  // just after the client has read the reply.
  ASSERT_TRUE(eventually([&] { return peer.callsAnswered() == 2; }));
  peer.closeIdleConnections();
  ASSERT_TRUE(eventually([&] { return peer.openConnections() == 0; }));
  EXPECT_EQ(runTask(callKeyed(client, "three", "k")), JSONValue());
  // The dead connection got no request to answer, and nothing was resent.
  auto seen = peer.requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[2].type(), "three");
  EXPECT_EQ(peer.connectionsAccepted(), 2);

  // Found closed before anything was written on it, the connection is
  // replaced for any call, also one that must not run twice.
  ASSERT_TRUE(eventually([&] { return peer.callsAnswered() == 3; }));
  peer.closeIdleConnections();
  ASSERT_TRUE(eventually([&] { return peer.openConnections() == 0; }));
  EXPECT_EQ(runTask(callMethod(client, "createDocumentFolder")), JSONValue());
  seen = peer.requests();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[3].type(), "createDocumentFolder");
  EXPECT_EQ(peer.connectionsAccepted(), 3);
}

TEST(SocketPool, FailuresOfAnExchange) {
  struct Case {
    std::string name;
    std::function<PeerReply()> reply;
    std::string_view message;
    std::optional<SocketFailure::Case> underlying;  // none: a decoding error
    std::string_view says = {};                      // what the underlying failure says, if given
  };
  std::string big(replyHeaderLimit + 10, 'a');
  const Case cases[] = {
      {"closed after reading", [] { return PeerReply::close(); }, messages::serverClosedConnection, SocketFailure::closedBeforeReply},
      {"closed mid reply",
       [] {
         PeerReply r = PeerReply::ok("x", "some data");
         r.closeAfterBytes = 10;
         return r;
       },
       messages::serverClosedConnection, SocketFailure::closed},
      {"line too long", [big] { return PeerReply::raw(big); }, messages::messageTooLarge, SocketFailure::tooLarge,
       "the reply's header passed the limit of 83886080 bytes (80 MiB) without its line feed"},
      {"payload too large", [] { return PeerReply::line(R"({"ok":{},"binary":{"media_type":"a","length":67108865}})"); },
       messages::messageTooLarge, SocketFailure::tooLarge,
       "the reply's header declares a payload of 67108865 bytes, more than the limit of 67108864 bytes (64 MiB)"},
      {"header not JSON", [] { return PeerReply::line("{oops"); }, messages::answerUnreadable, std::nullopt},
      {"binary without length", [] { return PeerReply::line(R"({"ok":{},"binary":{"media_type":"a"}})"); },
       messages::answerUnreadable, std::nullopt},
  };
  for (const auto& c : cases) {
    TestPeer peer;
    auto make = c.reply;
    peer.onCall([make](const PeerRequest&) { return make(); });
    // 80 MiB through a sanitized build on a loaded machine can take longer
    // than the usual 10 s: the call's deadline must not decide these cases.
    auto client = clientFor(peer, 120s);
    auto task = spawnTask(callMethod(client, "x"));
    expectFailure<TransportError>(task, [&](const TransportError& e) {
      EXPECT_EQ(e.outcome(), Outcome::mayHaveRun) << c.name;
      EXPECT_EQ(e.message(), c.message) << c.name;
      if (c.underlying) {
        const auto* f = errorAs<SocketFailure>(e.underlying());
        ASSERT_TRUE(f) << c.name;
        EXPECT_EQ(f->kase(), *c.underlying) << c.name;
        if (!c.says.empty()) {
          EXPECT_EQ(std::string_view(f->what()), c.says) << c.name;
        }
      } else {
        EXPECT_TRUE(errorAs<DecodingError>(e.underlying())) << c.name;
      }
    });
    // The failed connection is given up, never lent again.
    EXPECT_EQ(socketLanes(*client).requests()->counts().open, 0) << c.name;
    EXPECT_EQ(peer.requests().size(), 1u) << c.name;
  }
}

TEST(SocketPool, AReplyCutShortInItsPayloadFailsTheCall) {
  // The header and the payload's first bytes come in the reply's first
  // read, the rest never: on a new connection and on a kept one, whose
  // first read is the look before the request.
  TestPeer peer;
  peer.onCall([](const PeerRequest& r) {
    if (r.type() != "cut") return PeerReply::ok(r.type());
    PeerReply reply = PeerReply::raw(R"({"ok":{"type":"cut"},"binary":{"media_type":"a","length":10}})"
                                     "\nabc");
    reply.closeAfterBytes = reply.bytes.size();
    return reply;
  });
  auto client = clientFor(peer, 10s);
  for (bool kept : {false, true}) {
    if (kept) { EXPECT_EQ(runTask(callMethod(client, "first")), JSONValue()); }
    auto task = spawnTask(callMethod(client, "cut"));
    expectFailure<TransportError>(task, [&](const TransportError& e) {
      EXPECT_EQ(e.outcome(), Outcome::mayHaveRun) << kept;
      EXPECT_EQ(e.message(), messages::serverClosedConnection) << kept;
      const auto* f = errorAs<SocketFailure>(e.underlying());
      ASSERT_TRUE(f) << kept;
      EXPECT_EQ(f->kase(), SocketFailure::closed) << kept;
    });
    EXPECT_EQ(socketLanes(*client).requests()->counts().open, 0) << kept;
  }
}

TEST(SocketPool, ASubSecondTimeoutLimitsTheWait) {
  TestPeer peer;
  peer.onCall([](const PeerRequest& r) {
    PeerReply reply = PeerReply::ok(r.type());
    if (r.type() == "slow") reply.delay = 3s;
    return reply;
  });
  auto client = clientFor(peer, 300ms);
  auto started = std::chrono::steady_clock::now();
  auto task = spawnTask(callMethod(client, "slow"));
  expectFailure<TransportError>(task, [](const TransportError& e) {
    EXPECT_EQ(e.outcome(), Outcome::mayHaveRun);
    EXPECT_EQ(e.message(), messages::serverTimedOut);
  });
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2500ms);
  EXPECT_EQ(runTask(callMethod(client, "fast")), JSONValue());
  EXPECT_EQ(peer.connectionsAccepted(), 2);
}

TEST(SocketPool, ACallHasOneDeadlineHoweverItsReplyTrickles) {
  TestPeer peer;
  peer.onCall([](const PeerRequest& r) {
    PeerReply reply = PeerReply::line(R"({"ok":{"data":12345}})");
    // 22 bytes, about 0.45 s in all, or 66 bytes at 40 ms each, 2.6 s.
    reply.trickle = 20ms;
    if (r.type() == "slow") {
      reply = PeerReply::line(R"({"ok":{"type":"slow","data":"a reply that never quite ends"}})");
      reply.trickle = 40ms;
    }
    return reply;
  });
  // Within the call's timeout a trickle is not cut off...
  auto patient = clientFor(peer, 2s);
  EXPECT_EQ(runTask(callMethod(patient, "x")), JSONValue(12345));
  // ...but it cannot hold a call past it, however often a byte comes.
  auto client = clientFor(peer, 300ms);
  auto started = std::chrono::steady_clock::now();
  auto task = spawnTask(callMethod(client, "slow"));
  expectFailure<TransportError>(task, [](const TransportError& e) {
    EXPECT_EQ(e.outcome(), Outcome::mayHaveRun);
    EXPECT_EQ(e.message(), messages::serverTimedOut);
    const auto* f = errorAs<SocketFailure>(e.underlying());
    ASSERT_TRUE(f);
    EXPECT_EQ(f->kase(), SocketFailure::timedOut);
  });
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
  EXPECT_EQ(socketLanes(*client).requests()->counts().open, 0);
}

TEST(SocketPool, AConnectionOutOfStepIsNeverReused) {
  // A peer that answers one call twice: at once in the same write, or a
  // moment after the reply, once the client has read it.
  struct Case {
    std::string name;
    bool later;
  };
  for (const Case& c : {Case{"two replies at once", false}, Case{"a second reply later", true}}) {
    TestPeer peer;
    bool later = c.later;
    peer.onCall([later](const PeerRequest& r) {
      PeerReply reply = PeerReply::ok(r.type(), json::value(r.type()));
      if (r.type() == "a") {
        std::string stale = PeerReply::ok("a", "stale").bytes;
        if (later) {
          reply.later = stale;
          reply.laterDelay = 20ms;
        } else {
          reply.bytes += stale;
        }
      }
      return reply;
    });
    auto client = clientFor(peer, 10s, 1, 1);
    EXPECT_EQ(runTask(callMethod(client, "a")), JSONValue("a")) << c.name;
    ASSERT_TRUE(eventually([&] { return peer.callsAnswered() == 1; })) << c.name;
    // The stale reply answers nothing: the next call gets its own.
    EXPECT_EQ(runTask(callMethod(client, "b")), JSONValue("b")) << c.name;
    EXPECT_EQ(runTask(callMethod(client, "c")), JSONValue("c")) << c.name;
    EXPECT_EQ(peer.connectionsAccepted(), 2) << c.name;
    EXPECT_EQ(peer.requests().size(), 3u) << c.name;
  }
}

TEST(SocketPool, AKeptConnectionFoundUnusableIsNeverWrittenTo) {
  // What the server did while the connection waited in the pool, before any
  // call asked.
  struct Case {
    std::string name;
    bool strayBytes;  // else the server closes the idle connection
  };
  for (const Case& c : {Case{"closed by the server", false}, Case{"bytes nobody asked for", true}}) {
    TestPeer peer;
    peer.onCall([](const PeerRequest& r) {
      PeerReply reply = PeerReply::ok(r.type(), json::value(r.type()));
      if (r.type() == "stray") {
        reply.later = PeerReply::ok("stray", "again").bytes;
        reply.laterDelay = 20ms;
      }
      return reply;
    });
    auto client = clientFor(peer, 10s, 1, 1);
    auto& pool = *socketLanes(*client).requests();
    EXPECT_EQ(runTask(callMethod(client, c.strayBytes ? "stray" : "a")), JSONValue(c.strayBytes ? "stray" : "a")) << c.name;
    // Answered once its stray bytes are written; a close is done on return.
    ASSERT_TRUE(eventually([&] { return peer.callsAnswered() == 1; })) << c.name;
    if (!c.strayBytes) peer.closeIdleConnections();
    EXPECT_EQ(pool.counts().idle, 1u) << c.name;
    // Even a call that must not run twice takes a fresh connection: nothing
    // was written on the unusable one.
    EXPECT_EQ(runTask(callMethod(client, "createDocumentFolder")), JSONValue("createDocumentFolder")) << c.name;
    auto seen = peer.requests();
    ASSERT_EQ(seen.size(), 2u) << c.name;
    EXPECT_NE(seen[1].connection, seen[0].connection) << c.name;
    EXPECT_EQ(peer.connectionsAccepted(), 2) << c.name;
    EXPECT_EQ(pool.counts().open, 1) << c.name;
  }
}

TEST(SocketPool, AReplyLostAfterTheRequestWasWritten) {
  // A server that runs the call, then closes the reused connection without
  // answering; it answers the same method normally afterwards.
  struct Case {
    std::string name;
    std::string method;
    std::optional<std::string> key;
    bool sentAgain;  // else it fails as a call that may have run
  };
  const Case cases[] = {
      {"a creation", "createDocumentFolder", std::nullopt, false},
      {"a method that only reads", "listDocuments", std::nullopt, true},
      {"a keyed creation", "createDocumentFolder", "key-1", true},
  };
  for (const auto& c : cases) {
    TestPeer peer;
    auto runs = std::make_shared<std::atomic<int>>(0);
    std::string method = c.method;
    peer.onCall([runs, method](const PeerRequest& r) {
      if (r.type() != method) return PeerReply::ok(r.type());
      // Applied, then the reply is lost the first time.
      int n = ++*runs;
      return n == 1 ? PeerReply::close() : PeerReply::ok(r.type(), n);
    });
    auto client = clientFor(peer, 10s, 1, 1);
    runTask(callMethod(client, "listWorkspaces"));  // leaves a kept connection
    auto task = c.key ? spawnTask(callKeyed(client, c.method, *c.key)) : spawnTask(callMethod(client, c.method));
    if (c.sentAgain) {
      EXPECT_EQ(task.get(), JSONValue(2)) << c.name;
      EXPECT_EQ(runs->load(), 2) << c.name;
    } else {
      expectFailure<TransportError>(task, [&](const TransportError& e) {
        EXPECT_EQ(e.outcome(), Outcome::mayHaveRun) << c.name;
        EXPECT_EQ(e.message(), messages::serverClosedConnection) << c.name;
        const auto* f = errorAs<SocketFailure>(e.underlying());
        ASSERT_TRUE(f) << c.name;
        EXPECT_EQ(f->kase(), SocketFailure::closedBeforeReply) << c.name;
      });
      // One creation on the server, not two.
      EXPECT_EQ(runs->load(), 1) << c.name;
    }
    std::vector<PeerRequest> sent;
    for (auto& r : peer.requests())
      if (r.type() == c.method) sent.push_back(r);
    ASSERT_EQ(sent.size(), c.sentAgain ? 2u : 1u) << c.name;
    // A resend carries the same key.
    for (const auto& r : sent) EXPECT_EQ(r.header.contains("key"), c.key.has_value()) << c.name;
  }
}

// Each way of losing a reply, on a kept connection, for each kind of call,
// counted on the server: no call runs twice (a read may: that is harmless),
// and none is reported done that never ran. A local socket has no abortive
// close, so a reset after reading all comes as an end of stream; a reset
// means the server left bytes unread.
TEST(SocketPool, WhatEachLostReplyDoesToEachKindOfCall) {
  const LossRow rows[] = {
      {Loss::none, {"done", 1}, {"done", 1}, {"done", 1}, {"done", 1}, {"done", 1}},
      {Loss::runThenClose, {"mayHaveRun", 1}, {"mayHaveRun", 1}, {"done", 2}, {"done", 1}, {"done", 1}},
      {Loss::runThenReset, {"mayHaveRun", 1}, {"mayHaveRun", 1}, {"done", 2}, {"done", 1}, {"done", 1}},
      // A request of one line that meets a reset was never had whole; one
      // with a payload may have been acted on, here not.
      {Loss::neverRead, {"done", 1}, {"mayHaveRun", 0}, {"done", 1}, {"done", 1}, {"done", 1}},
      {Loss::runOnHeader, {}, {"mayHaveRun", 1}, {}, {}, {"done", 1}},
      {Loss::runThenHalfReset, {"mayHaveRun", 1}, {"mayHaveRun", 1}, {"mayHaveRun", 1}, {"done", 1}, {"done", 1}},
  };
  forEachCell(rows, [&](const CallKind& kind, const Then& then, const Loss loss, const std::string& name) {
    TestPeer peer;
    auto runs = std::make_shared<Runs>();
    peer.onHeader([runs, loss](const PeerRequest& r) -> std::optional<PeerReply> {
      if (loss != Loss::runOnHeader || !runs->firstArrival(r.header, "test")) return std::nullopt;
      runs->run(r.header);
      return PeerReply();
    });
    peer.onCall([runs, loss](const PeerRequest& r) {
      runs->run(r.header);
      PeerReply reply = PeerReply::ok(r.type(), json::value(Runs::tagOf(r.header)));
      if (!runs->firstArrival(r.header, "test")) return reply;
      switch (loss) {
        case Loss::runThenClose: return PeerReply::close();
        case Loss::runThenReset: {
          PeerReply reset;
          reset.reset = true;
          return reset;
        }
        case Loss::runThenHalfReset:
          reply.closeAfterBytes = reply.bytes.size() / 2;
          reply.reset = true;
          return reply;
        default: return reply;
      }
    });
    auto client = clientFor(peer, 10s, 1, 1);
    // Leaves a kept connection in the pool the call goes to.
    EXPECT_EQ(runTask(callOfKind(client, kind, "warm")), JSONValue("warm")) << name;
    if (loss == Loss::neverRead) peer.closeOnNextArrival();
    auto task = spawnTask(callOfKind(client, kind, "test"));
    expectRow(task, then, *runs, name);
  });
}

awaitable<JSONValue> uploadOf(std::shared_ptr<QuorvaneClient> client, bool keyed, std::string tag, std::size_t size) {
  BinaryPayload payload{"image/png", std::string(size, 'p')};
  if (keyed) {
    KeyedSender sender = client->keyed("key of " + tag);
    auto uploading = sender.upload<JSONValue>("uploadImage", JSONValue(tag), std::move(payload));
    co_return co_await std::move(uploading);
  }
  auto uploading = client->upload<JSONValue>("uploadImage", JSONValue(tag), std::move(payload));
  co_return co_await std::move(uploading);
}

// An upload small enough to be written whole before the server acts on its
// header alone, runs it and closes with its payload unread: the reset that
// follows shows only that some byte was unread, which says nothing of the
// header. It may have run, and is sent again only when keyed.
TEST(SocketPool, AnUploadRunOnItsHeaderIsSentAgainOnlyWhenKeyed) {
  for (std::size_t size : {std::size_t(16), std::size_t(100) << 10, std::size_t(160) << 10}) {
    for (bool keyed : {false, true}) {
      const std::string name = std::to_string(size) + " bytes" + (keyed ? ", keyed" : "");
      TestPeer peer;
      auto runs = std::make_shared<Runs>();
      peer.onHeader([runs](const PeerRequest& r) -> std::optional<PeerReply> {
        if (!runs->firstArrival(r.header, "test")) return std::nullopt;
        runs->run(r.header);
        return PeerReply();
      });
      peer.onCall([runs](const PeerRequest& r) {
        runs->run(r.header);
        return PeerReply::ok(r.type(), json::value(Runs::tagOf(r.header)));
      });
      auto client = clientFor(peer, 10s, 1, 1);
      // Leaves a kept connection in the transfers' pool.
      EXPECT_EQ(runTask(uploadOf(client, keyed, "warm", size)), JSONValue("warm")) << name;
      auto task = spawnTask(uploadOf(client, keyed, "test", size));
      expectRow(task, keyed ? Then{"done", 1} : Then{"mayHaveRun", 1}, *runs, name);
    }
  }
}

// One call of `method` whose "args" is `tag`; the peers below answer each
// call with its own "args" as data, so a reply shows whose it is.
awaitable<JSONValue> callTagged(std::shared_ptr<QuorvaneClient> client, std::string method, std::string tag) {
  auto calling = client->call<JSONValue>(std::move(method), JSONValue(std::move(tag)));
  co_return co_await std::move(calling);
}

PeerReply echoingArgs(const PeerRequest& r) {
  const json::value* args = r.header.if_contains("args");
  return PeerReply::ok(r.type(), args ? *args : json::value());
}

// How many requests of `method` with `tag` as "args" the peer read.
std::size_t received(const TestPeer& peer, std::string_view method, std::string_view tag) {
  std::size_t n = 0;
  for (const auto& r : peer.requests()) {
    const json::value* args = r.header.if_contains("args");
    if (r.type() == method && args && args->is_string() && args->get_string() == tag) ++n;
  }
  return n;
}

TEST(SocketPool, AStrayReplyIsNeverTakenForACallsOwn) {
  // A server out of step writes a reply nobody asked for on a kept
  // connection: some time before the next call takes it, or while that
  // call is in progress.
  struct Case {
    std::string name;
    std::optional<std::chrono::microseconds> before;  // none: during the call
  };
  const Case cases[] = {
      {"just before the call", 0us}, {"0.1 ms before", 100us}, {"1 ms before", 1ms},
      {"3 ms before", 3ms},          {"during the call", std::nullopt},
  };
  const std::string stray = PeerReply::ok("listWorkspaces", "stray").bytes;
  for (const auto& c : cases) {
    TestPeer peer;
    const bool during = !c.before;
    peer.onCall([stray, during](const PeerRequest& r) {
      PeerReply reply = echoingArgs(r);
      if (during && r.type() == "createDocumentFolder") reply.bytes = stray + reply.bytes;
      return reply;
    });
    // A watch that learns of the stray bytes in time hides the fault, so
    // each case is tried a few times.
    for (int round = 0; round < 6; ++round) {
      const std::string tag = c.name + " " + std::to_string(round);
      auto client = clientFor(peer, 10s, 1, 1);
      EXPECT_EQ(runTask(callTagged(client, "listWorkspaces", "list " + tag)), JSONValue("list " + tag)) << tag;
      ASSERT_TRUE(eventually([&] { return peer.callsAnswered() == 3 * round + 1; })) << tag;
      if (c.before) {
        ASSERT_EQ(peer.writeToIdleConnections(stray), 1) << tag;
        std::this_thread::sleep_for(*c.before);
      }
      auto creating = spawnTask(callTagged(client, "createDocumentFolder", "folder " + tag));
      if (during) {
        // Read after the request was written, the stray reply may stand for
        // its answer, but names another method: the call may have run.
        expectFailure<TransportError>(creating, [&](const TransportError& e) {
          EXPECT_EQ(e.outcome(), Outcome::mayHaveRun) << tag;
          EXPECT_EQ(e.message(), messages::replyOfAnotherCall) << tag;
          const auto* f = errorAs<SocketFailure>(e.underlying());
          ASSERT_TRUE(f) << tag;
          EXPECT_EQ(f->kase(), SocketFailure::outOfStep) << tag;
        });
      } else {
        // Found before anything was written, the connection is replaced.
        EXPECT_EQ(creating.get(), JSONValue("folder " + tag)) << tag;
      }
      EXPECT_EQ(received(peer, "createDocumentFolder", "folder " + tag), 1u) << tag;
      // The next call gets its own reply, never the creation's.
      EXPECT_EQ(runTask(callTagged(client, "listDocuments", "next " + tag)), JSONValue("next " + tag)) << tag;
      ASSERT_TRUE(eventually([&] { return peer.callsAnswered() == 3 * round + 3; })) << tag;
      // The stray bytes' connection was never lent again.
      EXPECT_EQ(peer.connectionsAccepted(), 2 * (round + 1)) << tag;
      client.reset();
      ASSERT_TRUE(eventually([&] { return peer.openConnections() == 0; })) << tag;
    }
  }
}

// A call of `method` as its caller makes it: a bulk method through its own
// typed call (a download gives its bytes, an upload "sent"), any other as a
// raw call whose data is read as any JSON.
awaitable<JSONValue> callAsMade(std::shared_ptr<QuorvaneClient> client, std::string method) {
  if (method == "getImage") {
    auto downloading = getImage(*client, 7);
    BinaryPayload got = co_await std::move(downloading);
    co_return JSONValue(got.data);
  }
  if (method == "readDatabaseExport") {
    auto downloading = readDatabaseExport(*client, "export", 0);
    BinaryPayload got = co_await std::move(downloading);
    co_return JSONValue(got.data);
  }
  if (method == "writeDatabaseImport") {
    auto uploading = writeDatabaseImport(*client, "import", 0, BinaryPayload{"application/octet-stream", "rows"});
    co_await std::move(uploading);
    co_return JSONValue("sent");
  }
  auto calling = client->call<JSONValue>(std::move(method));
  co_return co_await std::move(calling);
}

TEST(SocketPool, AReplyOfAnotherMethodFailsTheCallAndEndsTheConnection) {
  // The reply's "type" alone decides: one naming the call's method, or none
  // at all, is the call's; decoding still never reads it. An answer that
  // carries bytes names "binary" instead: the answer of a bulk call.
  struct Case {
    std::string name;
    std::string method;
    std::string header;
    std::string payload;  // written after the header line
    bool ours;
    JSONValue result = JSONValue("made");
  };
  const std::string binaryAnswer = R"({"ok":{"type":"binary"},"binary":{"media_type":"image/png","length":3}})";
  const Case cases[] = {
      {"the call's method", "createDocumentFolder", R"({"ok":{"type":"createDocumentFolder","data":"made"}})", "", true},
      {"the same method escaped", "createDocumentFolder", R"({"ok":{"type":"create\u0044ocumentFolder","data":"made"}})", "",
       true},
      {"no type", "createDocumentFolder", R"({"ok":{"data":"made"}})", "", true},
      {"a type that isn't text", "createDocumentFolder", R"({"ok":{"type":5,"data":"made"}})", "", true},
      {"another method", "createDocumentFolder", R"({"ok":{"type":"listWorkspaces","data":"made"}})", "", false},
      {"another method, after the data", "createDocumentFolder", R"({"ok":{"data":"made","type":"listWorkspaces"}})", "",
       false},
      // Nested too deep for the direct reader.
      {"another method, read through the tree", "createDocumentFolder",
       R"({"ok":{"type":"listWorkspaces","data":)" + std::string(501, '[') + std::string(501, ']') + "}}", "", false},
      {"a binary answer to a download", "getImage", binaryAnswer, "png", true, JSONValue("png")},
      {"a binary answer to an export", "readDatabaseExport", binaryAnswer, "png", true, JSONValue("png")},
      {"a binary answer, the payload declared first", "getImage",
       R"({"binary":{"media_type":"image/png","length":3},"ok":{"type":"binary"}})", "png", true, JSONValue("png")},
      {"a binary answer read through the tree", "getImage",
       R"({"ok":{"type":"binary","data":)" + std::string(501, '[') + std::string(501, ']') +
           R"(},"binary":{"media_type":"image/png","length":3}})",
       "png", true, JSONValue("png")},
      {"a binary answer to an upload", "writeDatabaseImport", binaryAnswer, "png", true, JSONValue("sent")},
      {"the download's own method", "getImage",
       R"({"ok":{"type":"getImage"},"binary":{"media_type":"image/png","length":3}})", "png", true, JSONValue("png")},
      {"a binary answer to a call that expects none", "createDocumentFolder", binaryAnswer, "png", false},
      {"\"binary\" without a payload", "getImage", R"({"ok":{"type":"binary"}})", "", false},
  };
  for (const auto& c : cases) {
    TestPeer peer;
    std::string bytes = c.header + "\n" + c.payload;
    std::string method = c.method;
    peer.onCall([bytes, method](const PeerRequest& r) {
      return r.type() == method ? PeerReply::raw(bytes) : PeerReply::ok(r.type(), "next");
    });
    auto client = clientFor(peer, 10s, 1, 1);
    auto& lanes = socketLanes(*client);
    auto& pool = bulkMethodNames.contains(c.method) ? *lanes.transfers() : *lanes.requests();
    auto task = spawnTask(callAsMade(client, c.method));
    if (c.ours) {
      EXPECT_EQ(task.get(), c.result) << c.name;
      EXPECT_EQ(pool.counts().idle, 1u) << c.name;
    } else {
      expectFailure<TransportError>(task, [&](const TransportError& e) {
        EXPECT_EQ(e.outcome(), Outcome::mayHaveRun) << c.name;
        EXPECT_EQ(e.message(), messages::replyOfAnotherCall) << c.name;
      });
      EXPECT_EQ(pool.counts().open, 0) << c.name;
    }
    // The next call of the same lanes goes on the connection when it was kept.
    EXPECT_EQ(runTask(callMethod(client, bulkMethodNames.contains(c.method) ? "uploadImage" : "listDocuments")),
              JSONValue("next"))
        << c.name;
    EXPECT_EQ(peer.connectionsAccepted(), c.ours ? 1 : 2) << c.name;
    // Not sent again: a keyed call is the client's to resend.
    EXPECT_EQ(peer.requests().size(), 2u) << c.name;
  }
}

TEST(SocketPool, AStrayReplyRacingTheNextCallNeverMakesItLookDone) {
  // The stray reply comes a moment after each reply, while the next call
  // may be taking the connection or already be under way. A creation either
  // gets its own reply, having reached the server, or fails as one that may
  // have run; it never returns another call's data.
  TestPeer peer;
  const std::string stray = PeerReply::ok("listWorkspaces", "stray").bytes;
  auto count = std::make_shared<std::atomic<int>>(0);
  peer.onCall([stray, count](const PeerRequest& r) {
    PeerReply reply = echoingArgs(r);
    if (r.type() == "listWorkspaces") {
      reply.later = stray;
      reply.laterDelay = std::chrono::microseconds((*count)++ % 4 * 100);
    }
    return reply;
  });
  auto client = clientFor(peer, 10s, 1, 1);
  for (int round = 0; round < 40; ++round) {
    const std::string tag = std::to_string(round);
    auto listing = spawnTask(callTagged(client, "listWorkspaces", "list " + tag));
    try {
      EXPECT_EQ(listing.get(), JSONValue("list " + tag)) << tag;
    } catch (const TransportError& e) {
      EXPECT_EQ(e.outcome(), Outcome::mayHaveRun) << tag;
    }
    auto creating = spawnTask(callTagged(client, "createDocumentFolder", "folder " + tag));
    try {
      EXPECT_EQ(creating.get(), JSONValue("folder " + tag)) << tag;
      EXPECT_EQ(received(peer, "createDocumentFolder", "folder " + tag), 1u) << tag;
    } catch (const TransportError& e) {
      EXPECT_EQ(e.outcome(), Outcome::mayHaveRun) << tag;
      EXPECT_LE(received(peer, "createDocumentFolder", "folder " + tag), 1u) << tag;
    }
  }
}

TEST(SocketPool, AKeptConnectionTheServerClosesUnreadCarriesNoCallDown) {
  // A server that closes each connection a moment after its reply, reading
  // nothing more. The next call may find it closed, have its write refused,
  // or be written and then met by a reset with the request unread: in no
  // case did the server take it, so it is sent again on another connection,
  // also a creation.
  for (auto delay : {0us, 30us, 100us, 300us, 1000us}) {
    TestPeer peer;
    peer.onCall([delay](const PeerRequest& r) {
      PeerReply reply = echoingArgs(r);
      reply.closeAfterDelay = delay;
      return reply;
    });
    auto client = clientFor(peer, 10s, 1, 1);
    const std::string name = std::to_string(delay.count()) + " us";
    for (int i = 0; i < 15; ++i) {
      const std::string tag = name + " " + std::to_string(i);
      auto creating = spawnTask(callTagged(client, "createDocumentFolder", tag));
      try {
        EXPECT_EQ(creating.get(), JSONValue(tag));
      } catch (const std::exception& e) {
        ADD_FAILURE() << tag << ": " << e.what();
      }
      EXPECT_EQ(received(peer, "createDocumentFolder", tag), 1u) << tag;
    }
    EXPECT_EQ(peer.requests().size(), 15u) << name;
  }
}

TEST(SocketPool, AFreshConnectionClosedWithTheRequestUnreadDidNotRun) {
  // Nothing was kept to blame: the call fails, but as one that never ran.
  TestPeer peer;
  peer.onHandshake([](const json::object&) {
    PeerReply r = PeerReply::accepted();
    r.closeOnceSent = true;
    return r;
  });
  auto client = clientFor(peer, 10s, 1, 1);
  auto task = spawnTask(callMethod(client, "createDocumentFolder"));
  expectFailure<TransportError>(task, [](const TransportError& e) {
    EXPECT_EQ(e.outcome(), Outcome::didNotRun);
    EXPECT_EQ(e.message(), messages::serverClosedConnection);
    const auto* f = errorAs<SocketFailure>(e.underlying());
    ASSERT_TRUE(f);
    EXPECT_EQ(f->kase(), SocketFailure::unread);
  });
  EXPECT_TRUE(peer.requests().empty());
  EXPECT_EQ(peer.connectionsAccepted(), 1);
}

TEST(SocketPool, IdleConnectionsExpire) {
  timing::ScopedScale fast(0.01);  // a 0.1 s reaper pause, a 0.3 s idle limit
  TestPeer peer;
  auto client = clientFor(peer);
  auto& pool = *socketLanes(*client).requests();
  runTask(callMethod(client, "x"));
  EXPECT_EQ(pool.counts().idle, 1u);
  ASSERT_TRUE(eventually([&] {
    auto c = pool.counts();
    return c.open == 0 && c.idle == 0 && !c.reaping;
  }));
  EXPECT_TRUE(eventually([&] { return peer.openConnections() == 0; }));
  runTask(callMethod(client, "y"));
  EXPECT_EQ(peer.handshakes().size(), 2u);
}

TEST(SocketPool, BulkTransfersUseTheirOwnPool) {
  TestPeer peer;
  auto gate = std::make_shared<Gate>();
  peer.onCall([gate](const PeerRequest& r) {
    if (r.type() == "getImage") {
      gate->wait();
      return PeerReply::okBinary("getImage", "image/png", "PNG");
    }
    return PeerReply::ok(r.type());
  });
  auto client = clientFor(peer, 10s, 1, 1);
  auto image = spawnTask(callMethod(client, "getImage"));
  ASSERT_TRUE(eventually([&] { return peer.requests().size() == 1; }));
  // An ordinary call does not wait for the connection the transfer holds.
  EXPECT_EQ(runTask(callMethod(client, "listWorkspaces")), JSONValue());
  gate->open();
  image.get();
  EXPECT_EQ(socketLanes(*client).transfers()->counts().idle, 1u);
  EXPECT_EQ(socketLanes(*client).requests()->counts().idle, 1u);
  EXPECT_EQ(peer.connectionsAccepted(), 2);
}

TEST(SocketPool, AFailedHandshakeFreesItsSlotForAWaiter) {
  TestPeer peer;
  auto refusedOnce = std::make_shared<std::atomic<int>>(0);
  peer.onHandshake([refusedOnce](const json::object&) {
    if ((*refusedOnce)++ == 0) {
      PeerReply r = PeerReply::refused("Later.");
      r.delay = 200ms;
      return r;
    }
    return PeerReply::accepted();
  });
  auto client = clientFor(peer, 10s, 1, 1);
  auto& pool = *socketLanes(*client).requests();
  auto first = spawnTask(callMethod(client, "a"));
  ASSERT_TRUE(eventually([&] { return peer.handshakes().size() == 1; }));
  auto second = spawnTask(callMethod(client, "b"));
  ASSERT_TRUE(eventually([&] { return pool.counts().waiting == 1; }));
  expectFailure<CredentialError>(first, [](const CredentialError& e) {
    EXPECT_EQ(e.reason(), CredentialError::Reason::refused);
    EXPECT_EQ(e.message(), "Later.");
  });
  EXPECT_EQ(second.get(), JSONValue());
  EXPECT_EQ(peer.handshakes().size(), 2u);
}

std::size_t openDescriptors() {
  std::size_t n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n;
}

TEST(SocketPool, NoDescriptorOutlivesItsClient) {
  timing::ScopedScale fast(0.01);
  TestPeer peer;
  peer.onCall([](const PeerRequest& r) {
    if (r.type() == "close") return PeerReply::close();
    if (r.type() == "junk") return PeerReply::line("junk");
    return PeerReply::ok(r.type());
  });
  runTask(callMethod(clientFor(peer), "warm up"));
  ASSERT_TRUE(eventually([&] { return peer.openConnections() == 0; }));
  std::size_t before = openDescriptors();
  {
    auto client = clientFor(peer, 10s, 2, 2);
    for (std::string m : {"ok", "close", "junk", "ok", "getImage"}) {
      auto t = spawnTask(callMethod(client, m));
      t.result().wait_for(10s);
    }
    client->close();
  }
  EXPECT_TRUE(eventually([&] { return openDescriptors() <= before && peer.openConnections() == 0; }))
      << openDescriptors() << " open, " << before << " before";
}

// Without close(), and long before the idle limit: the pool ends with its
// client, and its idle connections with the pool.
TEST(SocketPool, ADroppedClientClosesItsIdleConnectionsAtOnce) {
  TestPeer peer;
  auto client = clientFor(peer, 10s, 2, 2);
  std::weak_ptr<SocketPool> pool = socketLanes(*client).requests();
  runTask(callMethod(client, "x"));
  ASSERT_EQ(peer.openConnections(), 1);
  client.reset();
  EXPECT_TRUE(eventually([&] { return pool.expired(); }));
  EXPECT_TRUE(eventually([&] { return peer.openConnections() == 0; })) << peer.openConnections() << " open";
}

}  // namespace
}  // namespace quorvane
