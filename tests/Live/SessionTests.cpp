/*
 * Runs client sessions against a scripted peer and checks both ends: what the caller gets back and
 * which frames crossed the link. The peer's hello is set before a session opens; opening hands the
 * test the server's side as a link, on which it sends frames and reads what the client wrote.
 * Requests often run as spawned tasks, so that replies can be held back, reordered or repeated
 * while the caller waits. Effects of the receive loop are awaited by polling, often behind a
 * marker frame that shows the earlier frames were handled too. The last tests fill the write queue
 * and the call slots to check their bounds.
 */
#include <limits>
#include <regex>
#include <set>
#include <thread>

#include "LiveSupport.hpp"
#include "QuorvaneKit/Errors/Errors.hpp"
#include "QuorvaneKit/Live/Frames.hpp"
#include "QuorvaneKit/Transport/HTTPS/HTTPSRequest.hpp"
#include "support/Gate.hpp"

namespace quorvane {
namespace {

using namespace testing;

class Session : public ::testing::Test {
 protected:
  // Done in the constructor, so the peer speaks frames before a test can open its first session.
  Session() { peer.useFrames(); }

  // Points at the peer's own path, so each test talks to its own server. The first argument is the
  // client name that the handshake and the default hello carry.
  ClientCredential credential() const { return ClientCredential::local("Tests", std::string_view("Test device"), peer.path()); }

  // Opens a session and takes the server's side of it.
  SessionPtr open(ClientSession::Handler handler = {}) {
    // Runs the opening to its end before the server's side is taken, which works only when the
    // peer sends a readable hello unasked. Tests with a silent or faulty hello spawn the opening
    // instead.
    SessionPtr session = runTask(openSession(credential(), std::move(handler)));
    link = peer.session();
    // An ASSERT can't stand here, because it returns without a value and this function returns the
    // session.
    EXPECT_TRUE(link);
    return session;
  }

  // Answers every request frame with an empty success.
  void answerEverything() {
    peer.onFrame([](const json::object& f) {
      std::int64_t id = frames::idOf(f);
      // A frame without an id of its own expects no reply, so it gets none.
      if (id < 0) return std::vector<std::string>{};
      return std::vector<std::string>{frames::ok(id, std::string(f.at("type").as_string()))};
    });
  }

