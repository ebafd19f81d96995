// The client host against the socket peer speaking session frames: the peer
// plays a server that calls the client's services, sends session requests,
// confirms or refuses reports and drops the connection in between; the
// host's "listSessionMessages" check goes through the peer's ordinary calls.

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "QuorvaneKit/Client/QuorvaneClient.hpp"
#include "QuorvaneKit/Credentials/ClientCredential.hpp"
#include "QuorvaneKit/Live/ClientHost.hpp"
#include "QuorvaneKit/Live/Service.hpp"
#include "QuorvaneKit/Live/Traced/Sessions/Sessions.hpp"
#include "QuorvaneKit/Live/Traced/Sessions/ServiceUsage.hpp"
#include "Traced/tests/Live/TracingCases.hpp"
#include "support/Gate.hpp"
#include "support/TestPeer.hpp"

namespace quorvane {
namespace {

using namespace std::chrono_literals;
namespace json = boost::json;
using testing::eventually;
using testing::FrameLink;
using testing::PeerReply;
using testing::PeerRequest;
using testing::TestPeer;
namespace frames = testing::frames;

awaitable<std::optional<SessionMessage>> reportOn(std::shared_ptr<ClientHost> host, SessionReport report, std::int64_t sessionID,
                                                  std::optional<std::string> subagent = std::nullopt) {
  auto reporting = host->report(std::move(report), sessionID, std::move(subagent));
  std::optional<SessionMessage> m = co_await std::move(reporting);
  co_return m;
}

awaitable<void> runOn(std::shared_ptr<ClientHost> host) {
  auto running = host->run();
  co_await std::move(running);
}

SessionReport said(std::string text) {
  return SessionReport::Message{.content = SessionAgentContent::Text{.text = qstring(std::move(text))}, .imageIDs = std::nullopt};
}

SessionReport status(ReportedSessionStatus::Case s) { return SessionReport::Status{.status = ReportedSessionStatus(s)}; }

// A stored agent message as the server answers it.
json::value storedMessage(std::int64_t id, std::int64_t sessionID, std::string_view text) {
  return json::parse(R"({"id":)" + std::to_string(id) + R"(,"session_id":)" + std::to_string(sessionID) +
                     R"(,"sent_at":100,"content":{"sender":"service","kind":"text","text":")" + std::string(text) +
                     R"(","format":"markdown"},"answered":false,"attachment_count":0})");
}

// A step the test waits for may take long on a loaded machine, but never
// for ever: a task that does not finish is a failure, and it is cancelled
// rather than left running into the next test.
constexpr auto patience = 30s;

template <class T>
T waitFor(SpawnedTask<T>& task) {
  if (task.result().wait_for(patience) != std::future_status::ready) {
    ADD_FAILURE() << "the task did not finish";
    task.cancel();
    if (task.result().wait_for(patience) != std::future_status::ready) {
      std::fputs("a task of the test ignores its cancellation\n", stderr);
      std::abort();
    }
  }
  return task.get();
}

class Host : public ::testing::Test {
 protected:
  Host() {
    peer.useFrames();
    // The ordinary call path answers "listSessionMessages" from `listed`.
    peer.onCall([this](const PeerRequest& r) {
      std::lock_guard lock(mutex);
      if (r.type() != "listSessionMessages") return PeerReply::refusal("unknown", "Not here.");
      ++listCalls;
      json::array out;
      for (const auto& m : listed) out.push_back(m);
      return PeerReply::ok("listSessionMessages", out);
    });
  }

  ClientCredential credential() const { return ClientCredential::local("Tests", std::string_view("Test device"), peer.path()); }

  std::shared_ptr<ClientHost> makeHost(std::vector<Service> services, ClientHost::Handler handler = {}) {
    // The host holds its client: the test keeps neither.
    return QuorvaneClient::make(credential(), 10s, 1, 1)->host(std::move(services), std::move(handler));
  }

  // Takes the next session and answers its "hello".
  std::shared_ptr<FrameLink> accept() {
    auto link = peer.session(patience);
    EXPECT_TRUE(link);
    if (!link) return link;
    auto hello = link->receiveObject(patience);
    EXPECT_TRUE(hello);
    if (!hello) return link;
    EXPECT_EQ(hello->at("type"), "hello");
    link->send(frames::ok(frames::idOf(*hello), "hello"));
    return link;
  }

