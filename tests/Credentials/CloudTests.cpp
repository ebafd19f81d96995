// Cloud sign-in: the authorization-code flow with PKCE and the issuer
// check, the token request, the renewing cloud credential and the sign-in
// sheet, against the test peer serving "oauth/token" and "api/key" on
// plain HTTP to 127.0.0.1 (where a credential may go without TLS).

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "Platform/WebAuthenticationDesktop.hpp"
#include "Platform/WebAuthenticationDouble.hpp"
#include "QuorvaneKit/Async/Async.hpp"
#include "QuorvaneKit/Credentials/AppAuthorizationQuery.hpp"
#include "QuorvaneKit/Credentials/CloudAuthorization.hpp"
#include "QuorvaneKit/Credentials/CloudCredential.hpp"
#include "QuorvaneKit/Errors/Errors.hpp"
#include "QuorvaneKit/Wire/Coding.hpp"
#include "QuorvaneKit/Wire/detail/PercentEncoding.hpp"
#include "support/ErrorChecks.hpp"
#include "support/TemporaryFolder.hpp"
#include "support/TlsPeer.hpp"

namespace quorvane {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::expectCredentialError;
using testing::TlsPeer;
using testing::TlsPeerOptions;
using testing::TlsReply;
using testing::TlsRequest;
using testing::Wraps;

// Gives the text that operator<< writes for a value, so the redaction checks can search the output
// itself for secrets.
template <class T>
std::string streamed(const T& x) {
  std::ostringstream os;
  os << x;
  return os.str();
}

// The decoded query items of a URL.
std::map<std::string, std::string> queryOf(std::string_view url) {
  std::map<std::string, std::string> out;
  // A URL that doesn't parse and one without a query both come back as an empty map, so a later
  // lookup reads "" and the test's own expectation reports the failure.
  auto pieces = detail::urlPieces(url);
  if (!pieces || !pieces->query) return out;
  auto items = detail::queryItems(*pieces->query);
  // Assigning through the key means a repeated name keeps its last value. A name with no value and
  // a name with an empty one both read as "", so this map can't tell the two apart.
  for (auto& item : items.value()) out[item.name] = item.value.value_or("");
  return out;
}

// A form body has the same name=value&name=value shape as a query, so the query parser reads it as
// it stands, with no "?" in front.
std::map<std::string, std::string> formOf(std::string_view body) {
  std::map<std::string, std::string> out;
  auto items = detail::queryItems(body);
  for (auto& item : items.value()) out[item.name] = item.value.value_or("");
  return out;
}

// The token texts are put between the quotes unescaped, so they must not hold a quote or a
// backslash. The lifetime is written with the stream's default six digits: 3600 gives 3600 and 0
// gives 0, but 1234567 would give 1.23457e+06.
std::string tokenAnswer(std::string_view access, std::string_view refresh = "refresh-2", double expiresIn = 3600) {
  std::ostringstream os;
  os << R"({"access_token":")" << access << R"(","refresh_token":")" << refresh << R"(","expires_in":)" << expiresIn
     << R"(,"token_type":"Bearer"})";
  return os.str();
}

// The expiry counts from cloudNow(), so a negative duration makes a token that has already
// expired. The refresh token is "refresh-1" in every case, which lets a test tell it from the
// "refresh-2" a renewal brings.
CloudTokens tokensExpiringIn(std::chrono::duration<double> d, std::string access = "access-1") {
  return CloudTokens{std::move(access), "refresh-1", cloudNow() + d};
}

// A route's script that a test replaces while the peer's threads may be
// running it: each call runs a copy taken under the lock.
class Script {
 public:
  using Function = std::function<TlsReply(const TlsRequest&)>;
  Script(Function f) : f_(std::move(f)) {}
  // Replacing the function affects later calls; one that has already taken its copy finishes with
  // the old function. What a script captures by reference therefore has to live until its requests
  // are answered.
  Script& operator=(Function f) {
    std::lock_guard lock(mutex_);
    f_ = std::move(f);
    return *this;
  }
  TlsReply operator()(const TlsRequest& r) const {
    // The script runs on its copy after the lock is released, so a slow one holds up neither the
    // other peer threads nor a test that wants to replace it.
    Function f;
    {
      std::lock_guard lock(mutex_);
      f = f_;
    }
    return f(r);
  }

 private:
  // Mutable because the const call operator has to lock it too.
  mutable std::mutex mutex_;
  Function f_;
};

// A cloud on 127.0.0.1: the API and the account site are the same peer.
class CloudTest : public ::testing::Test {
 protected:
  // The routes capture this and look up token_ and identity_ when a request arrives, which is why
  // a test can swap a script after the peer is set up. They are added in the constructor's body,
  // where the members declared after peer_ already exist.
  CloudTest() : peer_(TlsPeerOptions{.tls = false}) {
    peer_.route("oauth/token", [this](const TlsRequest& r) {
      // Read once as the request arrives, so a later change of tokenDelay_ touches later requests
      // alone. It is set on the finished reply and replaces whatever delay the script gave.
      auto delay = tokenDelay_.load();
      TlsReply reply = token_(r);
      reply.delay = delay;
      return reply;
    });
    peer_.route("api/key", [this](const TlsRequest& r) { return identity_(r); });
  }

  // The two URLs differ by the "/account" path although one peer serves both, so a test can see
  // which of them a request or an authorization URL was built from.
  CloudEndpoints endpoints() const { return CloudEndpoints{peer_.baseURL(), peer_.baseURL() + "/account"}; }
  std::shared_ptr<CloudCredential> credential(CloudTokens tokens) {
    return CloudCredential::make("app-id", std::move(tokens), endpoints());
  }
  // The redirect the account site would send for an authorization.
  std::string redirectFor(const std::string& authorizationURL, const std::string& back, std::string_view extra = "code=the-code") {
    // The state is copied from the authorization URL and needs no encoding, as it consists of
    // base64url characters. The issuer is the API's URL, not the account site's. A "?" is added
    // after the redirect, so the redirect passed in must not have a query of its own.
    auto items = queryOf(authorizationURL);
    return back + "?" + std::string(extra) + "&state=" + items["state"] + "&iss=" + text::percentEncodeUnreserved(peer_.baseURL());
  }