  TestPeer peer;
  // The server's side of the session opened last. Each open() replaces it, so tests that loop over
  // cases speak to the newest session.
  std::shared_ptr<FrameLink> link;
};

TEST_F(Session, OpensOnTheSocketForTheSessionUseAndReadsTheHello) {
  SessionPtr session = open();
  ASSERT_EQ(peer.handshakes().size(), 1u);
  EXPECT_EQ(peer.handshakes().front().at("use"), "session");
  EXPECT_EQ(peer.handshakes().front().at("name"), "Tests");
  EXPECT_EQ(session->hello().protocol, 1);
  EXPECT_EQ(session->hello().server, "quorvaned");
  EXPECT_EQ(session->hello().clientName, "Tests");
  EXPECT_FALSE(session->hello().vocabulary);
  // A hello without a vocabulary leaves the parsed form empty and the raw form null.
  EXPECT_TRUE(session->hello().vocabularyJSON.isNull());
  EXPECT_FALSE(session->isEnded());
}

TEST_F(Session, TheFirstFrameMustBeAReadableHello) {
  const std::string badResponse(LoadingError::sentence(LoadingError::Code::badServerResponse));
  struct Case {
    const char* name;
    std::string first;
    bool opens;
    JSONValue vocabularyJSON;    // when it opens
    std::string message;         // when it does not; empty: any
  };
  // The table separates what may be wrong in a hello from what may not. A missing, null or
  // unreadable vocabulary still opens the session, as do unknown members, while a missing client
  // name or a protocol given as text fails it. Protocol 3 differs from the 1 in the test above, so
  // a hello that didn't come from the table would show.
  const Case cases[] = {
      {"no vocabulary", R"({"type":"hello","protocol":3,"server":"s","client_name":"c"})", true, JSONValue(), ""},
      {"null vocabulary", R"({"type":"hello","protocol":3,"server":"s","client_name":"c","vocabulary":null})", true, JSONValue(), ""},
      {"unreadable vocabulary kept raw", R"({"type":"hello","protocol":3,"server":"s","client_name":"c","vocabulary":{"hooks":7}})",
       true, JSONValue(JSONValue::Object{{"hooks", 7}}), ""},
      {"members beyond the hello", R"({"extra":[1],"type":"hello","protocol":3,"server":"s","client_name":"c"})", true, JSONValue(), ""},
      {"no client name", R"({"type":"hello","protocol":3,"server":"s"})", false, JSONValue(), ""},
      {"a protocol that is text", R"({"type":"hello","protocol":"3","server":"s","client_name":"c"})", false, JSONValue(), ""},
      {"a reply first", R"({"type":"reply","id":1,"ok":{"type":"x"}})", false, JSONValue(), badResponse},
      {"no type", R"({"protocol":3,"server":"s","client_name":"c"})", false, JSONValue(), ""},
      {"not JSON", "hello", false, JSONValue(), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    peer.sessionHello(c.first);
    Seen seen;
    // Spawned, since half of the cases end in an exception and the server's side is needed in
    // either case.
    auto opening = spawnTask(openSession(credential(), seen.handler()));
    auto serverSide = peer.session();
    ASSERT_TRUE(serverSide);
    if (c.opens) {
      SessionPtr session = opening.get();
      EXPECT_EQ(session->hello().protocol, 3);
      // True for the unreadable vocabulary too: {"hooks":7} can't be parsed, so only the raw JSON
      // checked next tells it from a missing one.
      EXPECT_FALSE(session->hello().vocabulary);
      EXPECT_EQ(session->hello().vocabularyJSON, c.vocabularyJSON);
      session->close();
    } else {
      expectFailure<TransportError>(opening, [&](const TransportError& e) {
        // No request can have been sent before the hello was read, so the failure can promise that
        // nothing ran.
        EXPECT_EQ(e.outcome(), Outcome::didNotRun);
        EXPECT_TRUE(e.underlying());
        if (!c.message.empty()) {
          EXPECT_EQ(e.message(), c.message);
        }
      });
      EXPECT_EQ(seen.invalidationCount(), 0u);
    }
    // Checked for both outcomes: a failed opening must close its connection just as an explicit
    // close() does, or the server would keep a client that is gone.
    EXPECT_TRUE(serverSide->waitForClientClose());
  }
}

TEST_F(Session, ASilentServerFailsTheOpeningInTime) {
  // Shrinks the waits to a hundredth, so that the test reaches the real time limit without sitting
  // through it.
  timing::ScopedScale fast(0.01);
  // Without a hello the peer accepts the connection and then stays silent, which leaves the
  // opening waiting.
  peer.sessionHello(std::nullopt);
  auto opening = spawnTask(openSession(credential()));
  expectFailure<TransportError>(opening, [](const TransportError& e) {
    EXPECT_EQ(e.outcome(), Outcome::didNotRun);
    EXPECT_EQ(e.message(), "The server didn’t answer in time.");
  });
  auto serverSide = peer.session();
  ASSERT_TRUE(serverSide);
  EXPECT_TRUE(serverSide->waitForClientClose());
}

TEST_F(Session, CancellingTheOpeningClosesTheConnection) {
  peer.sessionHello(std::nullopt);
  auto opening = spawnTask(openSession(credential()));
  // Waiting for the server's side first makes sure that there is a connection to close. A cancel
  // before that point might stop the opening before it had connected.
  auto serverSide = peer.session();
  ASSERT_TRUE(serverSide);
  opening.cancel();
  expectFailure<CancellationError>(opening, [](const CancellationError&) {});
  EXPECT_TRUE(serverSide->waitForClientClose());
}

TEST_F(Session, FramesRightAfterTheHelloReachTheHandler) {
  // The hello and two more frames go out as one text, so they may arrive in a single read. Bytes
  // read past the hello must be passed on to the receive loop, or these frames would be lost.
  peer.sessionHello(frames::hello() + "\n" + R"({"type":"invalidate","keys":[{"kind":"tags","id":4}]})" + "\n" +
                    R"({"type":"reset"})");
  Seen seen;
  SessionPtr session = open(seen.handler());
  // The reset was sent last, so once it is counted the invalidation before it has been handled as
  // well.
  ASSERT_TRUE(eventually([&] { return seen.resets == 1; }));
  ASSERT_EQ(seen.invalidationCount(), 1u);
  EXPECT_EQ(seen.invalidations[0].size(), 1u);
}

TEST_F(Session, RequestsTakeIdsFromOneAndWriteTheirFramesExactly) {
  answerEverything();
  SessionPtr session = open();
  runTask(subscribeOn(session));
  // The session is a parameter and not a capture: parameters are copied into the coroutine's
  // frame, while captures stay in the lambda object and could be gone when the coroutine resumes.
  auto offering = [](SessionPtr s) -> awaitable<void> {
    auto o = s->offer({});
    co_await std::move(o);
  };
  runTask(offering(session));
  auto using_ = [](SessionPtr s, ServiceUsage u) -> awaitable<void> {
    auto o = s->usage(std::move(u), "Notes");
    co_await std::move(o);
  };
  runTask(using_(session, ServiceUsage{}));
  // The usage before this one was empty, so the two together show that "plan" and "pool" appear in
  // the frame only when they are set.
  runTask(using_(session, ServiceUsage{std::vector<PlanUsage>{PlanUsage{"Tokens", 0.5, 1700000000}}, UsagePool{"p1", "Team"}}));
  auto reporting = [](SessionPtr s, std::optional<std::string> subagent) -> awaitable<std::optional<SessionMessage>> {
    auto o = s->report(SessionReport(SessionReport::Status{ReportedSessionStatus(ReportedSessionStatus::idle)}), 9, subagent);
    auto m = co_await std::move(o);
    co_return m;
  };
  // The peer's success carries no message, and a status report wouldn't return one anyway.
  EXPECT_FALSE(runTask(reporting(session, std::string("helper"))));
  EXPECT_FALSE(runTask(reporting(session, std::nullopt)));

  auto sent = link->frames();
  // One frame for each request, in the order made: the subscription, the offer, two usages and two
  // reports. They take the ids 1 to 6, and the checks below rely on that.
  ASSERT_EQ(sent.size(), 6u);
  EXPECT_EQ(sent[0], R"({"type":"subscribe","id":1})");
  // The hello always carries "services", even with none; then the
  // process's instance, then "type" and "id".
  json::object hello = parsed(sent[1]).as_object();
  // Boost.JSON objects keep the order in which members were read, so the keys can be compared as a
  // list to pin the order on the wire.
  std::vector<std::string> keys;
  for (const auto& kv : hello) keys.emplace_back(kv.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"services", "instance", "type", "id"}));
  EXPECT_EQ(hello.at("services"), json::array());
  EXPECT_EQ(hello.at("type"), "hello");
  EXPECT_EQ(hello.at("id"), 2);
  std::string instance(hello.at("instance").as_string());
  EXPECT_TRUE(std::regex_match(instance, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}"))) << instance;
  // The value belongs to the process and isn't drawn anew for a session, so it must equal what the
  // function returns now.
  EXPECT_EQ(instance, live::processInstance());
  // One "id", the request's own.
  EXPECT_EQ(sent[2], R"({"id":3,"service":"Notes","type":"serviceUsage"})");
  EXPECT_EQ(parsed(sent[3]), parsed(R"({"id":4,"service":"Notes","plan":[{"label":"Tokens","used":0.5,"resets_at":1700000000}],)"
                                    R"("pool":{"id":"p1","name":"Team"},"type":"serviceUsage"})"));
  // The first and the last place found are the same, so the text occurs once. The parsed
  // comparison above can't show this, since the parser keeps one member of two with the same name.
  EXPECT_EQ(sent[3].find("\"id\":4"), sent[3].rfind("\"id\":4"));
  EXPECT_EQ(parsed(sent[4]),
            parsed(R"({"id":5,"session_id":9,"subagent":"helper","kind":"status","status":"idle","type":"sessionUpdate"})"));
  // Without a subagent the member is left out, not written as null.
  EXPECT_EQ(parsed(sent[5]), parsed(R"({"id":6,"session_id":9,"kind":"status","status":"idle","type":"sessionUpdate"})"));
}

TEST_F(Session, ARequestThatCannotBeWrittenSendsNothingAndUsesUpItsId) {
  answerEverything();
  SessionPtr session = open();
  auto using_ = [](SessionPtr s, ServiceUsage u) -> awaitable<void> {
    auto o = s->usage(std::move(u), "Notes");
    co_await std::move(o);
  };
  const double notANumber = std::numeric_limits<double>::quiet_NaN();
  // The NaN makes the encoding fail after the request has taken its id but before anything is
  // written.
  auto failed = spawnTask(using_(session, ServiceUsage{std::vector<PlanUsage>{PlanUsage{"Tokens", notANumber, std::nullopt}}, std::nullopt}));
  expectFailure<EncodingError>(failed, [](const EncodingError&) {});
  runTask(subscribeOn(session));
  // The subscription is the only frame the server sees, and it has id 2: the failed request used
  // up id 1, and the gap does no harm.
  EXPECT_EQ(link->frames(), (std::vector<std::string>{R"({"type":"subscribe","id":2})"}));
  EXPECT_FALSE(session->isEnded());
}

TEST_F(Session, TheReplyDecidesTheOutcomeAndTheSessionStaysOpen) {
  auto reply = std::make_shared<std::string>();
  // The peer's callback may run on another thread than the test, which changes the reply between
  // cases, so both sides take this lock.
  auto replyMutex = std::make_shared<std::mutex>();
  peer.onFrame([reply, replyMutex](const json::object& f) {
    std::lock_guard lock(*replyMutex);
    std::string text = *reply;
    // Puts the request's own id in place of the capital letters ID; the lowercase "id" before them
    // doesn't match. For the second case, "id":ID becomes "id":2. Each reply in the table must
    // contain the placeholder, since replace() throws when find() has found nothing.
    text.replace(text.find("ID"), 2, std::to_string(frames::idOf(f)));
    return std::vector<std::string>{text};
  });
  SessionPtr session = open();
  struct Case {
    const char* name;
    std::string reply;
    std::function<void(SpawnedTask<void>&)> check;
  };
  // A readable error wins over a result, whichever comes first, while an error that is no object
  // is passed over. A missing or null "ok" counts as a reply that couldn't be read, and an "ok"
  // that is no envelope as a transport failure with the outcome open, since the server did get the
  // request. The data of a subscription is never looked at.
  const Case cases[] = {
      {"success", R"({"type":"reply","id":ID,"ok":{"type":"subscribe"}})", [](SpawnedTask<void>& t) { EXPECT_NO_THROW(t.get()); }},
      {"refusal", R"({"type":"reply","id":ID,"error":{"code":"denied","message":"No.","field":"x"}})",
       [](SpawnedTask<void>& t) {
         expectFailure<ServerError>(t, [](const ServerError& e) { EXPECT_EQ(e, ServerError("denied", "No.", "x")); });
       }},
      {"no ok", R"({"type":"reply","id":ID})",
       [](SpawnedTask<void>& t) {
         expectFailure<ServerError>(t, [](const ServerError& e) {
           EXPECT_EQ(e, ServerError("http200", "The server’s reply couldn’t be read."));
         });
       }},
      {"not an envelope", R"({"type":"reply","id":ID,"ok":5})",
       [](SpawnedTask<void>& t) {
         expectFailure<TransportError>(t, [](const TransportError& e) {
           EXPECT_EQ(e.outcome(), Outcome::mayHaveRun);
           EXPECT_EQ(e.message(), "The answer couldn’t be read.");
         });
       }},
      {"a null ok", R"({"type":"reply","id":ID,"ok":null})",
       [](SpawnedTask<void>& t) {
         expectFailure<ServerError>(t, [](const ServerError& e) {
           EXPECT_EQ(e, ServerError("http200", "The server’s reply couldn’t be read."));
         });
       }},
      {"data of any kind", R"({"type":"reply","id":ID,"ok":{"type":"subscribe","data":[1,{"a":"b"}]}})",
       [](SpawnedTask<void>& t) { EXPECT_NO_THROW(t.get()); }},
      {"a refusal after a result", R"({"type":"reply","id":ID,"ok":{"type":"subscribe"},"error":{"code":"denied","message":"No."}})",
       [](SpawnedTask<void>& t) {
         expectFailure<ServerError>(t, [](const ServerError& e) { EXPECT_EQ(e, ServerError("denied", "No.")); });
       }},
      {"a refusal before a result", R"({"type":"reply","error":{"code":"denied","message":"No."},"id":ID,"ok":{}})",
       [](SpawnedTask<void>& t) {
         expectFailure<ServerError>(t, [](const ServerError& e) { EXPECT_EQ(e, ServerError("denied", "No.")); });
       }},
      {"an error that is no refusal", R"({"type":"reply","id":ID,"ok":{"type":"subscribe"},"error":5})",
       [](SpawnedTask<void>& t) { EXPECT_NO_THROW(t.get()); }},
      {"a result given twice", R"({"type":"reply","id":ID,"ok":{"data":1,"data":2},"ok":{}})",
       [](SpawnedTask<void>& t) { EXPECT_NO_THROW(t.get()); }},
  };
  // All cases share one session, so each one also shows that the odd reply before it left the
  // session usable.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard lock(*replyMutex);
      *reply = c.reply;
    }
    auto task = spawnTask(subscribeOn(session));
    // Waits with a limit, so a reply that was lost fails the test instead of hanging it in get().
    ASSERT_EQ(task.result().wait_for(10s), std::future_status::ready);
    c.check(task);
    EXPECT_FALSE(session->isEnded());
  }
}