  // The next frame, which must be of `type`.
  static json::object expectFrame(FrameLink& link, std::string_view type) {
    auto f = link.receiveObject(patience);
    EXPECT_TRUE(f) << "no " << type << " frame";
    if (!f) return {};
    EXPECT_EQ(f->at("type"), json::value(type)) << json::serialize(*f);
    return *f;
  }

  // Before the peer, whose handlers use them until it stops.
  std::mutex mutex;
  std::vector<json::value> listed;
  int listCalls = 0;
  TestPeer peer;
};

Service echo() {
  std::map<std::string, ServedFunction> functions;
  functions.emplace("tally", ServedFunction(std::nullopt, true, std::nullopt, [](Tally t) -> awaitable<PlanUsage> {
                      co_return PlanUsage{.label = t.name, .used = 1, .resetsAt = std::nullopt};
                    }));
  // A result that cannot be written as JSON.
  functions.emplace("overflow", ServedFunction(std::nullopt, false, std::nullopt, []() -> awaitable<PlanUsage> {
                      co_return PlanUsage{.label = "x", .used = std::numeric_limits<double>::infinity(), .resetsAt = std::nullopt};
                    }));
  return Service("echo", std::nullopt, std::move(functions), {"/work/projects"}, {}, {});
}

TEST_F(Host, AnnouncesServicesAnswersCallsAndPassesSessionRequests) {
  std::mutex seenMutex;
  std::vector<ClientCall> calls;
  std::atomic<int> connected{0};
  ClientHost::Handler handler;
  handler.call = [&](ClientCall call) -> awaitable<void> {
    std::lock_guard lock(seenMutex);
    calls.push_back(std::move(call));
    co_return;
  };
  handler.connected = [&](std::shared_ptr<ClientSession>) -> awaitable<void> {
    ++connected;
    co_return;
  };
  auto host = makeHost({echo()}, handler);
  auto usage = spawnTask(host->usage(ServiceUsage{.plan = std::nullopt, .pool = UsagePool{.id = "p", .name = "Pool"}}, "echo"));
  waitFor(usage);
  auto running = spawnTask(runOn(host));

  auto link = peer.session(patience);
  ASSERT_TRUE(link);
  auto hello = expectFrame(*link, "hello");
  ASSERT_EQ(hello.at("services").as_array().size(), 1u);
  EXPECT_EQ(hello.at("services").as_array()[0].at("name"), "echo");
  EXPECT_EQ(hello.at("services").as_array()[0].at("directories"), json::parse(R"(["/work/projects"])"));
  link->send(frames::ok(frames::idOf(hello), "hello"));
  // The stored usage follows the announcement and the owner's notice.
  auto usageFrame = expectFrame(*link, "serviceUsage");
  EXPECT_EQ(usageFrame.at("service"), "echo");
  EXPECT_EQ(connected, 1);
  link->send(frames::ok(frames::idOf(usageFrame), "serviceUsage"));

  link->send(R"({"type":"clientServiceCall","call_id":1,"service":"echo","function":"tally","args":{"name":"n","count":1,"tags":[]}})");
  link->send(R"({"type":"clientServiceCall","call_id":2,"service":"other","function":"tally","args":{}})");
  link->send(R"({"type":"clientServiceCall","call_id":3,"service":"echo","function":"tally","args":{"name":1}})");
  link->send(R"({"type":"clientServiceCall","call_id":4,"service":"echo","function":"overflow"})");
  link->send(R"({"type":"clientServiceCall","call_id":5,"service":"echo","function":"missing","args":{}})");
  // Answers may leave in any order.
  std::map<std::int64_t, json::object> answers;
  for (int i = 0; i < 5; ++i) {
    auto f = link->receiveObject(patience);
    ASSERT_TRUE(f);
    answers[f->at("call_id").to_number<std::int64_t>()] = *f;
  }
  EXPECT_EQ(answers[1].at("type"), "clientServiceResult");
  EXPECT_EQ(answers[1].at("ok"), json::parse(R"({"label":"n","used":1.0})"));
  EXPECT_EQ(answers[2].at("error"), "This client offers no service other.");
  EXPECT_EQ(std::string(answers[3].at("error").as_string()).rfind("The arguments aren’t what the function takes: ", 0), 0u);
  // The server is answered even when the result cannot be written.
  EXPECT_EQ(answers[4].at("error"), "A number that isn’t finite can’t be written as JSON.");
  EXPECT_EQ(answers[5].at("error"), "echo has no function missing.");

  // A session request reaches the owner and is accepted.
  link->send(R"({"type":"call","call_id":6,"call":{"kind":"startSession","service":"echo","directory":"/work/projects","session_id":9,"prompt":"Go.","image_ids":[]}})");
  auto accepted = expectFrame(*link, "callResult");
  EXPECT_EQ(json::value(accepted), json::parse(R"({"type":"callResult","call_id":6,"ok":{"kind":"accepted"}})"));
  {
    std::lock_guard lock(seenMutex);
    ASSERT_EQ(calls.size(), 1u);
    const auto* start = calls[0].as<ClientCall::StartSession>();
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->sessionID, 9);
    // The directory comes from the server: only an announced one is accepted.
    EXPECT_TRUE(echo().offersDirectory(start->directory.view()));
    EXPECT_FALSE(echo().offersDirectory("/etc"));
  }
  link->close();
  try {
    waitFor(running);
    ADD_FAILURE() << "run() returned";
  } catch (const TransportError& e) {
    EXPECT_EQ(e.message(), "The session ended.");
  }
}

