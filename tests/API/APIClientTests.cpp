/*
 * Exercises the API client's three calls (invoke, ask and docs) from the request they build to the
 * error they end in. A test puts replies in a Script, starts a call as a task, then compares the
 * caller's result with the posts that the local TLS peer recorded. Calls of different result types
 * fit one table because each is wrapped as a Call that turns its result into text.
 * ListedCredential records how often it was asked for an access, which shows whether a renewal
 * took place. The later tests swap the peer for an in-memory Transport whose posts and answers lie
 * in one shared, locked Posts. In both setups the last reply repeats, so replies must be set
 * before the call that needs them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <limits>

#include "QuorvaneKit/Async/detail/Timing.hpp"
#include "QuorvaneKit/Client/QuorvaneAPIClient.hpp"
#include "QuorvaneKit/Credentials/KeyCredential.hpp"
#include "Transport/HTTPS/TLSSupport.hpp"

namespace quorvane {
namespace {

using namespace testing;
using Role = Conversation::Message::Role;

// An answer with status 200 that lacks the expected member, or holds it in the wrong type, must
// end in exactly this sentence on each endpoint.
constexpr std::string_view unreadable = "The answer couldn’t be read.";

// The access is taken by value, so the caller's stays unchanged and one pinned access can yield
// both the "one" and the "two" variant.
Access withBearer(Access access, const std::string& token) {
  access.headers["Authorization"] = "Bearer " + token;
  return access;
}

// A credential that lends the first of its accesses, and after each refusal
// the next one (the last one again when it runs out). The ask numbered
// `failingAsk` (from 0), if any, fails instead.
class ListedCredential final : public APICredential {
 public:
  // The list must hold at least one access, since access() indexes it without checking for an
  // empty one.
  explicit ListedCredential(std::vector<Access> accesses, std::optional<int> failingAsk = std::nullopt)
      : accesses_(std::move(accesses)), failingAsk_(failingAsk) {}

  // With the accesses "one" and "two", a first ask without a refusal lends "one", an ask naming a
  // refused access moves on and lends "two", and a further refusal lends "two" again. The refused
  // access is only recorded, not compared with the one lent.
  awaitable<Access> access(std::optional<Access> refused) override {
    Access lent;
    {
      // The guard has its own block so that the mutex is released before the coroutine returns.
      std::lock_guard lock(mutex_);
      // The size before the push is this ask's number, counted from 0. The ask is recorded before
      // the possible throw, so a failing one shows up in asked() too.
      const int ask = static_cast<int>(asked_.size());
      asked_.push_back(refused);
      // An empty optional equals no number, so a credential made without failingAsk gets past this
      // line on each ask.
      if (failingAsk_ == ask) throw CredentialError(CredentialError::Reason::denied, "The key was revoked.");
      if (refused && next_ + 1 < accesses_.size()) ++next_;
      lent = accesses_[next_];
    }
    co_return lent;
  }
  using APICredential::access;

  // The refused access passed to each ask, in order.
  std::vector<std::optional<Access>> asked() const {
    // Returns a copy made under the lock, so a test can inspect it while tasks may still be
    // asking.
    std::lock_guard lock(mutex_);
    return asked_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Access> accesses_;
  std::optional<int> failingAsk_;
  std::size_t next_ = 0;
  std::vector<std::optional<Access>> asked_;
};

// Answers the posts to a path with the scripted replies in turn, the last
// one again once they run out.
class Script {
 public:
  // The handler keeps a pointer to this Script, so the Script must stay alive while the peer
  // answers on the path. Its mutex already keeps it from being copied or moved.
  Script(TlsPeer& peer, std::string path) {
    peer.route(std::move(path), [this](const TlsRequest&) {
      std::lock_guard lock(mutex_);
      // The reply is copied before the pop. One reply stays in the queue, so front() is valid for
      // any number of posts, provided set() was given at least one.
      TlsReply reply = replies_.front();
      if (replies_.size() > 1) replies_.pop_front();
      return reply;
    });
  }
  // Replaces the whole queue, so replies that an earlier case left unused cannot leak into the
  // next one.
  void set(std::vector<TlsReply> replies) {
    std::lock_guard lock(mutex_);
    replies_.assign(replies.begin(), replies.end());
  }

 private:
  std::mutex mutex_;
  // A post that arrives before set() gets a 500, so a forgotten script shows up as a refusal.
  std::deque<TlsReply> replies_{TlsReply::withStatus(500)};
};

// A peer with scripts on the three endpoints and a client whose credential
// renews from the bearer "one" to "two".
struct Fixture {
  // Members are initialised in this order: the scripts register on the peer, the accesses are
  // pinned to it, and the client takes the credential. Reordering them would use a member before
  // it exists.
  TlsPeer peer;
  Script invoke{peer, "api/invoke"}, agent{peer, "api/agent"}, docs{peer, "api/docs"};
  std::shared_ptr<ListedCredential> credential =
      std::make_shared<ListedCredential>(std::vector{withBearer(pinnedAccess(peer), "one"), withBearer(pinnedAccess(peer), "two")});
  QuorvaneAPIClient client{credential};
};

// The outcome must be mayHaveRun because an answer did arrive: the server may have carried out the
// call even though its result can't be decoded. The decoding error must remain reachable as the
// underlying cause.
template <class T>
void expectUnreadable(T& task) {
  expectFailure<TransportError>(task, [](const TransportError& e) {
    EXPECT_EQ(e.outcome(), Outcome::mayHaveRun);
    EXPECT_EQ(e.message(), unreadable);
    EXPECT_TRUE(errorAs<DecodingError>(e.underlying()));
  });
}

// Each call's outcome as text, so that one table holds calls of every type.
using Call = std::function<awaitable<std::string>(const QuorvaneAPIClient&)>;

// Writes the result as JSON, so an empty optional shows as null and a string keeps its quotes: a
// reply of "done" is expected with the quotation marks around it.
template <class R>
std::string show(const R& r) {
  std::string s;
  wire::Writer w(s);
  encode(w, r);
  return s;
}

// R must be named by the caller, since nothing in the arguments reveals it, while A is deduced.
template <class R, class A>
Call invoking(std::string script, A args) {
  return [script, args](const QuorvaneAPIClient& client) -> awaitable<std::string> {
    // The table keeps each lambda, and so its captures, alive while its call runs.
    auto call = client.invoke<R>(script, args);
    R result = co_await std::move(call);
    co_return show(result);
  };
}
// Uses the overload without arguments, which still sends an args member, as null.
template <class R>
Call invokingWithoutArgs(std::string script) {
  return [script](const QuorvaneAPIClient& client) -> awaitable<std::string> {
    auto call = client.invoke<R>(script);
    R result = co_await std::move(call);
    co_return show(result);
  };
}
// Returns the reply as it is, not through show(), so the tables expect Hello without quotes. The
// same holds for reading().
Call asking(Conversation conversation) {
  return [conversation](const QuorvaneAPIClient& client) -> awaitable<std::string> {
    auto call = client.ask(conversation);
    qstring reply = co_await std::move(call);
    co_return reply.str();
  };
}
Call reading(std::optional<qstring> module, bool full) {
  return [module, full](const QuorvaneAPIClient& client) -> awaitable<std::string> {
    auto call = client.docs(module, full);
    qstring docs = co_await std::move(call);
    co_return docs.str();
  };
}

// The coroutine takes the client by reference and reads its captures from the Call, so both must
// outlive the returned task.
SpawnedTask<std::string> start(const Call& call, const QuorvaneAPIClient& client) { return spawnTask(call(client)); }

// ------------------------------------------------------------------ the posts

TEST(APIClient, BuildsThePostOfEachEndpoint) {
  struct Case {
    APIEndpoint endpoint;
    std::string url;
    std::chrono::seconds timeout;
  };
  const Case cases[] = {
      {invokeEndpoint, "https://h:1/base/api/invoke", std::chrono::seconds(90)},
      {agentEndpoint, "https://h:1/base/api/agent", std::chrono::seconds(660)},
      {docsEndpoint, "https://h:1/base/api/docs", std::chrono::seconds(30)},
  };
  // The content-type here is in lower case on purpose: it must be recognised as the same header
  // and replaced. Two headers come in and three go out, because only Accept-Encoding is added.
  Access access{"https://h:1/base", {{"Authorization", "Bearer t"}, {"content-type", "text/plain"}}, std::nullopt};
  for (const auto& c : cases) {
    HTTPRequest r = detail::apiRequest(access, c.endpoint, R"({"full":true})");
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.url, c.url);
    EXPECT_EQ(r.timeout, c.timeout);
    EXPECT_EQ(r.body, R"({"full":true})");
    // The access's own header of the same name gives way; every request
    // asks for no content coding.
    ASSERT_EQ(r.headers.size(), 3u);
    // A missing header becomes an empty text here, so the check fails instead of dereferencing an
    // empty optional.
    EXPECT_EQ(r.header("Accept-Encoding") ? *r.header("Accept-Encoding") : "", "identity");
    ASSERT_TRUE(r.header("Content-Type"));
    EXPECT_EQ(*r.header("Content-Type"), "application/json");
    ASSERT_TRUE(r.header("Authorization"));
    EXPECT_EQ(*r.header("Authorization"), "Bearer t");
  }
}

TEST(APIClient, SendsEachBodyAsItsEndpointReadsIt) {
  Fixture f;
  struct Case {
    std::string name;
    Call call;
    Script* script;
    std::string path, body, answer, result;
  };
  // Bodies are compared as exact text, so member order and escaping count: the path a/b must be
  // sent as a\/b. Absent instructions, preset and module are left out altogether, whereas absent
  // script arguments are written as null.
  const Case cases[] = {
      {"invoke with a list", invoking<std::int64_t>("sum", std::vector<std::int64_t>{1, 2}), &f.invoke, "api/invoke",
       R"({"script":"sum","args":[1,2]})", R"({"result":3})", "3"},
      {"invoke with an object", invoking<qstring>("s", std::map<qstring, qstring>{{"path", "a/b"}}), &f.invoke, "api/invoke",
       R"({"script":"s","args":{"path":"a\/b"}})", R"({"result":"done","log":[]})", R"("done")"},
      {"invoke without arguments", invokingWithoutArgs<JSONValue>("now"), &f.invoke, "api/invoke", R"({"script":"now","args":null})",
       R"({"result":{"a":[1,true]}})", R"({"a":[1,true]})"},
      {"ask without instructions or preset",
       asking(Conversation("c1", std::nullopt, std::nullopt, {{Role::user, "Hi"}, {Role::assistant, "Hello"}})), &f.agent,
       "api/agent", R"({"conversationId":"c1","messages":[{"role":"user","text":"Hi"},{"role":"assistant","text":"Hello"}]})",
       R"({"reply":"Hello","usage":1})", "Hello"},
      {"ask with everything", asking(Conversation("c2", qstring("Be brief."), ConversePreset::init("voice"), {})), &f.agent,
       "api/agent", R"({"conversationId":"c2","instructions":"Be brief.","preset":"voice","messages":[]})", R"({"reply":""})", ""},
      {"docs of everything, short", reading(std::nullopt, false), &f.docs, "api/docs", R"({"full":false})", R"({"docs":"All."})",
       "All."},
      {"docs of a module, in full", reading(qstring("tasks"), true), &f.docs, "api/docs", R"({"module":"tasks","full":true})",
       R"({"docs":"Tasks."})", "Tasks."},
  };
  // The peer's list grows across the cases, so this counts the posts already checked: the third
  // case expects a list of three and reads index 2.
  std::size_t seen = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.script->set({TlsReply::json(c.answer)});
    EXPECT_EQ(runTask(c.call(f.client)), c.result);
    auto received = f.peer.received();
    // Stops the test on a mismatch, because the next line indexes the list. It also proves that
    // each call made exactly one post.
    ASSERT_EQ(received.size(), seen + 1);
    const TlsRequest& r = received[seen++];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, c.path);
    EXPECT_EQ(r.body, c.body);
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    // No case is refused, so the credential stays on its first access throughout.
    EXPECT_EQ(r.header("Authorization"), "Bearer one");
  }
}

TEST(APIClient, ReadsTheMemberOfATwoHundredAnswer) {
  Fixture f;
  struct Case {
    Call call;
    Script* script;
    std::string answer;
    std::optional<std::string> result;  // none: unreadable
  };
  using Optional = std::optional<std::int64_t>;
  // A missing member and a null one are different things. An optional result accepts
  // {"result":null} but not {"other":7}, while a plain integer accepts neither. Names match by
  // case, so Result does not count as result, and extra members beside the wanted one are ignored.
  const Case cases[] = {
      {invoking<std::int64_t>("s", true), &f.invoke, R"({"result":42})", "42"},
      {invoking<std::int64_t>("s", true), &f.invoke, R"({"result":null})", std::nullopt},
      {invoking<std::int64_t>("s", true), &f.invoke, R"({"result":"42"})", std::nullopt},
      {invoking<std::int64_t>("s", true), &f.invoke, R"({})", std::nullopt},
      {invoking<Optional>("s", true), &f.invoke, R"({"result":null})", "null"},
      {invoking<Optional>("s", true), &f.invoke, R"({"result":7})", "7"},
      {invoking<Optional>("s", true), &f.invoke, R"({"other":7})", std::nullopt},
      {invoking<JSONValue>("s", true), &f.invoke, R"({"result":null})", "null"},
      {invoking<JSONValue>("s", true), &f.invoke, R"({"Result":1})", std::nullopt},
      {invoking<std::vector<qstring>>("s", true), &f.invoke, R"({"result":["a",1]})", std::nullopt},
      {invoking<qstring>("s", true), &f.invoke, R"(["result"])", std::nullopt},
      {invoking<qstring>("s", true), &f.invoke, "", std::nullopt},
      {asking(Conversation("c", std::nullopt, std::nullopt, {})), &f.agent, R"({"reply":null})", std::nullopt},
      {asking(Conversation("c", std::nullopt, std::nullopt, {})), &f.agent, R"({"reply":5})", std::nullopt},
      {asking(Conversation("c", std::nullopt, std::nullopt, {})), &f.agent, "Hello", std::nullopt},
      {asking(Conversation("c", std::nullopt, std::nullopt, {})), &f.agent, R"({"reply":"Hi")", std::nullopt},
      {reading(std::nullopt, true), &f.docs, R"({"docs":"D","reply":"R"})", "D"},
      {reading(std::nullopt, true), &f.docs, R"({"reply":"R"})", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    c.script->set({TlsReply::json(c.answer)});
    // The task is started before the branch, and its outcome is read only once, by get() or by
    // expectUnreadable.
    auto task = start(c.call, f.client);
    if (c.result)
      EXPECT_EQ(task.get(), *c.result);
    else
      expectUnreadable(task);
  }
}

// ------------------------------------------------------------------ refusals and renewal

// An API key as the server issues it, and a peer that knows it.
struct KeyedPeer {
  TestKey serverKey = TestKey::p256();
  TestCertificate server = TestCertificate::make(serverKey, CertificateShape{});
  TestKey key = TestKey::p256();
  TestCertificate certificate = TestCertificate::make(key, CertificateShape{}, &server, &serverKey);
  // Must stay below the keys and certificates: options() reads serverKey and certificate while
  // this member is being initialised.
  TlsPeer peer{options()};

  TlsPeerOptions options() const {
    TlsPeerOptions o;
    o.key = serverKey;
    CertificateShape shape;
    shape.ipAddresses = {"127.0.0.1"};
    o.chain = {TestCertificate::make(serverKey, shape)};
    // The expected bytes are copied into the closure, so the check doesn't refer back to this
    // object. Only the one issued certificate passes, not just any signed by the same issuer.
    o.acceptClientCertificate = [expected = certificate.der()](const std::string& der) { return der == expected; };
    return o;
  }
  // The port comes from the running peer, and the private key and its certificate are passed
  // joined in one PEM text.
  std::shared_ptr<KeyCredential> credential() const {
    return std::make_shared<KeyCredential>("127.0.0.1:" + std::to_string(peer.port()), key.privateKeyPEM() + certificate.pem(),
                                           server.pem());
  }
};

TEST(APIClient, AKeyCredentialTakesAFourHundredOneAsFinal) {
  KeyedPeer keyed;
  Script script(keyed.peer, "api/invoke");
  // The second reply would succeed. Were the client to post again after the 401, the call would
  // return 1 and the expected failure would not appear.
  script.set({TlsReply::json(R"({"error":"unauthorized"})", 401), TlsReply::json(R"({"result":1})")});
  QuorvaneAPIClient client(keyed.credential());
  auto task = spawnTask(client.invoke<std::int64_t>("s"));
  expectFailure<APIError>(task, [](const APIError& e) {
    EXPECT_EQ(e.status(), 401);
    EXPECT_EQ(e.code(), APIError::Code::unauthorized);
  });
  EXPECT_EQ(keyed.peer.requests("api/invoke"), 1);
  // The key went as the client's certificate, never as a header.
  auto received = keyed.peer.received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].clientCertificate, keyed.certificate.der());
  EXPECT_FALSE(received[0].header("Authorization"));

  // With the 401 gone, the same client's next call goes through.
  script.set({TlsReply::json(R"({"result":5})")});
  // The result 5 also shows that set() dropped the unused reply with 1.
  EXPECT_EQ(runTask(client.invoke<std::int64_t>("s")), 5);
}

TEST(APIClient, ARenewingCredentialPostsOnceMoreAfterAFourHundredOne) {
  const TlsReply refused = TlsReply::json(R"({"error":{"code":"unauthorized","message":"Sign in again."}})", 401);
  const TlsReply accepted = TlsReply::json(R"({"result":7})");
  struct Case {
    std::string name;
    std::vector<TlsReply> replies;
    int accesses;                        // how many distinct accesses the credential has
    std::vector<std::string> bearers;    // of the posts, in order
    std::optional<int> status;           // of the APIError; none: the result 7
    std::string message;
  };
  // Replies beyond the second post must stay unused: in "renewed, then refused again" the
  // accepting reply is third in the queue, and the call still ends with the second 401. With
  // nothing to renew, the credential lends the refused access again, and the client gives up after
  // one post.
  const Case cases[] = {
      {"accepted at once", {accepted}, 2, {"one"}, std::nullopt, ""},
      {"renewed, then accepted", {refused, accepted}, 2, {"one", "two"}, std::nullopt, ""},
      {"renewed, then refused again", {refused, refused, accepted}, 2, {"one", "two"}, 401, "Sign in again."},
      {"renewed, then failing otherwise", {refused, TlsReply::json(R"({"error":"internal"})", 500)}, 2, {"one", "two"}, 500, "internal"},
      {"nothing to renew", {refused, accepted}, 1, {"one"}, 401, "Sign in again."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own peer, so the list of received posts starts empty and can be compared
    // whole.
    TlsPeer peer;
    Script script(peer, "api/invoke");
    script.set(c.replies);
    std::vector<Access> accesses{withBearer(pinnedAccess(peer), "one")};
    if (c.accesses == 2) accesses.push_back(withBearer(pinnedAccess(peer), "two"));
    auto credential = std::make_shared<ListedCredential>(accesses);
    QuorvaneAPIClient client(credential);

    auto task = spawnTask(client.invoke<std::int64_t>("s"));
    if (c.status) {
      expectFailure<APIError>(task, [&](const APIError& e) {
        EXPECT_EQ(e.status(), *c.status);
        EXPECT_EQ(e.message(), c.message);
      });
    } else {
      EXPECT_EQ(task.get(), 7);
    }
    std::vector<std::string> bearers;
    for (const auto& r : peer.received()) {
      std::string bearer = r.header("Authorization").value_or("");
      // The prefix "Bearer " is 7 characters long. A post without the header yields an empty text,
      // which then shows up in the comparison of the lists.
      bearers.push_back(bearer.starts_with("Bearer ") ? bearer.substr(7) : bearer);
    }
    EXPECT_EQ(bearers, c.bearers);
    // The renewal is asked with the access that was refused, and only after a 401.
    auto asked = credential->asked();
    // Only the first reply decides this. In "renewed, then failing otherwise" the 401 leads to the
    // second ask, and the 500 after it leads to no third.
    const bool renewed = c.replies.front().status == 401;
    // The count is 2 even where there is nothing to renew: the credential is asked again, although
    // no second post follows.
    ASSERT_EQ(asked.size(), renewed ? 2u : 1u);
    EXPECT_FALSE(asked[0]);
    if (renewed) {
      EXPECT_EQ(asked[1], accesses[0]);
    }
  }
}

TEST(APIClient, EveryStatusButTwoHundredIsARefusal) {
  Fixture f;
  struct Case {
    TlsReply reply;
    APIError::Code code;
    std::string message;
    std::optional<std::chrono::seconds> retryAfter;
    Outcome outcome;
  };
  TlsReply limited = TlsReply::json(R"({"error":{"code":"tooManyCalls","message":"Slow down."}})", 429);
  limited.headers.emplace_back("Retry-After", "120");
  // A 201 is refused even though its body holds a good result. An error given as a plain word
  // serves as both code and message. Without a readable error the code is empty and the message
  // names the status. badRequest and tooManyCalls mean that nothing ran, while scriptFailed and
  // answers that aren't Quorvane's leave that open.
  const Case cases[] = {
      {TlsReply::json(R"({"result":1})", 201), "", "The answer wasn’t Quorvane’s (status 201).", std::nullopt, Outcome::mayHaveRun},
      {TlsReply::withStatus(204), "", "The answer wasn’t Quorvane’s (status 204).", std::nullopt, Outcome::mayHaveRun},
      {TlsReply::json(R"({"error":"badRequest"})", 202), "badRequest", "badRequest", std::nullopt, Outcome::didNotRun},
      {limited, "tooManyCalls", "Slow down.", std::chrono::seconds(120), Outcome::didNotRun},
      {TlsReply::json(R"({"error":{"code":"scriptFailed","message":"Line 1."}})", 400), "scriptFailed", "Line 1.", std::nullopt,
       Outcome::mayHaveRun},
      {TlsReply::withStatus(502, "<html>Bad gateway</html>"), "", "The answer wasn’t Quorvane’s (status 502).", std::nullopt,
       Outcome::mayHaveRun},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply.status);
    f.invoke.set({c.reply});
    auto task = spawnTask(f.client.invoke<std::int64_t>("s"));
    expectFailure<APIError>(task, [&](const APIError& e) {
      EXPECT_EQ(e.status(), c.reply.status);
      EXPECT_EQ(e.code(), c.code);
      EXPECT_EQ(e.message(), c.message);
      EXPECT_EQ(e.retryAfter(), c.retryAfter);
      EXPECT_EQ(e.outcome(), c.outcome);
    });
  }
  // None of them was renewed: only a 401 is.
  EXPECT_EQ(f.peer.requests("api/invoke"), static_cast<int>(std::size(cases)));
  // One ask for each case: a renewal would have added a second.
  EXPECT_EQ(f.credential->asked().size(), std::size(cases));
}

TEST(APIClient, InterimAnswersComeBeforeTheAnswer) {
  Fixture f;
  TlsReply continued = TlsReply::json(R"({"result":7})");
  continued.interim = 2;
  TlsReply early;
  // Written out as raw bytes so that a 103 with a header of its own precedes the real answer. The
  // Content-Length of 12 is the length of {"result":8}. A client that took the first status line
  // for the answer would report a refusal.
  early.raw =
      "HTTP/1.1 103 Early Hints\r\nLink: </a>; rel=preload\r\n\r\n"
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 12\r\n\r\n{\"result\":8}";
  // Each call uses up one reply, so the order here is the order of the results 7 and 8.
  f.invoke.set({continued, early});
  EXPECT_EQ(runTask(f.client.invoke<std::int64_t>("s")), 7);
  EXPECT_EQ(runTask(f.client.invoke<std::int64_t>("s")), 8);
  EXPECT_EQ(f.peer.requests("api/invoke"), 2);
}

// ------------------------------------------------------------------ failures before an answer

TEST(APIClient, FailuresOnTheWayAreThrownUnchanged) {
  TlsPeer peer;
  Script script(peer, "api/invoke");
  // A single reply repeats, so each post to this peer gets a 401.
  script.set({TlsReply::json(R"({"error":"unauthorized"})", 401)});
  const Access pinned = withBearer(pinnedAccess(peer), "one");

  // The credential gives no access: nothing is posted.
  {
    // Ask 0 is the one before the first post, so the call fails with no request made.
    QuorvaneAPIClient client(std::make_shared<ListedCredential>(std::vector{pinned}, 0));
    auto task = spawnTask(client.invoke<std::int64_t>("s"));
    expectFailure<CredentialError>(task, [](const CredentialError& e) {
      EXPECT_EQ(e.reason(), CredentialError::Reason::denied);
      EXPECT_EQ(e.message(), "The key was revoked.");
    });
    EXPECT_EQ(peer.requestsTotal(), 0);
  }
  // It cannot renew after the 401: one post.
  {
    // Ask 0 lends "one", the post gets its 401, and ask 1 throws. The credential's error must come
    // through in place of the 401, and the second access is not lent.
    QuorvaneAPIClient client(std::make_shared<ListedCredential>(std::vector{pinned, withBearer(pinned, "two")}, 1));
    auto task = spawnTask(client.invoke<std::int64_t>("s"));
    expectFailure<CredentialError>(task, [](const CredentialError& e) { EXPECT_EQ(e.message(), "The key was revoked."); });
    EXPECT_EQ(peer.requestsTotal(), 1);
  }
  // A base URL that a credential may not go to.
  {
    // The sentence expected below names the scheme and host but leaves out the port 8080.
    Access plain{"http://10.0.0.5:8080", {{"Authorization", "Bearer one"}}, std::nullopt};
    QuorvaneAPIClient client(std::make_shared<ListedCredential>(std::vector{plain}));
    auto task = spawnTask(client.docs(std::nullopt, false));
    expectFailure<CredentialError>(task, [](const CredentialError& e) {
      EXPECT_EQ(e.reason(), CredentialError::Reason::invalid);
      EXPECT_EQ(e.message(), "http://10.0.0.5 isn’t safe to send a credential to.");
    });
  }
  // A body that cannot be encoded: the error comes when the call is awaited,
  // and nothing is sent.
  {
    QuorvaneAPIClient client(std::make_shared<ListedCredential>(std::vector{pinned}));
    std::optional<awaitable<std::int64_t>> call;
    // JSON has no form for NaN. Creating the call must not throw, so it is held in an optional and
    // awaited separately.
    EXPECT_NO_THROW(call.emplace(client.invoke<std::int64_t>("s", std::numeric_limits<double>::quiet_NaN())));
    auto task = spawnTask(std::move(*call));
    expectFailure<EncodingError>(task, [](const EncodingError&) {});
    // The byte FF cannot occur in UTF-8, so this text has no valid JSON form either.
    auto text = spawnTask(client.ask(Conversation("c", std::nullopt, std::nullopt, {{Role::user, "\xFF"}})));
    expectFailure<EncodingError>(text, [](const EncodingError&) {});
    // The one request is still the post from the renewal step above, as the blocks share a peer
    // and its count.
    EXPECT_EQ(peer.requestsTotal(), 1);
  }
  // The server is gone: the sender's transport failure.
  {
    QuorvaneAPIClient client(std::make_shared<ListedCredential>(std::vector{pinned}));
    // This has to be the last block, because the peer is gone for good. With no connection to be
    // had, the outcome can be stated firmly as didNotRun.
    peer.stop();
    auto task = spawnTask(client.invoke<std::int64_t>("s"));
    expectFailure<TransportError>(task, [](const TransportError& e) { EXPECT_EQ(e.outcome(), Outcome::didNotRun); });
  }
}

TEST(APIClient, APostHasOneDeadlineHoweverItsAnswerTrickles) {
  Fixture f;
  // About 120 bytes with the HTTP header, a byte every 20 ms: 2.4 s in all.
  TlsReply slow = TlsReply::json(R"({"result":1,"reply":"Hi","docs":"The docs."})");
  slow.trickle = 20ms;
  // The reply holds result, reply and docs, so it would be readable on each endpoint and only the
  // time can make the call fail.
  for (Script* script : {&f.invoke, &f.agent, &f.docs}) script->set({slow});
  struct Case {
    APIEndpoint endpoint;
    Call call;
  };
  const Case cases[] = {
      {invokeEndpoint, invoking<std::int64_t>("s", std::int64_t(1))},
      {agentEndpoint, asking(Conversation("c", std::nullopt, std::nullopt, {{Role::user, "Hi"}}))},
      {docsEndpoint, reading(std::nullopt, true)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.endpoint.path);
    // The endpoint's own timeout, scaled to 0.3 s.
    timing::ScopedScale fast(0.3 / static_cast<double>(c.endpoint.timeout.count()));
    // For invoke the scale is 0.3 / 90, which turns its 90 s into 0.3 s; for the agent it is 0.3 /
    // 660. A timeout that restarted with each byte would not fire, since the bytes are only 20 ms
    // apart.
    expectCutOffAt(300ms, [&] { return start(c.call, f.client); });
  }
}

TEST(APIClient, CallsRunAtOnce) {
  Fixture f;
  f.agent.set({TlsReply::json(R"({"reply":"Hi"})")});
  // All eight calls are started before the first get(), so they can overlap on the one client.
  // Their conversations are c0 to c7.
  std::vector<SpawnedTask<qstring>> tasks;
  for (int i = 0; i < 8; ++i)
    tasks.push_back(spawnTask(f.client.ask(Conversation(std::string("c").append(std::to_string(i)), std::nullopt, std::nullopt, {{Role::user, "Hi"}}))));
  for (auto& t : tasks) EXPECT_EQ(t.get(), "Hi");
  EXPECT_EQ(f.peer.requests("api/agent"), 8);
}

// ------------------------------------------------------------------ over a transport

struct Posts {
  // Guards both seen and answers, which the test and the running posts share.
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> seen;
  // These are functions, not plain answers, so that an entry can throw in place of answering. The
  // queue starts empty and must be filled before the first post.
  std::deque<std::function<Answer()>> answers;
};

// The parameters are taken by value because a coroutine keeps such copies in its own frame, where
// they last until it runs.
awaitable<Answer> recordPost(std::shared_ptr<Posts> posts, std::string path, std::string body) {
  std::function<Answer()> answer;
  {
    // The lock covers only the bookkeeping. The answer runs after it is released, and whatever it
    // throws reaches the awaiting client.
    std::lock_guard lock(posts->mutex);
    posts->seen.emplace_back(std::move(path), std::move(body));
    answer = posts->answers.front();
    if (posts->answers.size() > 1) posts->answers.pop_front();
  }
  co_return answer();
}

Transport recording(const std::shared_ptr<Posts>& posts) {
  Transport t;
  // This lambda is no coroutine: it hands its capture to recordPost and returns that awaitable, so
  // nothing refers to the lambda afterwards.
  t.post = [posts](std::string path, std::string body) { return recordPost(posts, std::move(path), std::move(body)); };
  return t;
}

TEST(APIClient, AClientOverATransportPostsThroughIt) {
  auto posts = std::make_shared<Posts>();
  QuorvaneAPIClient client(recording(posts));
  // Without a credential there is nothing to renew, which is why the 401 below ends the call after
  // one post.
  EXPECT_FALSE(client.credential());

  struct Case {
    std::function<Answer()> answer;
    std::string error;  // none: the result 5
  };
  const Case cases[] = {
      {[] { return Answer{200, R"({"result":5})", {}, {}, {}}; }, ""},
      {[] { return Answer{401, R"({"error":"unauthorized"})", {}, {}, {}}; }, "unauthorized"},
      {[] { return Answer{200, R"({"reply":5})", {}, {}, {}}; }, std::string(unreadable)},
      {[]() -> Answer { throw TransportError(Outcome::didNotRun, "The mock is closed."); }, "The mock is closed."},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(i);
    {
      std::lock_guard lock(posts->mutex);
      posts->answers = {c.answer};
    }
    if (c.error.empty()) {
      EXPECT_EQ(runTask(client.invoke<std::int64_t>("s", std::vector<std::int64_t>{})), 5);
    } else {
      auto task = spawnTask(client.invoke<std::int64_t>("s", std::vector<std::int64_t>{}));
      // Caught as std::exception because the failing cases end in different types; what() must be
      // the bare message for each.
      expectFailure<std::exception>(task, [&](const std::exception& e) { EXPECT_EQ(e.what(), c.error); });
    }
    // One post per call, a 401 included.
    std::lock_guard lock(posts->mutex);
    // One more post for each case, so post i belongs to case i.
    ASSERT_EQ(posts->seen.size(), i + 1);
    EXPECT_EQ(posts->seen[i].first, "api/invoke");
    // An empty list is sent as [], unlike the null of a call without arguments.
    EXPECT_EQ(posts->seen[i].second, R"({"script":"s","args":[]})");
  }

  // Each endpoint by its path.
  {
    std::lock_guard lock(posts->mutex);
    // One answer serves both calls, since each reads its own member and ignores the other.
    posts->answers = {[] { return Answer{200, R"({"reply":"R","docs":"D"})", {}, {}, {}}; }};
  }
  EXPECT_EQ(runTask(client.ask(Conversation("c", std::nullopt, std::nullopt, {}))), "R");
  EXPECT_EQ(runTask(client.docs(std::nullopt, true)), "D");
  std::lock_guard lock(posts->mutex);
  // The four table cases took indices 0 to 3, so these two calls are at 4 and 5.
  EXPECT_EQ(posts->seen.at(4).first, "api/agent");
  EXPECT_EQ(posts->seen.at(5).first, "api/docs");
}

TEST(APIClient, ACallOutlivesItsClient) {
  auto posts = std::make_shared<Posts>();
  posts->answers = {[] { return Answer{200, R"({"docs":"D"})", {}, {}, {}}; }};
  std::optional<awaitable<qstring>> call;
  {
    // The client is destroyed before its call is awaited, so the call must hold what it needs
    // itself and not refer back to the client.
    QuorvaneAPIClient client(recording(posts));
    call.emplace(client.docs(qstring("m"), false));
  }
  EXPECT_EQ(runTask(std::move(*call)), "D");
}

TEST(APIClient, MessageRoles) {
  EXPECT_EQ(roleFromRawValue("user"), Role::user);
  EXPECT_EQ(roleFromRawValue("assistant"), Role::assistant);
  // The match is exact: a capital letter, a trailing space, an unknown role and an empty text each
  // give no role.
  for (auto word : {"User", "assistant ", "system", ""}) EXPECT_FALSE(roleFromRawValue(word)) << word;
  // A null credential is refused when the client is constructed, not at its first call.
  EXPECT_THROW(QuorvaneAPIClient(std::shared_ptr<APICredential>()), UsageError);
}

}  // namespace
}  // namespace quorvane