TEST_F(Session, AMessageReportReturnsTheStoredMessage) {
  const std::string message =
      R"({"id":12,"session_id":9,"sent_at":3,"content":{"sender":"agent","kind":"text","text":"Done."},"answered":false,"attachment_count":0})";
  // Shared with the peer's callback and read anew for each request, so the test can change the
  // answer while the session is open.
  auto data = std::make_shared<std::string>(message);
  peer.onFrame([data](const json::object& f) {
    return std::vector<std::string>{frames::ok(frames::idOf(f), "sessionUpdate", parsed(*data))};
  });
  SessionPtr session = open();
  auto reporting = [](SessionPtr s, SessionReport r) -> awaitable<std::optional<SessionMessage>> {
    auto o = s->report(std::move(r), 9, std::nullopt);
    auto m = co_await std::move(o);
    co_return m;
  };
  // The report's content names no sender, while the stored message does; the last check of this
  // test pins the form that is sent.
  SessionReport text(SessionReport::Message{SessionAgentContent(SessionAgentContent::Text{"Done."}), std::nullopt});
  auto stored = runTask(reporting(session, text));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->id, 12);
  // Other reports return nothing, whatever the reply holds.
  EXPECT_FALSE(runTask(reporting(session, SessionReport(SessionReport::End{12}))));
  *data = "null";
  // Even a message report returns nothing when the server's data is null, and it doesn't fail.
  EXPECT_FALSE(runTask(reporting(session, text)));
  EXPECT_EQ(parsed(link->frames()[0]).at("content"), parsed(R"({"kind":"text","text":"Done."})"));
}