TEST_F(Host, AtMostSoManyServiceCallsRunAtOnce) {
  testing::Gate gate;
  std::map<std::string, ServedFunction> functions;
  functions.emplace("wait", ServedFunction(std::nullopt, false, std::nullopt, [&gate]() -> awaitable<void> {
                      auto passing = gate.pass();
                      co_await std::move(passing);
                    }));
  functions.emplace("now", ServedFunction(std::nullopt, true, std::nullopt, []() -> awaitable<void> { co_return; }));
  auto host = makeHost({Service("slow", std::nullopt, std::move(functions), {}, {}, {})});
  auto running = spawnTask(runOn(host));
  auto link = accept();
  ASSERT_TRUE(link);
  const std::int64_t quick = 100;
  for (std::size_t i = 1; i <= live::maxServedCalls; ++i)
    link->send(R"({"type":"clientServiceCall","call_id":)" + std::to_string(i) + R"(,"service":"slow","function":"wait"})");
  link->send(R"({"type":"clientServiceCall","call_id":)" + std::to_string(quick) + R"(,"service":"slow","function":"now"})");
  ASSERT_TRUE(eventually([&] { return gate.arrived() == live::maxServedCalls; }, patience));
  // The quick call waits for a slot: the first answer is that of the call
  // let go, and the quick one runs only after it.
  gate.let(1);
  auto first = expectFrame(*link, "clientServiceResult");
  EXPECT_NE(first.at("call_id"), quick);
  EXPECT_TRUE(first.at("ok").is_null());
  auto second = expectFrame(*link, "clientServiceResult");
  EXPECT_EQ(second.at("call_id"), quick);
  gate.open();
  std::set<std::int64_t> ids{first.at("call_id").as_int64(), second.at("call_id").as_int64()};
  for (std::size_t i = 1; i < live::maxServedCalls; ++i) ids.insert(expectFrame(*link, "clientServiceResult").at("call_id").as_int64());
  EXPECT_EQ(ids.size(), live::maxServedCalls + 1);
  EXPECT_EQ(gate.peak(), live::maxServedCalls);
  link->close();
  EXPECT_THROW(waitFor(running), TransportError);
}