  TlsPeer peer_;
  std::atomic<std::chrono::milliseconds> tokenDelay_{0ms};
  // Tests start from "access-1", so seeing "access-2" in a header shows that a token request was
  // made and its answer taken over.
  Script token_{[](const TlsRequest&) { return TlsReply::json(tokenAnswer("access-2")); }};
  // Both the starting token and the renewed one are accepted. A test that needs a refusal starts
  // from another, such as "access-0", and gets the 401.
  Script identity_{[](const TlsRequest& r) {
    if (r.header("Authorization") != "Bearer access-1" && r.header("Authorization") != "Bearer access-2")
      return TlsReply::json(R"({"error":{"code":"unauthorized"}})", 401);
    return TlsReply::json(R"({"app":{"name":"Quorvane Files","clientId":"app-id"},"kind":"app","user":{"id":"u-1"}})");
  }};
};

// ------------------------------------------------------------------ the authorization

TEST(CloudAuthorization, FreshSecretsAndTheS256Challenge) {
  // Two authorizations from the same arguments have to differ in state and challenge, since both
  // rest on fresh random values.
  CloudAuthorization a("app-id", "myapp://cb");
  CloudAuthorization b("app-id", "myapp://cb");
  auto qa = queryOf(a.url()), qb = queryOf(b.url());
  for (const auto& s : {qa["state"], qb["state"], qa["code_challenge"]}) {
    // 43 characters are 32 bytes in base64url without padding: 256 bits at 6 bits a character make
    // 42.67, rounded up. SHA-256 gives 32 bytes, so an S256 challenge has this length whatever the
    // verifier's length.
    EXPECT_EQ(s.size(), 43u);
    EXPECT_EQ(s.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"), std::string::npos);
  }
  EXPECT_NE(qa["state"], qb["state"]);
  EXPECT_NE(qa["code_challenge"], qb["code_challenge"]);
  // RFC 7636, appendix B.
  EXPECT_EQ(detail::codeChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(CloudAuthorization, TheAuthorizationURL) {
  // The client ID holds a space and "&", and the redirect URL a query of its own. Left unencoded,
  // "&more" would read as a separate item; encoded, they come out as app%20id%26more and
  // myapp%3A%2F%2Fcb%3Fx%3D1.
  CloudAuthorization a("app id&more", "myapp://cb?x=1");
  std::string url = a.url();
  const std::string& account = CloudEndpoints::quorvaneCloud().account;
  ASSERT_TRUE(url.starts_with(account + "/authorize?response_type=code&client_id=app%20id%26more&redirect_uri=myapp%3A%2F%2Fcb%3Fx%3D1"
                                        "&code_challenge="))
      << url;
  EXPECT_NE(url.find("&code_challenge_method=S256&state="), std::string::npos);

  // The account URL may carry a path, with or without a final slash. Both forms must give
  // /tenant/authorize, with a single slash between them.
  CloudEndpoints nested{"https://api.example", "https://login.example/tenant/"};
  EXPECT_TRUE(CloudAuthorization("a", "myapp://cb", nested).url().starts_with("https://login.example/tenant/authorize?"));
  nested.account = "https://login.example/tenant";
  EXPECT_TRUE(CloudAuthorization("a", "myapp://cb", nested).url().starts_with("https://login.example/tenant/authorize?"));
}

TEST(CloudAuthorization, EndpointsMustBeSafe) {
  expectCredentialError(
      [] {
        CloudAuthorization("a", "myapp://cb", CloudEndpoints{"http://10.0.0.5:8080", "https://x.example"});
      },
      "http://10.0.0.5 isn’t safe to send a credential to.", CredentialError::Reason::invalid);
  // Here the API is on https and the account site alone is at fault, so this fails if just the
  // first of the two is checked.
  expectCredentialError(
      [] {
        CloudAuthorization("a", "myapp://cb", CloudEndpoints{"https://x.example", "http://login.example"});
      },
      "http://login.example isn’t safe to send a credential to.", CredentialError::Reason::invalid);
  // Plain HTTP is accepted for loopback, by address and by name. The fixture depends on this, as
  // its peer speaks no TLS.
  EXPECT_NO_THROW(CloudAuthorization("a", "myapp://cb", CloudEndpoints{"http://127.0.0.1:9", "http://localhost:9"}));
}

TEST(CloudAuthorization, KeptAsJSON) {
  CloudAuthorization standard("app-id", "myapp://cb");
  auto json = wire::parse(toJSON(standard), {});
  std::vector<std::string> keys;
  for (const auto& kv : json.get_object()) keys.emplace_back(kv.key());
  // With the standard endpoints no URL is stored. The state and the verifier have to be, because a
  // redirect is matched by the one and the token request sends the other.
  EXPECT_EQ(keys, (std::vector<std::string>{"client_id", "redirect_url", "state", "verifier"}));
  // Comparing URLs covers the secrets as well: the URL contains the state and a challenge computed
  // from the verifier, so a change in either would show.
  EXPECT_EQ(fromJSON<CloudAuthorization>(toJSON(standard)).url(), standard.url());

  // Just the API differs from the standard cloud here, so one URL is written and the other left
  // out. Each endpoint is compared on its own.
  CloudAuthorization other("app-id", "myapp://cb", CloudEndpoints{"https://api.example", CloudEndpoints::quorvaneCloud().account});
  json = wire::parse(toJSON(other), {});
  EXPECT_TRUE(json.get_object().contains("api_url"));
  EXPECT_FALSE(json.get_object().contains("account_url"));
  auto kept = fromJSON<CloudAuthorization>(toJSON(other));
  EXPECT_EQ(kept.url(), other.url());
  std::string back = "myapp://cb?code=c&state=" + queryOf(other.url())["state"] + "&iss=https%3A%2F%2Fapi.example";
  // Accepting a redirect issued by api.example proves that the API's URL survived the round trip;
  // the authorization URL alone wouldn't show it.
  EXPECT_TRUE(kept.accepts(back));
  // Without the verifier the code could not be traded for tokens, so the stored form is refused as
  // a whole when it is read.
  EXPECT_THROW(fromJSON<CloudAuthorization>(R"({"client_id":"a","redirect_url":"myapp://cb","state":"s"})"), DecodingError);

  std::string text = streamed(other) + describe(other);
  EXPECT_EQ(streamed(other), "CloudAuthorization(app: app-id, back to: myapp://cb, state: <redacted>)");
  // Both renderings are joined so that one search proves the state is in neither.
  EXPECT_EQ(text.find(queryOf(other.url())["state"]), std::string::npos);
}

TEST(CloudAuthorization, ReadsOnlyItsOwnRedirect) {
  CloudEndpoints endpoints{"https://api.example", "https://login.example"};
  CloudAuthorization a("app-id", "https://localhost:8123/cb", endpoints);
  std::string s = queryOf(a.url())["state"];
  std::string iss = "&iss=https%3A%2F%2Fapi.example";
  struct Case {
    std::string url;
    bool accepted;
  };
  // Rejected rows differ from the accepted ones in one respect, so a failing row points at the
  // rule that broke. State and issuer must match exactly: a repeated, empty or longer state fails,
  // and so does a final slash on the issuer. A redirect has to carry either a code that isn't
  // empty or an error, not both.
  const Case cases[] = {
      {"https://localhost:8123/cb?code=c&state=" + s + iss, true},
      {"https://127.0.0.1:8123/cb?code=c&state=" + s + iss, true},   // loopback answers loopback
      {"https://127.0.0.1:8124/cb?code=c&state=" + s + iss, false},  // another port
      {"https://localhost:8123/other?code=c&state=" + s + iss, false},
      {"HTTPS://localhost:8123/cb?code=c&state=" + s + iss, false},  // schemes compare exactly here
      {"https://example.org:8123/cb?code=c&state=" + s + iss, false},
      {"https://localhost:8123/cb?code=c&state=" + s + "&state=" + s + iss, false},
      {"https://localhost:8123/cb?code=c&state=" + iss, false},
      {"https://localhost:8123/cb?code=c&state=x" + s + iss, false},
      {"https://localhost:8123/cb?code=c&state=" + s, false},                              // no issuer
      {"https://localhost:8123/cb?code=c&state=" + s + "&iss=https%3A%2F%2Fapi.example%2F", false},  // another issuer
      {"https://localhost:8123/cb?code=c&error=access_denied&state=" + s + iss, false},
      {"https://localhost:8123/cb?state=" + s + iss, false},
      {"https://localhost:8123/cb?code=&state=" + s + iss, false},
      {"https://localhost:8123/cb?error=access_denied&state=" + s + iss, true},
  };
  // An error redirect counts as accepted: accepts() says whether the redirect belongs to this
  // authorization, and finish() then turns it into the failure it reports.
  for (const auto& c : cases) EXPECT_EQ(a.accepts(c.url), c.accepted) << c.url;

  auto finish = [&](const std::string& url) { runTask(a.finish(url)); };
  // Takes the third row, the one with port 8124. If rows are moved, this index must still point at
  // a rejected one.
  expectCredentialError([&] { finish(cases[2].url); }, "That isn’t the answer to this authorization.",
                        CredentialError::Reason::callbackMismatch);
  // access_denied means the user or the site said no, and becomes denied. The other error code
  // below becomes unavailable, with the code kept in the message.
  expectCredentialError([&] { finish("https://localhost:8123/cb?error=access_denied&state=" + s + iss); },
                        "The app wasn’t connected.", CredentialError::Reason::denied);
  expectCredentialError([&] { finish("https://localhost:8123/cb?error=temporarily_unavailable&state=" + s + iss); },
                        "Quorvane Cloud answered temporarily_unavailable.", CredentialError::Reason::unavailable);
}

TEST_F(CloudTest, FinishingTradesTheCodeForTokens) {
  CloudAuthorization a("app-id", "myapp://cb", endpoints());
  // Remembered before the request, so the script can hash the verifier it receives and compare.
  // That ties the two halves of PKCE together without reading the verifier from the object.
  std::string challenge = queryOf(a.url())["code_challenge"];
  token_ = [&](const TlsRequest& r) {
    auto form = formOf(r.body);
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.header("Content-Type"), "application/x-www-form-urlencoded");
    // The app has no client secret to send. It is named by client_id in the form, and the verifier
    // shows that the same party began the sign-in.
    EXPECT_FALSE(r.header("Authorization"));
    EXPECT_EQ(form["grant_type"], "authorization_code");
    EXPECT_EQ(form["code"], "the-code");
    EXPECT_EQ(form["client_id"], "app-id");
    EXPECT_EQ(form["redirect_uri"], "myapp://cb");
    // The verifier the token request proves is the one the challenge was made of.
    EXPECT_EQ(detail::codeChallenge(form["code_verifier"]), challenge);
    return TlsReply::json(tokenAnswer("access-2", "refresh-2", 3600));
  };
  auto c = runTask(a.finish(redirectFor(a.url(), "myapp://cb")));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->clientID(), "app-id");
  EXPECT_EQ(c->api(), peer_.baseURL());
  EXPECT_EQ(c->tokens().accessToken, "access-2");
  EXPECT_EQ(c->tokens().refreshToken, "refresh-2");
  // The expiry is set before this line reads the clock, so the time left is at most the 3600 s
  // granted. The lower bound leaves 100 s for a slow run.
  auto left = c->tokens().expiresAt - cloudNow();
  EXPECT_GT(left, 3500s);
  EXPECT_LE(left, 3600s);
  EXPECT_EQ(peer_.requests("oauth/token"), 1);
}

TEST_F(CloudTest, AnswersOfTheTokenEndpoint) {
  CloudAuthorization a("app-id", "myapp://cb", endpoints());
  struct Case {
    TlsReply reply;
    CredentialError::Reason reason;
    std::string_view message;
  };
  // The first three rows answer 200 with something unusable: a lifetime of 0, no refresh token,
  // and no JSON. The others are refusals, where the code decides: invalid_grant asks for a new
  // connection and invalid_client is invalid, though both come with status 400.
  const Case cases[] = {
      {TlsReply::json(tokenAnswer("a", "r", 0)), CredentialError::Reason::unavailable, "Quorvane Cloud’s answer couldn’t be read."},
      {TlsReply::json(R"({"access_token":"a","expires_in":60})"), CredentialError::Reason::unavailable,
       "Quorvane Cloud’s answer couldn’t be read."},
      {TlsReply::json("<html>"), CredentialError::Reason::unavailable, "Quorvane Cloud’s answer couldn’t be read."},
      {TlsReply::json(R"({"error":{"code":"invalid_grant","message":"used"}})", 400), CredentialError::Reason::reconnectRequired,
       "Quorvane Cloud no longer takes this, so the app has to be connected again."},
      {TlsReply::json(R"({"error":{"code":"busy"}})", 503), CredentialError::Reason::unavailable, "Quorvane Cloud couldn’t answer just now."},
      {TlsReply::json(R"({"error":{"code":"invalid_client"}})", 400), CredentialError::Reason::invalid,
       "Quorvane Cloud answered invalid_client."},
      {TlsReply::withStatus(400, "nonsense"), CredentialError::Reason::invalid, "Quorvane Cloud answered ."},
  };
  for (const auto& c : cases) {
    token_ = [&](const TlsRequest&) { return c.reply; };
    // The same authorization is finished again for each row, so a failed attempt must not use it
    // up.
    auto e = expectCredentialError([&] { runTask(a.finish(redirectFor(a.url(), "myapp://cb"))); }, c.message, c.reason,
                                   Wraps::anything);
    // A refusal carries the server's APIError as its cause. The rows with status 200 hold no
    // refusal from the server, so no cause of that type is asked of them.
    if (c.reply.status != 200) {
      EXPECT_TRUE(errorAs<APIError>(e.underlying())) << c.message;
    }
  }
}

// ------------------------------------------------------------------ the credential

TEST_F(CloudTest, AFreshTokenIsUsedAsItIs) {
  auto c = credential(tokensExpiringIn(10min));
  Access a = runTask(c->access());
  EXPECT_EQ(a.baseURL, peer_.baseURL());
  EXPECT_EQ(a.headers, (std::map<std::string, std::string>{{"Authorization", "Bearer access-1"}}));
  EXPECT_FALSE(a.tls);
  // Refused with an older token, or with none: the current token is the answer.
  Access older = a;
  // The access passed in is the one a server refused. It holds an older token than the credential
  // does, so the refusal says nothing about the current token and no renewal is due.
  older.headers["Authorization"] = "Bearer access-0";
  EXPECT_EQ(runTask(c->access(older)), a);
  Access bare{peer_.baseURL(), {}, std::nullopt};
  EXPECT_EQ(runTask(c->access(bare)), a);
  EXPECT_EQ(peer_.requests("oauth/token"), 0);
}

TEST_F(CloudTest, RenewsNearExpiryOrAfterARefusal) {
  // 119 s left is still valid, yet it is renewed, while the tests with 10 minutes left are not.
  // The margin before expiry therefore lies between those two.
  for (auto left : {std::chrono::duration<double>(119), std::chrono::duration<double>(-5)}) {
    auto c = credential(tokensExpiringIn(left));
    EXPECT_EQ(runTask(c->access()).headers.at("Authorization"), "Bearer access-2");
    EXPECT_EQ(c->tokens().refreshToken, "refresh-2");
  }
  // One request for each of the two credentials made in the loop.
  EXPECT_EQ(peer_.requests("oauth/token"), 2);
  auto form = formOf(peer_.received().back().body);
  // Comparing the whole map also proves that nothing else was sent. The refresh token is the old
  // one, "refresh-1".
  EXPECT_EQ(form, (std::map<std::string, std::string>{{"client_id", "app-id"}, {"grant_type", "refresh_token"}, {"refresh_token", "refresh-1"}}));

  auto c = credential(tokensExpiringIn(10min));
  Access refused = runTask(c->access());
  // This time the refused access holds the current token, so it is renewed although 10 minutes are
  // left, and the count goes from 2 to 3.
  EXPECT_EQ(runTask(c->access(refused)).headers.at("Authorization"), "Bearer access-2");
  EXPECT_EQ(peer_.requests("oauth/token"), 3);
}

TEST_F(CloudTest, TenCallersShareOneRenewal) {
  // The delay keeps the first renewal in flight while the other callers arrive. With a quick
  // answer, late callers could find a fresh token, and one request would no longer prove that they
  // shared it.
  tokenDelay_ = 200ms;
  auto c = credential(tokensExpiringIn(-1s));
  std::vector<SpawnedTask<Access>> tasks;
  // Tasks are all started before the first is waited for; waiting inside this loop would run them
  // one after another.
  for (int i = 0; i < 10; ++i) tasks.push_back(spawnTask(c->access()));
  for (auto& t : tasks) EXPECT_EQ(t.get().headers.at("Authorization"), "Bearer access-2");
  EXPECT_EQ(peer_.requests("oauth/token"), 1);
}

TEST_F(CloudTest, ACancelledWaiterLeavesTheRenewalToTheOthers) {
  tokenDelay_ = 300ms;
  auto c = credential(tokensExpiringIn(-1s));
  auto first = spawnTask(c->access());
  auto second = spawnTask(c->access());
  // Waits until the request has reached the peer, so the cancellation falls into the 300 ms before
  // the reply and not before the renewal began.
  ASSERT_TRUE(eventually([&] { return peer_.requests("oauth/token") == 1; }));
  second.cancel();
  // The cancelled caller gets its own CancellationError, while the shared request goes on and
  // answers the first caller, with no second request.
  EXPECT_THROW(second.get(), CancellationError);
  EXPECT_EQ(first.get().headers.at("Authorization"), "Bearer access-2");
  EXPECT_EQ(peer_.requests("oauth/token"), 1);
}

TEST_F(CloudTest, ARefusedRefreshTokenDisconnectsUntilAdopted) {
  token_ = [](const TlsRequest&) { return TlsReply::json(R"({"error":{"code":"invalid_grant"}})", 400); };
  auto c = credential(tokensExpiringIn(-1s));
  const std::string_view message = "Quorvane Cloud no longer takes this, so the app has to be connected again.";
  expectCredentialError([&] { runTask(c->access()); }, message, CredentialError::Reason::reconnectRequired, Wraps::anything);
  EXPECT_EQ(peer_.requests("oauth/token"), 1);
  // The refusal is remembered: access() and identity() now fail with the same error by themselves.
  // The total covers the key route too, so identity() didn't ask there either.
  expectCredentialError([&] { runTask(c->access()); }, message, CredentialError::Reason::reconnectRequired, Wraps::anything);
  expectCredentialError([&] { runTask(c->identity()); }, message, CredentialError::Reason::reconnectRequired, Wraps::anything);
  EXPECT_EQ(peer_.requestsTotal(), 1);  // nothing more was sent

  // New tokens clear the remembered refusal. The header shows "access-1" and not "access-2", so
  // they were used as given, without a renewal.
  c->adopt(tokensExpiringIn(1h, "access-1"));
  EXPECT_EQ(runTask(c->access()).headers.at("Authorization"), "Bearer access-1");
}

TEST_F(CloudTest, OneTransportFailureIsTriedAgain) {
  std::atomic<int> calls{0};
  // Closes the connection without an answer, which the client sees as a transport failure and not
  // as a refusal by the cloud.
  auto lost = [] {
    TlsReply r;
    r.raw = "";
    r.close = true;
    return r;
  };
  // The counter starts at 0, so the first request is lost and the second answered: calls ends at
  // 2, and the caller notices nothing.
  token_ = [&](const TlsRequest&) { return calls++ == 0 ? lost() : TlsReply::json(tokenAnswer("access-2")); };
  auto c = credential(tokensExpiringIn(-1s));
  EXPECT_EQ(runTask(c->access()).headers.at("Authorization"), "Bearer access-2");
  EXPECT_EQ(calls, 2);

  token_ = [&](const TlsRequest&) { return lost(); };
  auto d = credential(tokensExpiringIn(-1s));
  auto e = expectCredentialError([&] { runTask(d->access()); }, "Quorvane Cloud couldn’t be reached.",
                                 CredentialError::Reason::unavailable, Wraps::anything);
  EXPECT_TRUE(errorAs<TransportError>(e.underlying()));
  // Unreachable is not disconnected: the next access asks again.
  token_ = [](const TlsRequest&) { return TlsReply::json(tokenAnswer("access-3")); };
  EXPECT_EQ(runTask(d->access()).headers.at("Authorization"), "Bearer access-3");
}

TEST_F(CloudTest, TheKeepHandler) {
  auto c = credential(tokensExpiringIn(-1s));
  std::vector<std::string> kept;
  // The handler wraps the renewal. Once renew() has returned, the credential already holds the new
  // tokens, so this is the point at which they can be stored.
  c->onRenew([&](std::shared_ptr<CloudCredential> credential, CloudCredential::RenewAction renew) -> awaitable<void> {
    co_await renew();
    kept.push_back(credential->tokens().accessToken);
  });
  EXPECT_EQ(runTask(c->access()).headers.at("Authorization"), "Bearer access-2");
  EXPECT_EQ(kept, std::vector<std::string>{"access-2"});

  // A handler that cannot keep the tokens: they are renewed in memory, and
  // every access renews again until one is kept.
  auto d = credential(tokensExpiringIn(-1s));
  std::atomic<bool> fails{true};
  d->onRenew([&](std::shared_ptr<CloudCredential>, CloudCredential::RenewAction renew) -> awaitable<void> {
    co_await renew();
    if (fails) throw std::runtime_error("The keychain is locked.");
  });
  auto e = expectCredentialError([&] { runTask(d->access()); }, "The renewed credential couldn’t be kept.",
                                 CredentialError::Reason::notKept, Wraps::anything);
  ASSERT_TRUE(e.underlying());
  EXPECT_EQ(d->tokens().accessToken, "access-2");
  // One renewal for c and one for d. The count is for the whole fixture, so each later figure in
  // this test builds on the ones before it.
  EXPECT_EQ(peer_.requests("oauth/token"), 2);
  fails = false;
  // The new token is also called "access-2", so the header can't show the repeated renewal; the
  // request count rising to 3 does.
  EXPECT_EQ(runTask(d->access()).headers.at("Authorization"), "Bearer access-2");  // fresh, yet renewed again
  EXPECT_EQ(peer_.requests("oauth/token"), 3);
  runTask(d->access());
  EXPECT_EQ(peer_.requests("oauth/token"), 3);  // kept now

  // A handler that renews nothing ends the renewal; the token stays.
  auto f = credential(tokensExpiringIn(-1s));
  // The token expired a second ago, yet access() hands it out: the handler has the last word on
  // whether a request is sent, and the count stays at 3.
  f->onRenew([](std::shared_ptr<CloudCredential>, CloudCredential::RenewAction) -> awaitable<void> { co_return; });
  EXPECT_EQ(runTask(f->access()).headers.at("Authorization"), "Bearer access-1");
  EXPECT_EQ(peer_.requests("oauth/token"), 3);

  // The refresh's own failure wins over the handler's.
  token_ = [](const TlsRequest&) { return TlsReply::json(R"({"error":{"code":"invalid_grant"}})", 400); };
  auto g = credential(tokensExpiringIn(-1s));
  g->onRenew([](std::shared_ptr<CloudCredential>, CloudCredential::RenewAction renew) -> awaitable<void> {
    co_await renew();
  });
  expectCredentialError([&] { runTask(g->access()); },
                        "Quorvane Cloud no longer takes this, so the app has to be connected again.",
                        CredentialError::Reason::reconnectRequired, Wraps::anything);

  // A handler that tries again after a failed renewal: the second try's
  // success is not turned into the first one's failure.
  int tries = 0;
  token_ = [&](const TlsRequest&) {
    return tries++ == 0 ? TlsReply::json(R"({"error":{"code":"server_error"}})", 500) : TlsReply::json(tokenAnswer("access-4"));
  };
  auto h = credential(tokensExpiringIn(-1s));
  bool secondTrySucceeded = false;
  h->onRenew([&](std::shared_ptr<CloudCredential>, CloudCredential::RenewAction renew) -> awaitable<void> {
    try {
      co_await renew();
    } catch (const std::exception&) {
    }
    // The second try stands after the catch block because C++ doesn't allow co_await inside a
    // handler.
    co_await renew();
    secondTrySucceeded = true;
  });
  EXPECT_EQ(runTask(h->access()).headers.at("Authorization"), "Bearer access-4");
  EXPECT_TRUE(secondTrySucceeded);
}

// A renewal that started from older tokens does not overwrite tokens
// adopted while it ran, nor disconnect them when the cloud refuses the
// older refresh token.
TEST_F(CloudTest, AdoptedTokensOutliveARenewalInFlight) {
  tokenDelay_ = 300ms;
  auto c = credential(tokensExpiringIn(-1s));
  auto renewing = spawnTask(c->access());
  ASSERT_TRUE(eventually([&] { return peer_.requests("oauth/token") == 1; }));
  // Adopted while the peer still holds back its answer. That answer brings "access-2", but the
  // waiting caller must be given the adopted token.
  c->adopt(tokensExpiringIn(1h, "adopted"));
  EXPECT_EQ(renewing.get().headers.at("Authorization"), "Bearer adopted");
  EXPECT_EQ(c->tokens().accessToken, "adopted");

  token_ = [](const TlsRequest&) { return TlsReply::json(R"({"error":{"code":"invalid_grant"}})", 400); };
  auto d = credential(tokensExpiringIn(-1s));
  auto refused = spawnTask(d->access());
  ASSERT_TRUE(eventually([&] { return peer_.requests("oauth/token") == 2; }));
  d->adopt(tokensExpiringIn(1h, "adopted"));
  EXPECT_EQ(refused.get().headers.at("Authorization"), "Bearer adopted");
  // A second access shows that the late invalid_grant didn't mark the credential as disconnected;
  // otherwise this call would throw.
  EXPECT_EQ(runTask(d->access()).headers.at("Authorization"), "Bearer adopted");
}

TEST_F(CloudTest, Identity) {
  auto c = credential(tokensExpiringIn(1h));
  CloudIdentity id = runTask(c->identity());
  EXPECT_EQ(id.app.name, "Quorvane Files");
  EXPECT_EQ(id.app.clientId, qstring("app-id"));
  EXPECT_EQ(id.kind, "app");
  EXPECT_FALSE(id.access);
  EXPECT_EQ(id.user.id, "u-1");
  EXPECT_EQ(peer_.received().back().method, "GET");

  // Refused: renewed once, and asked once more.
  auto stale = credential(tokensExpiringIn(1h, "access-0"));
  EXPECT_EQ(runTask(stale->identity()).user.id, "u-1");
  EXPECT_EQ(peer_.requests("oauth/token"), 1);
  // One request by c and two by stale: "access-0" gets the 401, and the renewed "access-2" gets
  // the answer.
  EXPECT_EQ(peer_.requests("api/key"), 3);

  identity_ = [](const TlsRequest&) { return TlsReply::json(R"({"error":{"code":"forbidden","message":"No."}})", 403); };
  try {
    // Without the failure on the next line, a call that returned normally would pass the test
    // unnoticed. A different exception type isn't caught here and fails the test as well.
    runTask(c->identity());
    ADD_FAILURE();
  } catch (const APIError& e) {
    EXPECT_EQ(e.status(), 403);
    EXPECT_EQ(e.code().rawValue, "forbidden");
  }
  identity_ = [](const TlsRequest&) { return TlsReply::json(R"({"app":{}})"); };
  try {
    runTask(c->identity());
    ADD_FAILURE();
  } catch (const TransportError& e) {
    // The request was sent and answered before the reading failed, so the error has to say that
    // the server may have acted on it.
    EXPECT_EQ(e.outcome(), Outcome::mayHaveRun);
    EXPECT_EQ(e.message(), "The answer couldn’t be read.");
  }
}

TEST(CloudCredential, StoredForm) {
  // The quarter-second detail matters: 1777629600.75 is stored as 1777629600, cut down and not
  // rounded up, so a credential read back never seems to last longer than it does.
  CloudTokens tokens{"SECRET-ACCESS", "SECRET-REFRESH", CloudDate(std::chrono::duration<double>(1777629600.75))};
  auto c = CloudCredential::make("app-id", tokens);
  auto json = wire::parse(toJSON(*c), {});
  EXPECT_EQ(json, wire::parse(R"({"type":"cloud","client_id":"app-id","access_token":"SECRET-ACCESS","refresh_token":"SECRET-REFRESH",)"
                              R"("expires_at":1777629600})",
                              {}));
  auto read = cloudCredentialFromJSON(toJSON(*c));
  EXPECT_EQ(read->api(), CloudEndpoints::quorvaneCloud().api);
  EXPECT_EQ(read->tokens().expiresAt.time_since_epoch().count(), 1777629600.0);

  auto other = CloudCredential::make("app-id", tokens, CloudEndpoints{"http://127.0.0.1:9", "https://x.example"});
  // The JSON writer escapes slashes, so the text to look for has "\/" where the URL has "/".
  EXPECT_NE(toJSON(*other).find(R"("api_url":"http:\/\/127.0.0.1:9")"), std::string::npos);
  EXPECT_EQ(cloudCredentialFromJSON(toJSON(*other))->api(), "http://127.0.0.1:9");
  // A number in exponent form is a valid expiry; a string holding digits, tested further down, is
  // not.
  EXPECT_EQ(cloudCredentialFromJSON(R"({"type":"cloud","client_id":"a","access_token":"x","refresh_token":"y","expires_at":1.5e9})")
                ->tokens()
                .expiresAt.time_since_epoch()
                .count(),
            1.5e9);

  expectCredentialError([] { cloudCredentialFromJSON(R"({"type":"key","client_id":"a"})"); }, "That isn’t a cloud credential.",
                        CredentialError::Reason::invalid);
  // A stored API URL passes the same check as a new one, so editing the saved JSON can't send the
  // tokens over plain HTTP to another host.
  expectCredentialError(
      [] {
        cloudCredentialFromJSON(
            R"({"type":"cloud","client_id":"a","access_token":"x","refresh_token":"y","expires_at":1,"api_url":"http://10.1.1.1"})");
      },
      "http://10.1.1.1 isn’t safe to send a credential to.", CredentialError::Reason::invalid);
  EXPECT_THROW(cloudCredentialFromJSON(R"({"type":"cloud","client_id":"a","access_token":"x","expires_at":1})"), DecodingError);
  EXPECT_THROW(cloudCredentialFromJSON(R"({"type":"cloud","client_id":"a","access_token":"x","refresh_token":"y","expires_at":"1"})"),
               DecodingError);

  // An expiry past what 64 bits of seconds hold is written as the farthest.
  auto far = CloudCredential::make("a", CloudTokens{"x", "y", CloudDate(std::chrono::duration<double>(1e300))});
  // 1e300 doesn't fit a 64-bit integer, and converting such a double directly is undefined in C++,
  // so the value has to be limited to 9223372036854775807 first.
  EXPECT_NE(toJSON(*far).find(R"("expires_at":9223372036854775807)"), std::string::npos);

  std::string text = streamed(*c) + describe(*c) + streamed(c->tokens());
  // Both tokens contain "SECRET", so one search through the three renderings covers the access and
  // the refresh token.
  EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
  EXPECT_EQ(streamed(*c), "CloudCredential(app: app-id, tokens: <redacted>)");
  EXPECT_EQ(streamed(tokens), "CloudTokens(<redacted>, expiresAt: 2026-05-01 10:00:00 +0000)");
}

TEST(CloudEndpoints, DefaultsAndJSON) {
  const auto& standard = CloudEndpoints::quorvaneCloud();
  for (const auto& url : {standard.api, standard.account}) {
    auto pieces = detail::urlPieces(url);
    ASSERT_TRUE(pieces);
    EXPECT_EQ(pieces->scheme, "https");
    EXPECT_TRUE(pieces->host && !pieces->host->empty());
    // Paths such as /authorize are added to these URLs, so the defaults bring none of their own.
    EXPECT_EQ(pieces->path, "");
  }
  EXPECT_EQ(fromJSON<CloudEndpoints>(toJSON(standard)), standard);
  EXPECT_THROW(fromJSON<CloudEndpoints>(R"({"api":"https://a"})"), DecodingError);
  // Decoding checks that each endpoint is a URL, not just that the member is there.
  EXPECT_THROW(fromJSON<CloudEndpoints>(R"({"api":"https://a","account":"not a url"})"), DecodingError);
  EXPECT_EQ(std::hash<CloudEndpoints>()(standard), std::hash<CloudEndpoints>()(CloudEndpoints(standard)));
}

TEST(CloudIdentity, Reads) {
  // The client ID, the access and the user's name may be missing, and an unknown member is
  // ignored. The user itself is required, as the last check shows.
  auto id = fromJSON<CloudIdentity>(R"({"app":{"name":"A"},"kind":"user","access":"full","user":{"id":"7","name":"Ann"},"extra":1})");
  EXPECT_EQ(id.app.name, "A");
  EXPECT_FALSE(id.app.clientId);
  EXPECT_EQ(id.access, qstring("full"));
  EXPECT_EQ(id.user.name, qstring("Ann"));
  EXPECT_THROW(fromJSON<CloudIdentity>(R"({"app":{"name":"A"},"kind":"user"})"), DecodingError);
}

// ------------------------------------------------------------------ the sign-in sheet

class SignInTest : public CloudTest {
 protected:
  awaitable<std::shared_ptr<CloudCredential>> authorize(std::string redirect) {
    return CloudCredential::authorize("app-id", std::move(redirect), platform::PresentationAnchor{"x11:0x2a"}, endpoints(), web_);
  }
  platform::ScriptedWebAuthentication web_;
};

TEST_F(SignInTest, SignsInThroughTheSheet) {
  // Plays the browser: as soon as the session starts, it answers with a redirect built from the
  // session's own URL, so state and issuer match.
  web_.onStart = [this](platform::ScriptedWebAuthentication::Session& s) {
    EXPECT_TRUE(s.redirect(redirectFor(s.url(), "myapp://signed-in")));
  };
  auto c = runTask(authorize("myapp://signed-in"));
  EXPECT_EQ(c->tokens().accessToken, "access-2");
  auto sessions = web_.sessions();
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0]->callback(), platform::WebAuthenticationCallback::customScheme("myapp"));
  EXPECT_TRUE(sessions[0]->url().starts_with(peer_.baseURL() + "/account/authorize?response_type=code"));
  EXPECT_EQ(sessions[0]->anchor(), platform::PresentationAnchor{"x11:0x2a"});
}

TEST_F(SignInTest, ChoosesTheCallbackByTheRedirectsScheme) {
  // With the start failing, authorize() ends at once, but the session is still recorded, and its
  // callback can be read without playing a sign-in.
  web_.startSucceeds = false;
  EXPECT_THROW(runTask(authorize("https://app.example")), CredentialError);
  EXPECT_EQ(web_.sessions().back()->callback(), platform::WebAuthenticationCallback::https("app.example", ""));
  EXPECT_THROW(runTask(authorize("https://app.example/done/here")), CredentialError);
  EXPECT_EQ(web_.sessions().back()->callback(), platform::WebAuthenticationCallback::https("app.example", "/done/here"));

  // Plain http is refused as a redirect even on loopback, unlike for the endpoints, and so is text
  // without a scheme.
  for (std::string bad : {"http://127.0.0.1:9/cb", "no-scheme", "/relative"})
    expectCredentialError([&] { runTask(authorize(bad)); }, "authorize needs a redirect URL by the app’s own scheme, or https.",
                          CredentialError::Reason::invalid);
  expectCredentialError(
      [&] {
        runTask(CloudCredential::authorize("a", "myapp://cb", platform::PresentationAnchor{}, CloudEndpoints{"http://10.0.0.1", "https://x"},
                                           web_));
      },
      "http://10.0.0.1 isn’t safe to send a credential to.", CredentialError::Reason::invalid);
  // The two sessions come from the https redirects above. The refused calls added none, so their
  // arguments are checked before a session is made.
  EXPECT_EQ(web_.sessions().size(), 2u);  // none of those showed anything
}

TEST_F(SignInTest, EveryEndOfTheSheetEndsTheCall) {
  // The sheet cannot be shown.
  web_.startSucceeds = false;
  auto e = expectCredentialError([&] { runTask(authorize("myapp://cb")); }, "Couldn’t show the sign-in sheet.",
                                 CredentialError::Reason::unavailable, Wraps::anything);
  web_.startSucceeds = true;

  // The user closes it.
  web_.onStart = [](platform::ScriptedWebAuthentication::Session& s) { s.close(); };
  e = expectCredentialError([&] { runTask(authorize("myapp://cb")); }, "The app wasn’t connected.",
                            CredentialError::Reason::denied, Wraps::anything);
  EXPECT_TRUE(errorAs<platform::WebAuthenticationCancelled>(e.underlying()));

  // It fails on its own.
  web_.onStart = [](platform::ScriptedWebAuthentication::Session& s) {
    // A sheet that starts and then fails by itself is reported just like one that couldn't be
    // started, while closing it counts as denied.
    s.fail(std::make_exception_ptr(platform::WebAuthenticationError(platform::WebAuthenticationError::Code::presentationContextInvalid, "no")));
  };
  expectCredentialError([&] { runTask(authorize("myapp://cb")); }, "Couldn’t show the sign-in sheet.",
                        CredentialError::Reason::unavailable, Wraps::anything);

  // The account site refuses.
  web_.onStart = [this](platform::ScriptedWebAuthentication::Session& s) {
    s.redirect(redirectFor(s.url(), "myapp://cb", "error=access_denied"));
  };
  expectCredentialError([&] { runTask(authorize("myapp://cb")); }, "The app wasn’t connected.", CredentialError::Reason::denied,
                        Wraps::anything);
  // None of the endings so far produced a code, so nothing was there to trade.
  EXPECT_EQ(peer_.requests("oauth/token"), 0);

  // The call is cancelled, whether or not the session reports its cancellation.
  web_.onStart = nullptr;
  for (bool reports : {true, false}) {
    web_.cancelCompletes = reports;
    // The number of sessions so far is the index of the next one, so awaitSession() waits for this
    // round's session and not an earlier one.
    std::size_t made = web_.sessions().size();
    auto task = spawnTask(authorize("myapp://cb"));
    auto session = web_.awaitSession(made);
    ASSERT_TRUE(session);
    eventually([&] { return session->started(); }, 1s);
    task.cancel();
    // The limit turns a call that ignores its cancellation into a failure here, where get() could
    // wait forever.
    ASSERT_EQ(task.result().wait_for(5s), std::future_status::ready);
    // Cancelling a sign-in is reported as denied, like closing the sheet, and not as the
    // CancellationError that a cancelled access() gives.
    expectCredentialError([&] { task.get(); }, "The app wasn’t connected.", CredentialError::Reason::denied, Wraps::anything);
    EXPECT_TRUE(session->cancelled());
  }
}

// The whole sign-in on the desktop session: a stand-in for xdg-open gets the
// page's URL, and the redirect comes back the way the application's scheme
// handler hands it on.
TEST_F(CloudTest, SignsInThroughTheDesktopBrowser) {
  namespace fs = std::filesystem;
  testing::TemporaryFolder folder("quorvane-signin");
  const fs::path& dir = folder.path();
  fs::path opener = dir / "opener", opened = dir / "opened";
  {
    // The inner block closes the stream before the script is run. That writes out its buffered
    // text, and Linux can refuse to execute a file that is still open for writing.
    std::ofstream script(opener);
    // The URL goes to a .tmp file that is then renamed, so once "opened" exists it holds the whole
    // URL. Passing it to printf as an argument keeps its percent signs, as in %3A, from being read
    // as format directives, and adds no newline.
    script << "#!/bin/sh\nprintf '%s' \"$1\" > '" << opened.string() << ".tmp' && mv '" << opened.string() << ".tmp' '"
           << opened.string() << "'\n";
  }
  // A newly written file isn't executable, and the opener has to be run.
  fs::permissions(opener, fs::perms::owner_all);
  platform::DesktopWebAuthentication web({opener.string(), dir / "rendezvous"});

  auto task = spawnTask(CloudCredential::authorize("app-id", "myapp://signed-in", platform::PresentationAnchor{}, endpoints(), web));
  // The result isn't checked here: if the file doesn't appear within 5 s, the URL reads as empty
  // and the assertion below stops the test.
  eventually([&] { return fs::exists(opened); }, 5s);
  std::ifstream in(opened);
  std::string url((std::istreambuf_iterator<char>(in)), {});
  ASSERT_TRUE(url.starts_with(peer_.baseURL() + "/account/authorize?")) << url;
  // The redirect finds the waiting session through the rendezvous folder, so this must be the same
  // path that the web session was given.
  EXPECT_TRUE(platform::deliverWebAuthenticationCallback(redirectFor(url, "myapp://signed-in"), dir / "rendezvous"));
  ASSERT_EQ(task.result().wait_for(10s), std::future_status::ready);
  EXPECT_EQ(task.get()->tokens().accessToken, "access-2");
  std::error_code ignored;
  // The overload with an error code doesn't throw, so a failed removal can't fail a sign-in that
  // has already passed.
  fs::remove_all(dir, ignored);
}

}  // namespace
}  // namespace quorvane