TEST_F(Session, RepliesOutOfOrderAndDuplicatedReachOnlyTheirOwnCaller) {
  SessionPtr session = open();
  auto first = spawnTask(subscribeOn(session));
  // Taking the first request off the link before the second is spawned settles which caller has
  // which id.
  ASSERT_EQ(link->receive(), R"({"type":"subscribe","id":1})");
  auto second = spawnTask(subscribeOn(session));
  ASSERT_EQ(link->receive(), R"({"type":"subscribe","id":2})");
  // The replies come in reverse order, and each duplicate says the opposite of the reply before
  // it. If a later one could overwrite the first, the wrong outcome would show: request 2 would
  // succeed and request 1 would be refused.
  link->send(frames::refusal(2, "busy", "Later."));
  link->send(frames::ok(1, "subscribe"));
  link->send(frames::ok(2, "subscribe"));
  link->send(frames::refusal(1, "late", "Too late."));
  EXPECT_NO_THROW(first.get());
  expectFailure<ServerError>(second, [](const ServerError& e) { EXPECT_EQ(e.code(), "busy"); });
  // The duplicates went nowhere; the next request is the third.
  auto third = spawnTask(subscribeOn(session));
  ASSERT_EQ(link->receive(), R"({"type":"subscribe","id":3})");
  link->send(frames::ok(3, "subscribe"));
  EXPECT_NO_THROW(third.get());
}

// Replies are read without a tree; the table holds what the tree reader
// makes of each (an id, no id, or a frame dropped).
TEST(Frames, RepliesReadTheirIdAsTheTreeReaderDoes) {
  struct Case {
    std::string bytes;
    // Two levels: an empty outer value means that the frame is dropped, and an outer value holding
    // an empty inner one means a reply without an id.
    std::optional<std::optional<std::int64_t>> replied;  // none: dropped
  };
  const Case cases[] = {
      {R"({"type":"reply","id":3,"ok":{}})", std::optional<std::int64_t>(3)},
      {R"( {"id" : 4 , "ok":{"data":[1,{"a":null}]}, "type" : "reply"} )", std::optional<std::int64_t>(4)},
      {R"({"type":"re\u0070ly","\u0069d":5})", std::optional<std::int64_t>(5)},
      {R"({"type":"reply","id":-9223372036854775808})", std::optional<std::int64_t>(INT64_MIN)},
      {R"({"type":"reply"})", std::optional<std::int64_t>()},
      {R"({"type":"reply","id":null})", std::optional<std::int64_t>()},
      {R"({"type":"reply","id":"3"})", std::nullopt},
      {R"({"type":"reply","id":3.0})", std::nullopt},
      {R"({"type":"reply","id":9223372036854775808})", std::nullopt},
      {R"({"type":"reply","id":3} x)", std::nullopt},
      {R"({"type":"reply","id":3)", std::nullopt},
      {"{\"type\":\"reply\",\"id\":3,\"x\":\"\xFF\"}", std::nullopt},
      {R"({"type":"Reply","id":3})", std::nullopt},
      {R"({"type":["reply"],"id":3})", std::nullopt},
      {R"(["reply",3])", std::nullopt},
  };
  for (const auto& c : cases) {
    std::optional<live::ServerFrame> frame = live::readFrame(c.bytes);
    if (!c.replied) {
      EXPECT_FALSE(frame) << c.bytes;
      continue;
    }
    // Stops the test on the wrong kind of frame, because std::get below would throw.
    ASSERT_TRUE(frame && std::holds_alternative<live::Replied>(*frame)) << c.bytes;
    EXPECT_EQ(std::get<live::Replied>(*frame).id, *c.replied) << c.bytes;
  }
  // Another frame is still read as what it is.
  auto reset = live::readFrame(R"({"type":"reset","id":3})");
  EXPECT_TRUE(reset && std::holds_alternative<live::Reset>(*reset));
}

TEST_F(Session, MalformedFramesAreDroppedWithoutEffect) {
  Seen seen;
  ClientSession::Handler handler = seen.handler();
  // Counts service calls, so that a call frame lacking one of its parts would be noticed if it
  // still got through.
  std::atomic<int> served{0};
  handler.service = [&served](std::string, std::string, JSONValue) -> awaitable<JSONValue> {
    ++served;
    co_return JSONValue();
  };
  SessionPtr session = open(handler);
  // Some of these are valid JSON of a known type and yet have no effect: a reply to id 99, which
  // nobody waits for, and a second hello. One unreadable key drops the whole invalidation, so the
  // good tags key beside "seven" isn't delivered either.
  const char* dropped[] = {
      "not JSON",
      "[1,2]",
      R"("reply")",
      R"({"type":7})",
      R"({"kind":"reply","id":1})",
      R"({"type":"reply"})",
      R"({"type":"reply","id":"1","ok":{}})",
      R"({"type":"reply","id":99,"ok":{"type":"x"}})",
      R"({"type":"Reset"})",
      R"({"type":"somethingNew","keys":[]})",
      R"({"type":"invalidate"})",
      R"({"type":"invalidate","keys":{}})",
      R"({"type":"invalidate","keys":[{"kind":"tags","id":1},{"kind":"workspace","id":"seven"}]})",
      R"({"type":"call","call":{"kind":"stopSession"}})",
      R"({"type":"clientServiceCall","call_id":1,"service":"Notes"})",
      R"({"type":"clientServiceCall","call_id":1,"function":"f"})",
      R"({"type":"clientServiceCall","call_id":"1","service":"Notes","function":"f"})",
      R"({"type":"hello","protocol":1,"server":"s","client_name":"c"})",
  };
  for (const char* frame : dropped) link->send(frame);
  // A good frame behind them: once it has been handled, so were they.
  link->send(R"({"type":"invalidate","keys":[{"kind":"tags","id":4}]})");
  // The count reaches exactly one, so none of the faulty invalidations before it was delivered,
  // not even in part.
  ASSERT_TRUE(eventually([&] { return seen.invalidationCount() == 1; }));
  EXPECT_EQ(seen.invalidations[0], (std::vector<Invalidation>{Invalidation(Invalidation::Tags{4})}));
  EXPECT_EQ(seen.resets, 0);
  EXPECT_EQ(served, 0);
  EXPECT_FALSE(session->isEnded());
  // Nothing was answered, and the first request is still number one.
  auto request = spawnTask(subscribeOn(session));
  ASSERT_EQ(link->receive(), R"({"type":"subscribe","id":1})");
  link->send(frames::ok(1, "subscribe"));
  EXPECT_NO_THROW(request.get());
  // The subscription is all the client ever wrote, so the faulty calls got no error reply either.
  EXPECT_EQ(link->frames().size(), 1u);
}