// Reports made before, during and between two sessions: each is sent in
// order, the one whose answer was lost is sent again, and each caller gets
// its own answer.
// Reports made by different tasks are held in the order they reach the host,
// which two tasks started one after the other do not decide: the test makes
// each report once the one before it is held.
TEST_F(Host, HeldReportsSurviveABreakAndAreDeliveredOnceEachInTheNextSession) {
  auto host = makeHost({});
  auto first = spawnTask(reportOn(host, status(ReportedSessionStatus::working), 7));

  auto running = spawnTask(runOn(host));
  auto link = accept();
  ASSERT_TRUE(link);
  auto u1 = expectFrame(*link, "sessionUpdate");
  EXPECT_EQ(u1.at("kind"), "status");
  EXPECT_EQ(u1.at("session_id"), 7);
  // Held while the first is on its way: sent only once the first is settled.
  auto second = spawnTask(reportOn(host, said("Looking."), 7));
  EXPECT_FALSE(link->receive(100ms));
  link->send(frames::ok(frames::idOf(u1), "sessionUpdate"));
  EXPECT_FALSE(waitFor(first));
  // The server refuses the second: its caller is told, the session goes on.
  auto u2 = expectFrame(*link, "sessionUpdate");
  EXPECT_EQ(u2.at("kind"), "message");
  link->send(frames::refusal(frames::idOf(u2), "notFound", "No such session."));
  EXPECT_THROW(waitFor(second), ServerError);

  // A status report is sent, and the connection drops before its answer.
  auto third = spawnTask(reportOn(host, status(ReportedSessionStatus::idle), 7));
  auto u3 = expectFrame(*link, "sessionUpdate");
  EXPECT_EQ(u3.at("status"), "idle");
  link->close();
  EXPECT_THROW(waitFor(running), TransportError);
  // One more while no session is served.
  auto fourth = spawnTask(reportOn(host, status(ReportedSessionStatus::failed), 8, "helper"));
  EXPECT_EQ(third.result().wait_for(50ms), std::future_status::timeout);

  auto again = spawnTask(runOn(host));
  auto link2 = accept();
  ASSERT_TRUE(link2);
  // The unsure status report goes again unchanged, then the later one.
  auto r3 = expectFrame(*link2, "sessionUpdate");
  EXPECT_EQ(r3.at("status"), "idle");
  link2->send(frames::ok(frames::idOf(r3), "sessionUpdate"));
  auto r4 = expectFrame(*link2, "sessionUpdate");
  EXPECT_EQ(r4.at("status"), "failed");
  EXPECT_EQ(r4.at("subagent"), "helper");
  link2->send(frames::ok(frames::idOf(r4), "sessionUpdate"));
  EXPECT_FALSE(waitFor(third));
  EXPECT_FALSE(waitFor(fourth));
  // Nothing else is sent.
  EXPECT_FALSE(link2->receive(100ms));
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(listCalls, 0);
  }
  again.cancel();
  EXPECT_THROW(waitFor(again), CancellationError);
}

struct Repeat {
  const char* name;
  bool serverStoredIt;  // whether the lost report's message reached the server
  const char* newestText;
};

// The agent says "Done." twice; the first is confirmed, the second's answer
// is lost. The next session looks for it among the session's messages before
// sending it again, and never takes the first for the second.
TEST_F(Host, AMessageReportWhoseAnswerWasLostIsLookedForBeforeItIsSentAgain) {
  const Repeat cases[] = {
      {"the server stored it", true, "Done."},
      {"the server did not store it", false, "Done."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard lock(mutex);
      listed.clear();
      listCalls = 0;
    }
    auto host = makeHost({});
    auto running = spawnTask(runOn(host));
    auto link = accept();
    ASSERT_TRUE(link);
    auto firstDone = spawnTask(reportOn(host, said("Done."), 3));
    auto u1 = expectFrame(*link, "sessionUpdate");
    link->send(frames::ok(frames::idOf(u1), "sessionUpdate", storedMessage(10, 3, "Done.")));
    auto m1 = waitFor(firstDone);
    ASSERT_TRUE(m1);
    EXPECT_EQ(m1->id, 10);

    auto secondDone = spawnTask(reportOn(host, said("Done."), 3));
    auto u2 = expectFrame(*link, "sessionUpdate");
    EXPECT_EQ(u2.at("content").at("text"), "Done.");
    {
      std::lock_guard lock(mutex);
      listed = {storedMessage(9, 3, "Working on it."), storedMessage(10, 3, "Done.")};
      if (c.serverStoredIt) listed.push_back(storedMessage(11, 3, "Done."));
      // A user's message after it is not the agent's.
      listed.push_back(json::parse(R"({"id":12,"session_id":3,"sent_at":1,"content":{"sender":"user","kind":"text","text":"ok"},"answered":false,"attachment_count":0})"));
    }
    link->close();
    EXPECT_THROW(waitFor(running), TransportError);

    auto again = spawnTask(runOn(host));
    auto link2 = accept();
    ASSERT_TRUE(link2);
    if (c.serverStoredIt) {
      auto m2 = waitFor(secondDone);
      ASSERT_TRUE(m2);
      EXPECT_EQ(m2->id, 11);
      EXPECT_FALSE(link2->receive(100ms)) << "sent twice";
    } else {
      // The newest agent message is the first "Done.", already settled: the
      // second is sent again.
      auto r2 = expectFrame(*link2, "sessionUpdate");
      EXPECT_EQ(r2.at("content").at("text"), "Done.");
      link2->send(frames::ok(frames::idOf(r2), "sessionUpdate", storedMessage(13, 3, "Done.")));
      auto m2 = waitFor(secondDone);
      ASSERT_TRUE(m2);
      EXPECT_EQ(m2->id, 13);
    }
    {
      std::lock_guard lock(mutex);
      EXPECT_EQ(listCalls, 1);
    }
    again.cancel();
    EXPECT_THROW(waitFor(again), CancellationError);
  }
}