TEST_F(Session, InvalidationsAndResetsReachTheHandlerInOrder) {
  // The callbacks run on the session's side while the test polls, so each access to the list
  // before the final check takes the lock.
  std::mutex mutex;
  std::vector<std::string> order;
  ClientSession::Handler handler;
  handler.invalidate = [&](std::vector<Invalidation> keys) {
    std::lock_guard lock(mutex);
    order.push_back("invalidate " + std::to_string(keys.size()));
  };
  handler.reset = [&] {
    std::lock_guard lock(mutex);
    order.push_back("reset");
  };
  SessionPtr session = open(handler);
  // A key of a kind this client does not know still reads.
  link->send(R"({"type":"invalidate","keys":[{"kind":"tags","id":1},{"kind":"somethingNew","id":{"a":1}}]})");
  link->send(R"({"type":"reset","extra":true})");
  link->send(R"({"type":"invalidate","keys":[]})");
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(mutex);
    return order.size() == 3;
  }));
  // The numbers are key counts. The unknown kind is kept as a key, giving 2, and an empty list is
  // still delivered, as 0, instead of being skipped.
  EXPECT_EQ(order, (std::vector<std::string>{"invalidate 2", "reset", "invalidate 0"}));
}

TEST_F(Session, TheServersCallsAreAnswered) {
  auto accepting = [](ClientCall) -> awaitable<void> { co_return; };
  auto failing = [](ClientCall) -> awaitable<void> {
    throw std::runtime_error("No such directory.");
    // Keeps the lambda a coroutine, so that the error is thrown while the session awaits the call
    // and not while it is being made.
    co_return;
  };
  // Returns its own arguments, which shows what the handler was given. Missing args arrive as
  // null.
  auto echo = [](std::string service, std::string function, JSONValue args) -> awaitable<JSONValue> {
    co_return JSONValue(JSONValue::Object{{"service", service}, {"function", function}, {"args", args}});
  };
  auto nothing = [](std::string, std::string, JSONValue) -> awaitable<JSONValue> { co_return JSONValue(); };
  auto broken = [](std::string, std::string, JSONValue) -> awaitable<JSONValue> {
    throw std::runtime_error("Notes has no function f.");
    co_return JSONValue();
  };
  // A complete call that can be read. The cases that use it differ only in what the handler does
  // with it.
  const std::string stop = R"({"type":"call","call_id":5,"call":{"kind":"stopSession","service":"s","directory":"/d","session_id":1}})";
  struct Case {
    const char* name;
    ClientSession::Handler handler;
    std::string frame;
    std::string answer;  // compared as JSON; "error" alone when empty
  };
  ClientSession::Handler none;
  ClientSession::Handler calls;
  calls.call = accepting;
  ClientSession::Handler refusing;
  refusing.call = failing;
  ClientSession::Handler echoing;
  echoing.service = echo;
  ClientSession::Handler empty;
  empty.service = nothing;
  ClientSession::Handler failingService;
  failingService.service = broken;
  // A result and an error text that cannot be written as JSON.
  ClientSession::Handler unwritable;
  // The handler succeeds, but infinity has no form in JSON, so writing the answer fails.
  unwritable.service = [](std::string, std::string, JSONValue) -> awaitable<JSONValue> {
    co_return JSONValue(JSONValue::Array{JSONValue(1), JSONValue(std::numeric_limits<double>::infinity())});
  };
  ClientSession::Handler garbled;
  garbled.service = [](std::string, std::string, JSONValue) -> awaitable<JSONValue> {
    throw std::runtime_error("Bad \xff byte.");
    co_return JSONValue();
  };
  ClientSession::Handler garbledCall;
  garbledCall.call = [](ClientCall) -> awaitable<void> {
    throw std::runtime_error("Bad \xff byte.");
    co_return;
  };
  // Each call that carries an id gets an answer with the same id: a callResult for a call, a
  // clientServiceResult for a service call. That holds without a callback, for a call that can't
  // be read, and when the result or even the error text can't be written. In those last cases a
  // fixed sentence takes its place, so the server isn't left waiting.
  const Case cases[] = {
      {"no call callback", none, stop, R"({"type":"callResult","call_id":5,"error":"This client runs no sessions."})"},
      {"an accepted call", calls, stop, R"({"type":"callResult","call_id":5,"ok":{"kind":"accepted"}})"},
      {"a refused call", refusing, stop, R"({"type":"callResult","call_id":5,"error":"No such directory."})"},
      {"an unreadable call", calls, R"({"type":"call","call_id":6,"call":{"kind":"startSession"}})", ""},
      {"a call without its call", calls, R"({"type":"call","call_id":6})", ""},
      {"no service callback", none, R"({"type":"clientServiceCall","call_id":7,"service":"Notes","function":"f"})",
       R"({"type":"clientServiceResult","call_id":7,"error":"This client offers no service Notes."})"},
      {"a service call without args", echoing, R"({"type":"clientServiceCall","call_id":8,"service":"Notes","function":"f"})",
       R"({"type":"clientServiceResult","call_id":8,"ok":{"service":"Notes","function":"f","args":null}})"},
      {"a service call with args", echoing,
       R"({"type":"clientServiceCall","call_id":8,"service":"Notes","function":"f","args":[1,"a"]})",
       R"({"type":"clientServiceResult","call_id":8,"ok":{"service":"Notes","function":"f","args":[1,"a"]}})"},
      {"a null result", empty, R"({"type":"clientServiceCall","call_id":9,"service":"Notes","function":"f"})",
       R"({"type":"clientServiceResult","call_id":9,"ok":null})"},
      {"a failed service", failingService, R"({"type":"clientServiceCall","call_id":9,"service":"Notes","function":"f"})",
       R"({"type":"clientServiceResult","call_id":9,"error":"Notes has no function f."})"},
      {"a result that cannot be written", unwritable,
       R"({"type":"clientServiceCall","call_id":10,"service":"Notes","function":"f"})",
       R"({"type":"clientServiceResult","call_id":10,"error":"A number that isn’t finite can’t be written as JSON."})"},
      {"a service failure whose text cannot be written", garbled,
       R"({"type":"clientServiceCall","call_id":11,"service":"Notes","function":"f"})",
       R"({"type":"clientServiceResult","call_id":11,"error":"Text that isn’t UTF-8 can’t be written as JSON."})"},
      {"a call failure whose text cannot be written", garbledCall, stop,
       R"({"type":"callResult","call_id":5,"error":"Text that isn’t UTF-8 can’t be written as JSON."})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionPtr session = open(c.handler);
    link->send(c.frame);
    auto answer = link->receiveObject();
    ASSERT_TRUE(answer);
    // Both cases without a full answer use call id 6. The wording of their error is left open, but
    // it must be a text and no "ok" may stand beside it.
    if (c.answer.empty()) {
      EXPECT_EQ(answer->at("type"), "callResult");
      EXPECT_EQ(answer->at("call_id"), 6);
      EXPECT_TRUE(answer->at("error").is_string());
      EXPECT_FALSE(answer->contains("ok"));
    } else {
      EXPECT_EQ(json::value(*answer), parsed(c.answer));
    }
    session->close();
  }
}

TEST_F(Session, CloseEndsTheSessionAndFailsWhoeverWaits) {
  SessionPtr session = open();
  auto waiting = spawnTask(subscribeOn(session));
  // Makes sure that the request has reached the server before the session closes. That is why its
  // outcome below is mayHaveRun, while the late request gets didNotRun.
  ASSERT_TRUE(link->receive());
  session->close();
  expectFailure<TransportError>(waiting, [](const TransportError& e) {
    EXPECT_EQ(e.outcome(), Outcome::mayHaveRun);
    EXPECT_EQ(e.message(), "The session ended.");
  });
  // The wait returns the error instead of throwing it, so the very same exception can be compared
  // with what other callers get.
  std::exception_ptr end = runTask(endOf(session));
  const auto* ended = errorAs<TransportError>(end);
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->outcome(), Outcome::mayHaveRun);
  EXPECT_EQ(ended->message(), "The session ended.");
  // Errors are nested: the outer one says that the session ended, the one beneath it says why.
  const auto* cause = errorAs<TransportError>(ended->underlying());
  ASSERT_TRUE(cause);
  EXPECT_EQ(cause->message(), "This client closed the connection.");
  EXPECT_TRUE(session->isEnded());
  // Later requests fail at once and send nothing.
  auto late = spawnTask(subscribeOn(session));
  expectFailure<TransportError>(late, [&](const TransportError& e) {
    EXPECT_EQ(e.outcome(), Outcome::didNotRun);
    EXPECT_EQ(e.message(), "The session has ended.");
    // Compares pointers, so this is the stored end of the session itself and not a new error with
    // the same text.
    EXPECT_EQ(e.underlying(), end);
  });
  EXPECT_TRUE(link->waitForClientClose());
  // The one frame is the first subscription; the late request wrote nothing.
  EXPECT_EQ(link->frames().size(), 1u);
  // end() on an ended session returns at once, the same error.
  EXPECT_EQ(runTask(endOf(session)), end);
}