TEST_F(Host, StoppingTheHostFailsEveryHeldReportWithWhetherItMayHaveArrived) {
  auto host = makeHost({});
  auto running = spawnTask(runOn(host));
  auto link = accept();
  ASSERT_TRUE(link);
  auto sent = spawnTask(reportOn(host, status(ReportedSessionStatus::working), 4));
  auto u = expectFrame(*link, "sessionUpdate");
  link->close();
  EXPECT_THROW(waitFor(running), TransportError);
  auto waiting = spawnTask(reportOn(host, status(ReportedSessionStatus::idle), 4));

  // The next run is stopped while it opens (the peer never says hello).
  peer.sessionHello(std::nullopt);
  auto stopped = spawnTask(runOn(host));
  ASSERT_TRUE(peer.session(patience));
  stopped.cancel();
  EXPECT_THROW(waitFor(stopped), CancellationError);
  auto outcomeOf = [](SpawnedTask<std::optional<SessionMessage>>& t) {
    try {
      waitFor(t);
    } catch (const TransportError& e) {
      EXPECT_EQ(e.message(), "The host was stopped.");
      EXPECT_TRUE(errorAs<CancellationError>(e.underlying()));
      return e.outcome();
    }
    ADD_FAILURE() << "not stopped";
    return Outcome::didNotRun;
  };
  EXPECT_EQ(outcomeOf(sent), Outcome::mayHaveRun);
  EXPECT_EQ(outcomeOf(waiting), Outcome::didNotRun);
}

TEST_F(Host, ACancelledReportIsDroppedAndTheNextIsUnaffected) {
  auto host = makeHost({});
  auto running = spawnTask(runOn(host));
  auto link = accept();
  ASSERT_TRUE(link);
  auto cancelled = spawnTask(reportOn(host, status(ReportedSessionStatus::working), 4));
  auto u1 = expectFrame(*link, "sessionUpdate");
  cancelled.cancel();
  EXPECT_THROW(waitFor(cancelled), CancellationError);
  auto next = spawnTask(reportOn(host, status(ReportedSessionStatus::idle), 4));
  // The late answer to the cancelled one is dropped; the next goes out after it.
  link->send(frames::ok(frames::idOf(u1), "sessionUpdate"));
  auto u2 = expectFrame(*link, "sessionUpdate");
  EXPECT_EQ(u2.at("status"), "idle");
  link->send(frames::ok(frames::idOf(u2), "sessionUpdate"));
  EXPECT_FALSE(waitFor(next));
  running.cancel();
  EXPECT_THROW(waitFor(running), CancellationError);
}

// A service with one function that answers its own name.
Service named(std::string name) {
  std::map<std::string, ServedFunction> functions;
  functions.emplace("whoami", ServedFunction(std::nullopt, true, std::nullopt, [name]() -> awaitable<PlanUsage> {
                      co_return PlanUsage{.label = name, .used = 0, .resetsAt = std::nullopt};
                    }));
  return Service(std::move(name), std::nullopt, std::move(functions), {}, {}, {});
}

ServiceUsage pooled(std::string pool) { return ServiceUsage{.plan = std::nullopt, .pool = UsagePool{.id = pool, .name = "Pool"}}; }

std::vector<std::string> serviceNames(const json::object& hello) {
  std::vector<std::string> names;
  for (const auto& s : hello.at("services").as_array()) names.emplace_back(s.at("name").as_string());
  return names;
}

// What a "whoami" call into `service` answers: the result's label, or the error.
std::string whoami(FrameLink& link, std::int64_t callID, std::string_view service) {
  link.send(R"({"type":"clientServiceCall","call_id":)" + std::to_string(callID) + R"(,"service":")" + std::string(service) +
            R"(","function":"whoami"})");
  auto answer = link.receiveObject(patience);
  if (!answer) return "no answer";
  if (answer->contains("error")) return std::string(answer->at("error").as_string());
  return std::string(answer->at("ok").at("label").as_string());
}