TEST_F(Session, AnEvictionEndsTheSessionWithTheLastReason) {
  struct Case {
    const char* name;
    std::vector<std::string> frames;
    EvictionReason reason;
    std::string message;
  };
  // A missing or unreadable reason becomes the empty word. An unknown word keeps its raw value but
  // gets the general message, so a newer server's reasons aren't lost.
  const Case cases[] = {
      {"replaced", {R"({"type":"evicted","reason":"replaced"})"}, EvictionReason(EvictionReason::replaced),
       "Another session took this one’s place."},
      {"the last one wins", {R"({"type":"evicted","reason":"replaced"})", R"({"type":"evicted","reason":"revoked"})"},
       EvictionReason(EvictionReason::revoked), "The server no longer knows this client."},
      {"no reason", {R"({"type":"evicted"})"}, EvictionReason::init(""), "The server ended the session."},
      {"an unreadable reason", {R"({"type":"evicted","reason":5})"}, EvictionReason::init(""), "The server ended the session."},
      {"a word this client does not know", {R"({"type":"evicted","reason":"maintenance"})"}, EvictionReason::init("maintenance"),
       "The server ended the session."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Seen seen;
    SessionPtr session = open(seen.handler());
    auto waiting = spawnTask(subscribeOn(session));
    ASSERT_TRUE(link->receive());
    for (const auto& f : c.frames) link->send(f);
    // Reading goes on after an eviction.
    link->send(R"({"type":"reset"})");
    // The reset shows that frames are still read after the eviction. The eviction is only
    // remembered; the session ends when the connection closes.
    ASSERT_TRUE(eventually([&] { return seen.resets == 1; }));
    EXPECT_FALSE(session->isEnded());
    link->close();
    std::exception_ptr end = runTask(endOf(session));
    // The session's own error is the eviction itself, while a waiting request gets the usual
    // transport error with the eviction beneath it.
    const auto* evicted = errorAs<Evicted>(end);
    ASSERT_TRUE(evicted);
    EXPECT_EQ(*evicted, Evicted(c.reason));
    EXPECT_EQ(evicted->reason().rawValue(), c.reason.rawValue());
    EXPECT_STREQ(evicted->what(), c.message.c_str());
    expectFailure<TransportError>(waiting, [&](const TransportError& e) {
      EXPECT_EQ(e.message(), "The session ended.");
      EXPECT_EQ(e.underlying(), end);
    });
  }
}

TEST_F(Session, ACancelledCallerStopsWaitingAndItsReplyIsDropped) {
  SessionPtr session = open();
  auto waiting = spawnTask(subscribeOn(session));
  // The request is on the wire before it is cancelled, so its id is spent and a reply can still
  // come.
  ASSERT_EQ(link->receive(), R"({"type":"subscribe","id":1})");
  waiting.cancel();
  expectFailure<CancellationError>(waiting, [](const CancellationError&) {});
  // Answers a caller that has left. The reply must be dropped without ending the session or
  // reaching the next request, which takes id 2.
  link->send(frames::ok(1, "subscribe"));
  auto next = spawnTask(subscribeOn(session));
  ASSERT_EQ(link->receive(), R"({"type":"subscribe","id":2})");
  link->send(frames::ok(2, "subscribe"));
  EXPECT_NO_THROW(next.get());

  // A task that is cancelled before it asks sends nothing.
  auto release = std::make_shared<std::atomic<bool>>(false);
  // Holds its task back until the flag is set, so the cancel surely comes before the request is
  // made.
  auto cancelledFirst = [](SessionPtr s, std::shared_ptr<std::atomic<bool>> go) -> awaitable<void> {
    auto ex = co_await boost::asio::this_coro::executor;
    while (!go->load()) {
      // Posting to the executor gives other work a turn in each round. A loop without it would
      // hold the thread.
      auto yielding = boost::asio::post(ex, boost::asio::use_awaitable);
      co_await std::move(yielding);
    }
    auto subscribing = s->subscribe();
    co_await std::move(subscribing);
  };
  auto early = spawnTask(cancelledFirst(session, release));
  early.cancel();
  *release = true;
  expectFailure<CancellationError>(early, [](const CancellationError&) {});
  EXPECT_FALSE(session->isEnded());
  // Only the two subscriptions from the first half were written.
  EXPECT_EQ(link->frames().size(), 2u);
}

TEST_F(Session, CancellingAWaitInEndClosesTheSession) {
  SessionPtr session = open();
  auto ending = spawnTask(endOf(session));
  ending.cancel();
  ASSERT_EQ(ending.result().wait_for(10s), std::future_status::ready);
  // Cancelling this wait doesn't yield a CancellationError: the task finishes normally and returns
  // the error with which the session ended.
  const auto* e = errorAs<TransportError>(ending.get());
  ASSERT_TRUE(e);
  EXPECT_EQ(e->message(), "The session ended.");
  EXPECT_TRUE(session->isEnded());
  EXPECT_TRUE(link->waitForClientClose());
}

TEST_F(Session, TheReceiveLoopKeepsTheSessionAlive) {
  Seen seen;
  // The returned pointer is dropped at once, so from here on the test holds no strong reference,
  // and only the session's own work can keep it alive.
  std::weak_ptr<ClientSession> weak = open(seen.handler());
  link->send(R"({"type":"reset"})");
  ASSERT_TRUE(eventually([&] { return seen.resets == 1; }));
  EXPECT_FALSE(weak.expired());
  link->close();
  // Once the connection is gone the loop ends and lets go of the session. If it didn't, each ended
  // session would leak.
  EXPECT_TRUE(eventually([&] { return weak.expired(); }));
}

TEST_F(Session, APeerThatBreaksOffEndsTheSession) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string cause;
    bool close;
  };
  // The first text lacks its closing brace and ends with the connection. The second is one byte
  // over the limit and has no line end; there the client itself must break off, so the peer
  // doesn't close.
  const Case cases[] = {
      {"closed in the middle of a frame", R"({"type":"reset")", "The server closed the connection.", true},
      {"a frame over the size limit", std::string(maxFrameLine + 1, ' '), "The server sent a message too large to read.", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Seen seen;
    SessionPtr session = open(seen.handler());
    link->sendRaw(c.bytes);
    if (c.close) link->close();
    std::exception_ptr end = runTask(endOf(session));
    const auto* ended = errorAs<TransportError>(end);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->message(), "The session ended.");
    const auto* cause = errorAs<TransportError>(ended->underlying());
    ASSERT_TRUE(cause);
    EXPECT_EQ(cause->message(), c.cause);
    // The unfinished reset must not be handled, even though its type could already be read.
    EXPECT_EQ(seen.resets, 0);
  }
}

// ---------------------------------------------------------------- a server that misbehaves

TEST_F(Session, APeerThatDoesNotReadIsReadNoFurther) {
  // 32 KiB, that is 32768 bytes. Names this long make each answer large, so a modest number of
  // calls fills the write queue.
  constexpr std::size_t nameSize = 32u << 10;
  // Twice what may wait to be written.
  constexpr int calls = 2 * maxUnsentBytes / nameSize;
  struct Case {
    const char* name;
    bool readsAgain;  // else the client closes the session
  };
  const Case cases[] = {{"the peer reads again", true}, {"the client closes", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionPtr session = open();
    link->stopReading();
    std::atomic<int> sent{0};
    // Sends from a thread of its own, since send() is expected to block once the client stops
    // reading. The thread takes its own copy of the link pointer, and the loop ends early when a
    // send fails.
    std::thread flood([&, link = link] {
      for (int i = 1; i <= calls && link->send(callNaming(i, nameSize)); ++i) ++sent;
    });
    // A check that fails leaves no flood behind.
    AtExit stopFlood{[&] {
      link->close();
      if (flood.joinable()) flood.join();
    }};
    const std::shared_ptr<FrameTransport>& transport = session->transport();
    // The client stops reading, with no more waiting to be written than the
    // bound and the answers of the calls it had started.
    ASSERT_TRUE(eventually([&] { return transport->isHoldingBack(); }));
    // The bound is checked before more is read, so answers of calls already under way may still be
    // added to it. Each is at most the name and 128 bytes around it, 32896 in all, for the calls
    // that may run at once and one more.
    EXPECT_LE(transport->unsentBytes(), maxUnsentBytes + (live::maxServedCalls + 1) * (nameSize + 128));
    // The peer hasn't got all of its calls out, so the pressure reached the sender instead of
    // piling up in the client.
    EXPECT_LT(sent.load(), calls);
    EXPECT_FALSE(session->isEnded());
    if (c.readsAgain) {
      // Nothing was lost: every call is answered, and the session goes on.
      link->resumeReading();
      // A set, because calls that run side by side may be answered in any order. Its size at the
      // end shows that no id was missing or came twice.
      std::set<std::string> answered;
      const std::regex head(R"(^\{"type":"clientServiceResult","call_id":(\d+),)");
      for (int i = 1; i <= calls; ++i) {
        auto answer = link->receive(20s);
        ASSERT_TRUE(answer);
        // Only the head is read: the rest repeats the name.
        std::smatch m;
        // Needs a name of its own: the match holds iterators into this string and is still read
        // after the search.
        std::string start = answer->substr(0, 64);
        ASSERT_TRUE(std::regex_search(start, m, head)) << start;
        answered.insert(m[1]);
      }
      EXPECT_EQ(answered.size(), std::size_t(calls));
      // All answers are in, so all calls were sent and the thread is done. Joining here also turns
      // the guard's join into nothing.
      flood.join();
      EXPECT_FALSE(transport->isHoldingBack());
      answerEverything();
      runTask(subscribeOn(session));
      session->close();
    } else {
      // Nothing hangs: the session ends, and the peer's writes fail.
      session->close();
      std::exception_ptr end = runTask(endOf(session));
      const auto* ended = errorAs<TransportError>(end);
      ASSERT_TRUE(ended);
      EXPECT_EQ(ended->message(), "The session ended.");
      // Would hang if closing the session left the peer's blocked write waiting.
      flood.join();
      EXPECT_LT(sent.load(), calls);
    }
  }
}

TEST_F(Session, AtMostSoManyOfTheServersCallsRunAtOnce) {
  Gate gate;
  std::atomic<std::size_t> startedWhenReset{0};
  std::atomic<std::size_t> finishedWhenReset{0};
  Seen seen;
  ClientSession::Handler handler = seen.handler();
  handler.service = passingThrough(gate);
  // Replaces the plain counter with one that also notes how far the calls had come when the reset
  // was read. The count is raised last, so a test that sees it also sees both numbers.
  handler.reset = [&] {
    startedWhenReset = gate.arrived();
    finishedWhenReset = gate.finished();
    ++seen.resets;
  };
  SessionPtr session = open(handler);
  // One more than may run at once, so the last call must wait for a slot, and with it everything
  // sent behind it.
  const std::size_t calls = live::maxServedCalls + 1;
  for (std::size_t i = 1; i <= calls; ++i) link->send(callNaming(static_cast<std::int64_t>(i), 1));
  link->send(R"({"type":"reset"})");
  // The slots are full and no call can finish, because the gate is still shut.
  ASSERT_TRUE(eventually([&] { return gate.arrived() == live::maxServedCalls; }));
  // A reply behind the waiting call waits with it.
  auto subscribing = spawnTask(subscribeOn(session));
  ASSERT_EQ(link->receive(), R"({"type":"subscribe","id":1})");
  link->send(frames::ok(1, "subscribe"));
  // Letting one call through frees one slot: the last call starts, and only then can the reset and
  // the reply behind it be read.
  gate.let(1);
  ASSERT_TRUE(eventually([&] { return seen.resets == 1; }));
  // The frames behind the last call were read only once a call had finished.
  EXPECT_EQ(startedWhenReset.load(), calls);
  EXPECT_GE(finishedWhenReset.load(), 1u);
  EXPECT_NO_THROW(subscribing.get());
  gate.open();
  std::set<std::int64_t> answered;
  for (std::size_t i = 1; i <= calls; ++i) {
    auto answer = link->receiveObject(20s);
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->at("ok").is_null());
    answered.insert(answer->at("call_id").as_int64());
  }
  EXPECT_EQ(answered.size(), calls);
  // One more call ran in total than the limit allows at once, yet the peak stayed at the limit.
  EXPECT_EQ(gate.peak(), live::maxServedCalls);
  session->close();
}