TEST_F(Host, OfferWhileServedAnnouncesTheNewServicesAndDropsTheUsagesOfOthers) {
  auto host = makeHost({named("alpha")});
  // Stored before any session: one for an offered service, one for a name
  // that is not offered (kept until the next offer).
  auto stored = spawnTask(host->usage(pooled("a"), "alpha"));
  waitFor(stored);
  auto ghost = spawnTask(host->usage(pooled("g"), "ghost"));
  waitFor(ghost);

  auto running = spawnTask(runOn(host));
  auto link = peer.session(patience);
  ASSERT_TRUE(link);
  auto hello = expectFrame(*link, "hello");
  EXPECT_EQ(serviceNames(hello), (std::vector<std::string>{"alpha"}));
  link->send(frames::ok(frames::idOf(hello), "hello"));
  for (const char* name : {"alpha", "ghost"}) {
    auto u = expectFrame(*link, "serviceUsage");
    EXPECT_EQ(u.at("service"), name);
    link->send(frames::ok(frames::idOf(u), "serviceUsage"));
  }
  EXPECT_EQ(whoami(*link, 1, "alpha"), "alpha");

  // Announced at once, in the given order; offer() returns with the answer.
  auto offering = spawnTask(host->offer({named("beta"), named("gamma")}));
  auto announced = expectFrame(*link, "hello");
  EXPECT_EQ(serviceNames(announced), (std::vector<std::string>{"beta", "gamma"}));
  EXPECT_EQ(offering.result().wait_for(100ms), std::future_status::timeout);
  link->send(frames::ok(frames::idOf(announced), "hello"));
  waitFor(offering);
  EXPECT_EQ(whoami(*link, 2, "gamma"), "gamma");
  EXPECT_EQ(whoami(*link, 3, "alpha"), "This client offers no service alpha.");

  // A refused announcement is the caller's error; the services stay stored.
  auto refused = spawnTask(host->offer({named("delta")}));
  auto again = expectFrame(*link, "hello");
  link->send(frames::refusal(frames::idOf(again), "badRequest", "Not those."));
  EXPECT_THROW(waitFor(refused), ServerError);
  EXPECT_EQ(whoami(*link, 4, "delta"), "delta");
  link->close();
  EXPECT_THROW(waitFor(running), TransportError);

  // The next session announces what was stored last and sends no usage:
  // neither "alpha" nor "ghost" is offered any more. The held report comes
  // right after the announcement.
  auto reported = spawnTask(reportOn(host, status(ReportedSessionStatus::working), 5));
  auto next = spawnTask(runOn(host));
  auto link2 = peer.session(patience);
  ASSERT_TRUE(link2);
  auto hello2 = expectFrame(*link2, "hello");
  EXPECT_EQ(serviceNames(hello2), (std::vector<std::string>{"delta"}));
  link2->send(frames::ok(frames::idOf(hello2), "hello"));
  auto update = expectFrame(*link2, "sessionUpdate");
  link2->send(frames::ok(frames::idOf(update), "sessionUpdate"));
  EXPECT_FALSE(waitFor(reported));
  next.cancel();
  EXPECT_THROW(waitFor(next), CancellationError);
}

TEST_F(Host, AUsageWhileServedIsSentAtOnceAndARefusedOneStaysForTheNextSession) {
  auto host = makeHost({named("alpha")});
  auto running = spawnTask(runOn(host));
  auto link = accept();
  ASSERT_TRUE(link);
  // Served once its held report goes out.
  auto reported = spawnTask(reportOn(host, status(ReportedSessionStatus::working), 5));
  auto update = expectFrame(*link, "sessionUpdate");
  link->send(frames::ok(frames::idOf(update), "sessionUpdate"));
  EXPECT_FALSE(waitFor(reported));

  auto sent = spawnTask(host->usage(pooled("first"), "alpha"));
  auto u1 = expectFrame(*link, "serviceUsage");
  EXPECT_EQ(u1.at("service"), "alpha");
  EXPECT_EQ(u1.at("pool").at("id"), "first");
  EXPECT_EQ(sent.result().wait_for(100ms), std::future_status::timeout);
  link->send(frames::ok(frames::idOf(u1), "serviceUsage"));
  waitFor(sent);

  auto refused = spawnTask(host->usage(pooled("second"), "alpha"));
  auto u2 = expectFrame(*link, "serviceUsage");
  link->send(frames::refusal(frames::idOf(u2), "badRequest", "No such plan."));
  try {
    waitFor(refused);
    ADD_FAILURE() << "not refused";
  } catch (const ServerError& e) {
    EXPECT_EQ(e.message(), "No such plan.");
  }
  link->close();
  EXPECT_THROW(waitFor(running), TransportError);

  // The refused usage replaced the first and is sent with the next session.
  auto next = spawnTask(runOn(host));
  auto link2 = accept();
  ASSERT_TRUE(link2);
  auto u3 = expectFrame(*link2, "serviceUsage");
  EXPECT_EQ(u3.at("service"), "alpha");
  EXPECT_EQ(u3.at("pool").at("id"), "second");
  link2->send(frames::ok(frames::idOf(u3), "serviceUsage"));
  next.cancel();
  EXPECT_THROW(waitFor(next), CancellationError);
}