TEST_F(Session, RepliesBeforeTheWaitingCallAreReadWhileTheCallsRun) {
  Gate gate;
  ClientSession::Handler handler;
  handler.service = passingThrough(gate);
  SessionPtr session = open(handler);
  // Exactly as many as may run, so the slots are full but no call waits for one, and the receive
  // loop stays free to read.
  for (std::size_t i = 1; i <= live::maxServedCalls; ++i) link->send(callNaming(static_cast<std::int64_t>(i), 1));
  ASSERT_TRUE(eventually([&] { return gate.arrived() == live::maxServedCalls; }));
  auto subscribing = spawnTask(subscribeOn(session));
  ASSERT_EQ(link->receive(), R"({"type":"subscribe","id":1})");
  link->send(frames::ok(1, "subscribe"));
  EXPECT_NO_THROW(subscribing.get());
  // The reply came through while all the calls were still held, so it didn't need a free slot.
  EXPECT_EQ(gate.finished(), 0u);
  gate.open();
  session->close();
}

TEST_F(Session, CloseEndsASessionWhoseCallsAllRun) {
  Gate gate;
  ClientSession::Handler handler;
  handler.service = passingThrough(gate);
  SessionPtr session = open(handler);
  auto subscribing = spawnTask(subscribeOn(session));
  // The request must be on the wire before the calls take all slots, so that its reply can be
  // queued behind them.
  ASSERT_TRUE(link->receive());
  const std::size_t calls = live::maxServedCalls + 1;
  for (std::size_t i = 1; i <= calls; ++i) link->send(callNaming(static_cast<std::int64_t>(i), 1));
  link->send(frames::ok(1, "subscribe"));
  ASSERT_TRUE(eventually([&] { return gate.arrived() == live::maxServedCalls; }));
  // The receive loop waits for a slot, with the last call and the reply
  // behind it unread; closing still ends the session and fails the request.
  session->close();
  std::exception_ptr end = runTask(endOf(session));
  const auto* ended = errorAs<TransportError>(end);
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->message(), "The session ended.");
  // The reply was sent but never read, so the caller gets the end of the session and not a
  // success.
  expectFailure<TransportError>(subscribing, [](const TransportError& e) { EXPECT_EQ(e.message(), "The session ended."); });
  // The running calls go on; the one still waiting never runs.
  gate.open();
  ASSERT_TRUE(eventually([&] { return gate.finished() == live::maxServedCalls; }));
  // The last call had been sent before the close, but opening the gate doesn't start it: the
  // number of arrivals stays at the limit.
  EXPECT_EQ(gate.arrived(), live::maxServedCalls);
}

}  // namespace
}  // namespace quorvane