// Usages given while a session opens reach that session too: those stored
// or replaced while the opening sends the others follow them, before the
// held reports.
TEST_F(Host, AUsageGivenWhileTheSessionOpensIsSentInThatSession) {
  auto host = makeHost({named("alpha"), named("beta")});
  auto storing = spawnTask(host->usage(pooled("a1"), "alpha"));
  waitFor(storing);
  auto reported = spawnTask(reportOn(host, status(ReportedSessionStatus::working), 5));

  auto running = spawnTask(runOn(host));
  auto link = accept();
  ASSERT_TRUE(link);
  auto u1 = expectFrame(*link, "serviceUsage");
  EXPECT_EQ(u1.at("pool").at("id"), "a1");
  // Not served yet: stored, and the calls return at once.
  auto replaced = spawnTask(host->usage(pooled("a2"), "alpha"));
  waitFor(replaced);
  auto added = spawnTask(host->usage(pooled("b1"), "beta"));
  waitFor(added);
  link->send(frames::ok(frames::idOf(u1), "serviceUsage"));

  std::vector<std::string> sent;
  for (;;) {
    auto f = link->receiveObject(patience);
    ASSERT_TRUE(f);
    if (f->at("type") != "serviceUsage") {
      EXPECT_EQ(f->at("type"), "sessionUpdate");
      link->send(frames::ok(frames::idOf(*f), "sessionUpdate"));
      break;
    }
    sent.push_back(std::string(f->at("service").as_string()) + ":" + std::string(f->at("pool").at("id").as_string()));
    link->send(frames::ok(frames::idOf(*f), "serviceUsage"));
  }
  EXPECT_EQ(sent, (std::vector<std::string>{"alpha:a2", "beta:b1"}));
  EXPECT_FALSE(waitFor(reported));
  running.cancel();
  EXPECT_THROW(waitFor(running), CancellationError);
}

TEST_F(Host, ServicesOfferedWhileTheSessionOpensAreAnnouncedInThatSession) {
  auto host = makeHost({named("alpha")});
  auto reported = spawnTask(reportOn(host, status(ReportedSessionStatus::working), 5));
  auto running = spawnTask(runOn(host));
  auto link = peer.session(patience);
  ASSERT_TRUE(link);
  auto hello = expectFrame(*link, "hello");
  EXPECT_EQ(serviceNames(hello), (std::vector<std::string>{"alpha"}));
  // Not served yet: stored, and the call returns at once.
  auto offering = spawnTask(host->offer({named("beta")}));
  waitFor(offering);
  link->send(frames::ok(frames::idOf(hello), "hello"));
  auto again = expectFrame(*link, "hello");
  EXPECT_EQ(serviceNames(again), (std::vector<std::string>{"beta"}));
  link->send(frames::ok(frames::idOf(again), "hello"));
  auto update = expectFrame(*link, "sessionUpdate");
  link->send(frames::ok(frames::idOf(update), "sessionUpdate"));
  EXPECT_FALSE(waitFor(reported));
  EXPECT_EQ(whoami(*link, 1, "beta"), "beta");
  running.cancel();
  EXPECT_THROW(waitFor(running), CancellationError);
}

// While a session opens: a refused usage is passed over, and the opening
// goes on to the next usage and the held reports; a usage whose exchange
// breaks ends the opening, and the report stays held for the next run.
TEST_F(Host, AUsageRefusedAtOpeningIsPassedOverAndABrokenOneEndsTheOpening) {
  auto host = makeHost({named("alpha"), named("beta")});
  for (const char* name : {"alpha", "beta"}) {
    auto storing = spawnTask(host->usage(pooled(name), name));
    waitFor(storing);
  }
  auto reported = spawnTask(reportOn(host, status(ReportedSessionStatus::working), 5));

  auto running = spawnTask(runOn(host));
  auto link = accept();
  ASSERT_TRUE(link);
  auto u1 = expectFrame(*link, "serviceUsage");
  EXPECT_EQ(u1.at("service"), "alpha");
  link->send(frames::refusal(frames::idOf(u1), "badRequest", "No such plan."));
  auto u2 = expectFrame(*link, "serviceUsage");
  EXPECT_EQ(u2.at("service"), "beta");
  link->send(frames::ok(frames::idOf(u2), "serviceUsage"));
  auto r1 = expectFrame(*link, "sessionUpdate");
  // The answer is lost: the report stays held, unsure.
  link->close();
  EXPECT_THROW(waitFor(running), TransportError);

  auto next = spawnTask(runOn(host));
  auto link2 = accept();
  ASSERT_TRUE(link2);
  auto u3 = expectFrame(*link2, "serviceUsage");
  EXPECT_EQ(u3.at("service"), "alpha");
  link2->close();
  try {
    waitFor(next);
    ADD_FAILURE() << "run() returned";
  } catch (const TransportError& e) {
    EXPECT_EQ(e.message(), "The session ended.");
  }
  EXPECT_FALSE(link2->receive(100ms)) << "the opening went on";
  EXPECT_EQ(reported.result().wait_for(0s), std::future_status::timeout);

  auto last = spawnTask(runOn(host));
  auto link3 = accept();
  ASSERT_TRUE(link3);
  for (int i = 0; i < 2; ++i) {
    auto u = expectFrame(*link3, "serviceUsage");
    link3->send(frames::ok(frames::idOf(u), "serviceUsage"));
  }
  auto r2 = expectFrame(*link3, "sessionUpdate");
  EXPECT_EQ(r2.at("status"), "working");
  link3->send(frames::ok(frames::idOf(r2), "sessionUpdate"));
  EXPECT_FALSE(waitFor(reported));
  last.cancel();
  EXPECT_THROW(waitFor(last), CancellationError);
}

TEST_F(Host, AFailingConnectedClosesTheSessionAndRunThrowsItsError) {
  auto fail = std::make_shared<std::atomic<bool>>(true);
  auto told = std::make_shared<std::atomic<int>>(0);
  ClientHost::Handler handler;
  handler.connected = [fail, told](std::shared_ptr<ClientSession>) -> awaitable<void> {
    ++*told;
    if (*fail) throw std::runtime_error("Not ready for sessions.");
    co_return;
  };
  auto host = makeHost({named("alpha")}, handler);
  auto storing = spawnTask(host->usage(pooled("a"), "alpha"));
  waitFor(storing);
  auto reported = spawnTask(reportOn(host, status(ReportedSessionStatus::working), 5));

  auto running = spawnTask(runOn(host));
  auto link = accept();
  ASSERT_TRUE(link);
  try {
    waitFor(running);
    ADD_FAILURE() << "run() returned";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Not ready for sessions.");
  }
  EXPECT_TRUE(link->waitForClientClose(patience));
  EXPECT_EQ(*told, 1);
  // Nothing after the announcement: no usage, no report.
  EXPECT_FALSE(link->receive(100ms));
  EXPECT_EQ(reported.result().wait_for(0s), std::future_status::timeout);

  // The next session the owner accepts gets the usage, then the report.
  *fail = false;
  auto next = spawnTask(runOn(host));
  auto link2 = accept();
  ASSERT_TRUE(link2);
  auto u = expectFrame(*link2, "serviceUsage");
  link2->send(frames::ok(frames::idOf(u), "serviceUsage"));
  auto r = expectFrame(*link2, "sessionUpdate");
  link2->send(frames::ok(frames::idOf(r), "sessionUpdate"));
  EXPECT_FALSE(waitFor(reported));
  EXPECT_EQ(*told, 2);
  next.cancel();
  EXPECT_THROW(waitFor(next), CancellationError);
}

}  // namespace
}  // namespace quorvane
