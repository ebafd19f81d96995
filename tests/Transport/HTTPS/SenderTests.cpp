#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/ssl.h>

#include <condition_variable>
#include <fstream>
#include <map>
#include <random>
#include <stdexcept>
#include <thread>

#include "QuorvaneKit/Async/detail/Timing.hpp"
#include "QuorvaneKit/Transport/HTTPS/HTTPSURL.hpp"
#include "QuorvaneKit/Transport/HTTPS/SessionDelegate.hpp"
#include "QuorvaneKit/Transport/HTTPS/detail/HTTPSSession.hpp"
#include "TLSSupport.hpp"
#include "support/TemporaryFolder.hpp"

namespace quorvane {
namespace {

using namespace testing;

constexpr std::string_view refusedServer = "The server isn’t the one this credential is for.";

// A port on 127.0.0.1 where nothing listens.
std::uint16_t closedPort() {
  TlsPeer peer;
  std::uint16_t port = peer.port();
  peer.stop();
  return port;
}

void expectTransportError(SpawnedTask<Answer>& task, Outcome outcome, std::string_view message) {
  expectFailure<TransportError>(task, [&](const TransportError& e) {
    EXPECT_EQ(e.outcome(), outcome) << e.message();
    EXPECT_EQ(e.message(), message);
    EXPECT_TRUE(e.underlying());
  });
}

// ------------------------------------------------------------------ the safety rule

TEST(Sender, TheCredentialSafetyRule) {
  const std::string_view safe[] = {
      "https://example.com",          "https://example.com:8443/api/key?x=1", "https://10.0.0.5",
      "http://localhost",             "http://localhost:8080/x",              "http://127.0.0.1",
      "http://127.255.255.255:1",     "http://127.999.999.999",               "http://[::1]:3000",
  };
  for (auto url : safe) EXPECT_NO_THROW(requireSafeForCredential(url)) << url;

  struct Case {
    std::string_view url;
    std::string_view message;
  };
  const Case unsafe[] = {
      {"http://10.0.0.5:8080/x", "http://10.0.0.5 isn’t safe to send a credential to."},
      {"http://127.0.0.1.5", "http://127.0.0.1.5 isn’t safe to send a credential to."},
      {"http://127.1", "http://127.1 isn’t safe to send a credential to."},
      {"http://0.0.0.0", "http://0.0.0.0 isn’t safe to send a credential to."},
      {"http://192.168.1.2", "http://192.168.1.2 isn’t safe to send a credential to."},
      {"http://localhost./", "http://localhost. isn’t safe to send a credential to."},
      {"http://LOCALHOST", "http://LOCALHOST isn’t safe to send a credential to."},
      {"HTTPS://example.com", "HTTPS://example.com isn’t safe to send a credential to."},
      {"ftp://example.com", "ftp://example.com isn’t safe to send a credential to."},
      {"https:", "https:// isn’t safe to send a credential to."},
      {"https:///path", "https:// isn’t safe to send a credential to."},
  };
  for (const auto& c : unsafe) {
    try {
      requireSafeForCredential(c.url);
      ADD_FAILURE() << c.url << " passed";
    } catch (const CredentialError& e) {
      EXPECT_EQ(e.reason(), CredentialError::Reason::invalid);
      EXPECT_EQ(e.message(), c.message);
      EXPECT_FALSE(e.underlying());
    }
  }
}

TEST(Sender, LoopbackHosts) {
  for (auto host : {"localhost", "::1", "[::1]", "127.0.0.1", "127.1.2.3", "127.999.0.1"}) EXPECT_TRUE(isLoopbackHost(host)) << host;
  for (auto host : {"localhost.", "Localhost", "127.1", "127.0.0.1.5", "127.0.0.1234", "::ffff:127.0.0.1", "0:0:0:0:0:0:0:1", "", "128.0.0.1",
                    "127.0.0.٣"})
    EXPECT_FALSE(isLoopbackHost(host)) << host;
}

TEST(Sender, BuildsARequestBelowTheBaseURL) {
  struct Case {
    std::string_view base, path, url;
  };
  const Case cases[] = {
      {"https://192.0.2.1:8443", "request", "https://192.0.2.1:8443/request"},
      {"https://192.0.2.1:8443", "api/key", "https://192.0.2.1:8443/api/key"},
      {"https://192.0.2.1:8443/", "request", "https://192.0.2.1:8443/request"},
      {"https://h:1/base", "oauth/token", "https://h:1/base/oauth/token"},
      {"https://h:1", "dir/", "https://h:1/dir/"},
      {"https://[fe80::1]:8443", "request", "https://[fe80::1]:8443/request"},
  };
  for (const auto& c : cases) {
    Access access{std::string(c.base), {{"Authorization", "Bearer t"}, {"X-B", "b"}}, std::nullopt};
    HTTPRequest r = HTTPSSender::request(access, c.path, 12500ms);
    EXPECT_EQ(r.url, c.url);
    EXPECT_EQ(r.method, "GET");
    EXPECT_TRUE(r.body.empty());
    EXPECT_EQ(r.timeout, 12500ms);
    // The access's headers, and the ask for no content coding.
    ASSERT_EQ(r.headers.size(), 3u);
    ASSERT_TRUE(r.header("authorization"));
    EXPECT_EQ(*r.header("authorization"), "Bearer t");
    ASSERT_TRUE(r.header("accept-encoding"));
    EXPECT_EQ(*r.header("accept-encoding"), "identity");
  }
  // The printed request names headers, never their values.
  Access access{"https://h:1", {{"Authorization", "Bearer secret"}}, std::nullopt};
  std::ostringstream printed;
  printed << HTTPSSender::request(access, "x", 1s);
  EXPECT_EQ(printed.str().find("secret"), std::string::npos) << printed.str();
  EXPECT_NE(printed.str().find("Authorization"), std::string::npos);
}

TEST(Sender, PathComponentsAreEscapedSoTheURLReadsBack) {
  struct Case {
    std::string_view path, url;
  };
  const Case cases[] = {
      {"a b/c?d#e%f", "https://h/a%20b/c%3Fd%23e%25f"},
      {"`{|}\\\"<>^[]", "https://h/%60%7B%7C%7D%5C%22%3C%3E%5E%5B%5D"},
      {"keep-._~!$&'()*+,;=:@", "https://h/keep-._~!$&'()*+,;=:@"},
      {"caf\xc3\xa9\x7f\x01", "https://h/caf%C3%A9%7F%01"},
  };
  for (const auto& c : cases) EXPECT_EQ(appendingPath("https://h", c.path), c.url) << c.path;
  // Whatever a component holds, the URL made is one the library's own reader takes.
  for (int b = 1; b < 256; ++b) {
    if (b == '/') continue;
    std::string component = std::string("x").append(1, static_cast<char>(b)) + "y";
    std::string url = appendingPath("https://h/base", component);
    auto parsed = parseURL(url);
    ASSERT_TRUE(parsed) << "byte " << b << ": " << url;
    EXPECT_EQ(parsed->host, "h");
  }
}

TEST(Sender, PrintingHidesAUserAndPasswordInTheBaseURL) {
  Access access{"https://user:pw@h:1/base?q#f", {{"Authorization", "Bearer secret"}}, std::nullopt};
  std::ostringstream printed;
  printed << access << ' ' << HTTPSSender::request(access, "x", 1s);
  EXPECT_EQ(printed.str().find("pw"), std::string::npos) << printed.str();
  EXPECT_EQ(printed.str().find("user"), std::string::npos) << printed.str();
  EXPECT_NE(printed.str().find("https://<redacted>@h:1/base"), std::string::npos) << printed.str();
  // The URL itself is untouched, and one without user information prints as it is.
  EXPECT_EQ(access.baseURL, "https://user:pw@h:1/base?q#f");
  std::ostringstream plain;
  plain << Access{"https://h:1/a@b?c=@", {}, std::nullopt};
  EXPECT_NE(plain.str().find("https://h:1/a@b?c=@"), std::string::npos) << plain.str();
  EXPECT_EQ(redactingUserInfo("https://@h"), "https://<redacted>@h");
  EXPECT_EQ(redactingUserInfo("not a URL"), "not a URL");
}

// ------------------------------------------------------------------ a pinned server

TEST(Sender, APinnedServerAnswersWhateverTheStatus) {
  TlsPeer peer;
  peer.route("request", [](const TlsRequest& r) { return TlsReply::ok("echo:" + r.body, "text/plain"); });
  peer.route("limited", [](const TlsRequest&) {
    TlsReply reply = TlsReply::withStatus(429, "slow down");
    reply.headers.emplace_back("retry-after", "120");
    return reply;
  });
  for (int status : {401, 404, 500}) {
    peer.route("status" + std::to_string(status),
               [status](const TlsRequest&) { return TlsReply::withStatus(status, "status " + std::to_string(status)); });
  }
  HTTPSSender sender;
  Access access = pinnedAccess(peer);

  Answer ok = runTask(sendTo(sender, access, "request", "hello"));
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, "echo:hello");
  EXPECT_EQ(ok.contentType, "text/plain");
  EXPECT_FALSE(ok.retryAfter);

  Answer limited = runTask(sendTo(sender, access, "limited"));
  EXPECT_EQ(limited.status, 429);
  EXPECT_EQ(limited.retryAfter, "120");
  EXPECT_FALSE(limited.contentType);

  for (int status : {401, 404, 500}) {
    Answer a = runTask(sendTo(sender, access, "status" + std::to_string(status)));
    EXPECT_EQ(a.status, status);
    EXPECT_EQ(a.body, "status " + std::to_string(status));
  }

  // The client presented its own certificate, and every request went over
  // one kept connection.
  auto received = peer.received();
  ASSERT_FALSE(received.empty());
  auto expected = pemBlocks(testIdentity().certificate);
  ASSERT_EQ(expected.size(), 1u);
  EXPECT_EQ(received.front().clientCertificate, expected.front().der);
  EXPECT_EQ(received.front().header("content-length"), "5");
  EXPECT_EQ(peer.connectionsAccepted(), 1);
}

TEST(Sender, RedirectsAreAnswersAndNotFollowed) {
  TlsPeer peer;
  peer.route("elsewhere", [](const TlsRequest&) { return TlsReply::ok("followed"); });
  for (int status : {301, 302, 307, 308}) {
    peer.route("moved" + std::to_string(status), [&peer, status](const TlsRequest&) {
      return TlsReply::redirect(status, peer.baseURL() + "/elsewhere");
    });
  }
  HTTPSSender sender;
  for (int status : {301, 302, 307, 308}) {
    Answer a = runTask(sendTo(sender, pinnedAccess(peer), "moved" + std::to_string(status)));
    EXPECT_EQ(a.status, status);
    EXPECT_EQ(a.body, "moved");
  }
  EXPECT_EQ(peer.requests("elsewhere"), 0);
}

// ------------------------------------------------------------------ refused servers

TEST(Sender, OnlyAPinnedKeyIsTrustedAndNothingIsSentToAnotherServer) {
  TestKey rsa = TestKey::rsa();
  TestKey pinnedKey = TestKey::p256();
  TestKey leafKey = TestKey::p256();
  CertificateShape shape;
  shape.ipAddresses = {"127.0.0.1"};
  TestCertificate pinnedCertificate = TestCertificate::make(pinnedKey, shape);

  struct Case {
    std::string name;
    TlsPeerOptions options;
    // The fingerprints pinned, from the peer's.
    std::function<std::vector<std::string>(const TlsPeer&)> pins;
  };
  std::vector<Case> cases;
  cases.push_back({"another server's key", {}, [](const TlsPeer&) { return std::vector<std::string>{TestKey::p256().fingerprint()}; }});
  cases.push_back({"the pin in capital letters", {}, [](const TlsPeer& p) {
                     std::string pin = p.fingerprint();
                     for (auto& c : pin) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                     return std::vector<std::string>{pin};
                   }});
  cases.push_back({"no pins at all", {}, [](const TlsPeer&) { return std::vector<std::string>{}; }});
  {
    TlsPeerOptions options;
    options.key = rsa;
    cases.push_back({"an RSA key, pinned by its own digest", options, [](const TlsPeer& p) { return std::vector<std::string>{p.fingerprint()}; }});
  }
  {
    TlsPeerOptions options;
    options.key = leafKey;
    options.chain = {TestCertificate::make(leafKey, shape, &pinnedCertificate, &pinnedKey), pinnedCertificate};
    cases.push_back({"a pinned key second in the chain", options,
                     [pinnedKey](const TlsPeer&) { return std::vector<std::string>{pinnedKey.fingerprint()}; }});
  }

  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    TlsPeer peer(c.options);
    peer.route("request", [](const TlsRequest&) { return TlsReply::ok("answered"); });
    HTTPSSender sender;
    Access access{peer.baseURL(), {}, pinning(c.pins(peer))};
    auto task = spawnTask(sendTo(sender, access, "request", "secret body"));
    expectTransportError(task, Outcome::didNotRun, refusedServer);
    EXPECT_EQ(peer.requestsTotal(), 0);
    EXPECT_EQ(peer.handshakesCompleted(), 0);
  }
}

TEST(Sender, ARefusalExplainsEveryLaterFailureOfItsSession) {
  TlsPeer peer;
  HTTPSSender sender;
  MutualTLS wrongPin = pinning({TestKey::p256().fingerprint()});
  auto refused = spawnTask(sendTo(sender, Access{peer.baseURL(), {}, wrongPin}, "request"));
  expectTransportError(refused, Outcome::didNotRun, refusedServer);
  auto session = sender.session();

  // Same TLS settings, another address where nothing listens: the session
  // is the same, so the refusal still explains the failure.
  std::string dead = "https://127.0.0.1:" + std::to_string(closedPort());
  auto later = spawnTask(sendTo(sender, Access{dead, {}, wrongPin}, "request"));
  expectTransportError(later, Outcome::didNotRun, refusedServer);
  EXPECT_EQ(sender.session(), session);

  // One more pinned key makes a new session, which reports the failure itself.
  MutualTLS morePins = wrongPin;
  morePins.serverFingerprints.emplace_back(TestKey::p256().fingerprint());
  auto fresh = spawnTask(sendTo(sender, Access{dead, {}, morePins}, "request"));
  expectTransportError(fresh, Outcome::didNotRun, "Couldn’t connect to the server.");
  EXPECT_NE(sender.session(), session);
}

// ------------------------------------------------------------------ sessions and connections

TEST(Sender, EqualSettingsShareASessionAndNewOnesReplaceItWithoutCuttingRequests) {
  TlsPeer peer;
  peer.route("request", [](const TlsRequest&) { return TlsReply::ok("quick"); });
  peer.route("slow", [](const TlsRequest&) {
    TlsReply r = TlsReply::ok("slow");
    r.delay = 400ms;
    return r;
  });
  HTTPSSender sender;
  Access access = pinnedAccess(peer);
  runTask(sendTo(sender, access, "request"));
  auto first = sender.session();
  runTask(sendTo(sender, pinnedAccess(peer), "request"));
  EXPECT_EQ(sender.session(), first);
  EXPECT_EQ(first->connectionsOpened(), 1);

  auto slow = spawnTask(sendTo(sender, access, "slow"));
  ASSERT_TRUE(eventually([&] { return peer.requests("slow") == 1; }));
  Access more = access;
  more.tls->serverFingerprints.emplace_back(TestKey::p256().fingerprint());
  Answer quick = runTask(sendTo(sender, more, "request"));
  EXPECT_EQ(quick.body, "quick");
  EXPECT_NE(sender.session(), first);
  EXPECT_EQ(slow.get().body, "slow");
}

TEST(Sender, TheConnectionLimitPerHostHolds) {
  for (int limit : {1, 2}) {
    SCOPED_TRACE(limit);
    TlsPeer peer;
    std::atomic<int> inside{0}, most{0};
    peer.route("slow", [&](const TlsRequest&) {
      int now = ++inside;
      for (int m = most.load(); now > m && !most.compare_exchange_weak(m, now);) {
      }
      std::this_thread::sleep_for(60ms);
      --inside;
      return TlsReply::ok("done");
    });
    HTTPSSender sender(limit);
    std::vector<SpawnedTask<Answer>> tasks;
    for (int i = 0; i < 5; ++i) tasks.push_back(spawnTask(sendTo(sender, pinnedAccess(peer), "slow")));
    for (auto& t : tasks) EXPECT_EQ(t.get().body, "done");
    EXPECT_EQ(peer.connectionsAccepted(), limit);
    EXPECT_EQ(most.load(), limit);
  }
}

TEST(Sender, AWaitForAConnectionCanBeCancelled) {
  TlsPeer peer;
  peer.route("stall", [](const TlsRequest&) { return TlsReply::never(); });
  peer.route("request", [](const TlsRequest&) { return TlsReply::ok("free again"); });
  HTTPSSender sender(1);
  Access access = pinnedAccess(peer);
  auto holding = spawnTask(sendTo(sender, access, "stall", {}, 500ms));
  ASSERT_TRUE(eventually([&] { return peer.requests("stall") == 1; }));
  auto waiting = spawnTask(sendTo(sender, access, "request"));
  EXPECT_EQ(waiting.result().wait_for(100ms), std::future_status::timeout);
  waiting.cancel();
  ASSERT_EQ(waiting.result().wait_for(2s), std::future_status::ready);
  EXPECT_THROW(waiting.get(), CancellationError);
  EXPECT_THROW(holding.get(), TransportError);
  // The one connection the limit allows is there for the next request.
  EXPECT_EQ(runTask(sendTo(sender, access, "request")).body, "free again");
  EXPECT_EQ(peer.requests("request"), 1);
}

TEST(Sender, TheDelegateDecidesByTheServersOwnKeyAlone) {
  TestKey key = TestKey::p256();
  TestCertificate own = TestCertificate::make(key, CertificateShape{});
  TestCertificate other = TestCertificate::make(TestKey::p256(), CertificateShape{});
  SessionDelegate delegate(pinning({key.fingerprint()}));
  EXPECT_TRUE(delegate.identity());
  EXPECT_TRUE(delegate.trustsServer({own.der(), other.der()}));
  EXPECT_FALSE(delegate.refused());
  EXPECT_FALSE(delegate.trustsServer({other.der(), own.der()}));
  EXPECT_TRUE(delegate.refused());
  // Once refused, always refused, though the next server is trusted.
  EXPECT_TRUE(delegate.trustsServer({own.der()}));
  EXPECT_TRUE(delegate.refused());

  SessionDelegate empty(pinning({key.fingerprint()}));
  EXPECT_FALSE(empty.trustsServer({}));
  EXPECT_TRUE(empty.refused());
  SessionDelegate plain(std::nullopt);
  EXPECT_FALSE(plain.identity());
  EXPECT_FALSE(plain.trusted());
}

TEST(Sender, AConnectionTheServerClosedIsNotReused) {
  TlsPeer peer;
  int n = 0;
  peer.route("request", [&](const TlsRequest&) {
    TlsReply r = TlsReply::ok("answer " + std::to_string(++n));
    r.close = n == 1;
    return r;
  });
  HTTPSSender sender;
  EXPECT_EQ(runTask(sendTo(sender, pinnedAccess(peer), "request")).body, "answer 1");
  ASSERT_TRUE(eventually([&] { return peer.openConnections() == 0; }));
  EXPECT_EQ(runTask(sendTo(sender, pinnedAccess(peer), "request")).body, "answer 2");
  EXPECT_EQ(peer.connectionsAccepted(), 2);
}

// ------------------------------------------------------------------ failures

TEST(Sender, FailuresSayWhetherTheRequestMayHaveRun) {
  TlsPeer peer;
  peer.route("stall", [](const TlsRequest&) { return TlsReply::never(); });
  peer.route("cut", [](const TlsRequest&) {
    TlsReply r;
    r.raw = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial";
    r.close = true;
    return r;
  });
  peer.route("garbage", [](const TlsRequest&) {
    TlsReply r;
    r.raw = "this is no HTTP at all\r\n\r\n";
    r.close = true;
    return r;
  });
  HTTPSSender sender;
  Access access = pinnedAccess(peer);
  struct Case {
    Access access;
    std::string path;
    Outcome outcome;
    std::string_view message;
  };
  Access dead{"https://127.0.0.1:" + std::to_string(closedPort()), {}, access.tls};
  const Case cases[] = {
      {dead, "request", Outcome::didNotRun, "Couldn’t connect to the server."},
      {access, "stall", Outcome::mayHaveRun, "The request timed out."},
      {access, "cut", Outcome::mayHaveRun, "The network connection was lost."},
      {access, "garbage", Outcome::mayHaveRun, "The server’s answer couldn’t be understood."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto task = spawnTask(sendTo(sender, c.access, c.path, "body", 300ms));
    expectTransportError(task, c.outcome, c.message);
  }
}

TEST(Sender, CancellingTheTaskEndsARequestWithTheCancellationError) {
  TlsPeer peer;
  peer.route("stall", [](const TlsRequest&) { return TlsReply::never(); });
  HTTPSSender sender;
  auto task = spawnTask(sendTo(sender, pinnedAccess(peer), "stall"));
  ASSERT_TRUE(eventually([&] { return peer.requests("stall") == 1; }));
  auto started = std::chrono::steady_clock::now();
  task.cancel();
  EXPECT_THROW(task.get(), CancellationError);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
}

TEST(Sender, AnIdentityThatCannotBeMadeSendsNothingAndKeepsTheSession) {
  TlsPeer peer;
  HTTPSSender sender;
  runTask(sendTo(sender, pinnedAccess(peer), "request"));
  auto kept = sender.session();
  Access broken = pinnedAccess(peer);
  broken.tls->privateKey = TestKey::p256().privateKeyPEM();  // not the certificate's key
  auto task = spawnTask(sendTo(sender, broken, "request"));
  expectFailure<CredentialError>(task, [](const CredentialError& e) {
    EXPECT_EQ(e.reason(), CredentialError::Reason::invalid);
    EXPECT_EQ(e.message(), "The certificate and private key can’t be used.");
  });
  EXPECT_EQ(sender.session(), kept);
  EXPECT_EQ(peer.requestsTotal(), 1);
}

TEST(Sender, ClientCertificatesTheServerRefuses) {
  for (int version : {12, 13}) {
    SCOPED_TRACE(version);
    TlsPeerOptions options;
    options.tlsVersion = version;
    options.acceptClientCertificate = [](const std::string&) { return false; };
    TlsPeer peer(options);
    HTTPSSender sender;
    auto task = spawnTask(sendTo(sender, pinnedAccess(peer), "request"));
    expectTransportError(task, Outcome::didNotRun, "The server rejected this client’s certificate.");
    EXPECT_EQ(peer.requestsTotal(), 0);
  }
}

// ------------------------------------------------------------------ ordinary trust

// Points the system's trust store at a test authority while it lives.
struct TestAuthority {
  TestKey key = TestKey::p256();
  TestCertificate certificate = TestCertificate::make(key, [] {
    CertificateShape s;
    s.commonName = "Quorvane test authority";
    s.authority = true;
    return s;
  }());
  testing::TemporaryFolder folder{"quorvane-ca"};
  std::string file = folder.write("ca.pem", certificate.pem());
  ScopedEnvironment store{"SSL_CERT_FILE", file};
  ScopedEnvironment noDirectory{"SSL_CERT_DIR", "/nonexistent"};

  TlsPeerOptions server(CertificateShape shape) const {
    TlsPeerOptions options;
    options.key = TestKey::p256();
    options.chain = {TestCertificate::make(*options.key, shape, &certificate, &key)};
    return options;
  }
};

TEST(Sender, WithoutPinsTheServerIsVerifiedTheUsualWay) {
  TestAuthority authority;
  CertificateShape good;
  good.ipAddresses = {"127.0.0.1"};
  CertificateShape otherName;
  otherName.dnsNames = {"other.example"};
  otherName.ipAddresses = {"192.0.2.1"};
  CertificateShape expired = good;
  expired.notBefore = -std::chrono::hours(48);
  expired.notAfter = -std::chrono::hours(24);
  CertificateShape early = good;
  early.notBefore = std::chrono::hours(24);
  early.notAfter = std::chrono::hours(48);

  {
    TlsPeer peer(authority.server(good));
    peer.route("request", [](const TlsRequest&) { return TlsReply::ok("trusted"); });
    HTTPSSender sender;
    Answer a = runTask(sendTo(sender, Access{peer.baseURL(), {}, std::nullopt}, "request"));
    EXPECT_EQ(a.body, "trusted");
    // No client certificate is offered without mutual TLS.
    EXPECT_FALSE(peer.received().front().clientCertificate);
  }

  struct Case {
    std::string name;
    TlsPeerOptions options;
    std::string_view message;
  };
  TlsPeerOptions unknown;  // self-signed, by no known authority
  const Case cases[] = {
      {"a certificate for another name", authority.server(otherName), "The server’s certificate isn’t trusted."},
      {"an expired certificate", authority.server(expired), "The server’s certificate has expired."},
      {"a certificate not valid yet", authority.server(early), "The server’s certificate isn’t valid yet."},
      {"an unknown authority", unknown, "The server’s certificate wasn’t issued by a known authority."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TlsPeer peer(c.options);
    HTTPSSender sender;
    auto task = spawnTask(sendTo(sender, Access{peer.baseURL(), {}, std::nullopt}, "request"));
    expectTransportError(task, Outcome::didNotRun, c.message);
    EXPECT_EQ(peer.requestsTotal(), 0);
  }

  // A server that insists on a client certificate gets none.
  TlsPeerOptions insisting = authority.server(good);
  insisting.requireClientCertificate = true;
  for (int version : {12, 13}) {
    insisting.tlsVersion = version;
    TlsPeer peer(insisting);
    HTTPSSender sender;
    auto task = spawnTask(sendTo(sender, Access{peer.baseURL(), {}, std::nullopt}, "request"));
    expectTransportError(task, Outcome::didNotRun, "The server requires a client certificate.");
    EXPECT_EQ(peer.requestsTotal(), 0);
  }
}

// ------------------------------------------------------------------ plain HTTP

TEST(Sender, PlainHTTPGoesOnlyToLoopbackAddresses) {
  TlsPeerOptions options;
  options.tls = false;
  TlsPeer peer(options);
  peer.route("request", [](const TlsRequest& r) { return TlsReply::ok(r.header("authorization").value_or("none")); });
  HTTPSSender sender;
  std::string port = std::to_string(peer.port());
  for (std::string host : {"127.0.0.1", "localhost"}) {
    Access access{"http://" + host + ":" + port, {{"Authorization", "Bearer t"}}, std::nullopt};
    EXPECT_EQ(runTask(sendTo(sender, access, "request")).body, "Bearer t") << host;
  }
  // Loopback by the rule's spelling, but no address: refused before anything is sent.
  Access odd{"http://127.999.999.999:" + port, {{"Authorization", "Bearer t"}}, std::nullopt};
  auto task = spawnTask(sendTo(sender, odd, "request"));
  expectTransportError(task, Outcome::didNotRun, "A connection without TLS is only made to this computer’s own loopback address.");
  EXPECT_EQ(peer.requestsTotal(), 2);
}

// ------------------------------------------------------------------ kept connections and the server's keep-alive

TEST(Sender, TheKeepAliveTimeoutAHeaderGives) {
  struct Case {
    std::string_view value;
    std::optional<std::chrono::nanoseconds> timeout;
  };
  const Case cases[] = {
      {"timeout=5, max=100", 5s},
      {"max=100,timeout=2", 2s},
      {"Timeout = 15", 15s},
      {"timeout=0.25", 250ms},
      {"timeout=\"3\"", 3s},
      {"timeout=0", 0s},
      {"timeout=99999999999999999999", 86400s},
      {"max=5", std::nullopt},
      {"timeout=", std::nullopt},
      {"timeout=-1", std::nullopt},
      {"timeout=5s", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(detail::keepAliveTimeout(c.value), c.timeout) << c.value;
}

// A kept connection is used again only within the keep-alive timeout the
// server names, less the margin: a call after the margin comes on a
// connection of its own, even while the server still holds the first.
TEST(Sender, AConnectionIsRetiredBeforeTheKeepAliveTheServerNames) {
  struct Case {
    std::chrono::milliseconds keepAlive;  // announced, and when the server closes
    std::chrono::milliseconds pause;      // between the two calls
    int connections;
  };
  const Case cases[] = {
      {5000ms, 0ms, 1},   // well within the timeout: reused
      {1000ms, 650ms, 2},  // past half of it (the margin of a short timeout): retired
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keepAlive.count());
    TlsPeerOptions options;
    options.keepAlive = c.keepAlive;
    options.announceKeepAlive = true;
    TlsPeer peer(options);
    peer.route("request", [](const TlsRequest& r) { return TlsReply::ok(r.body); });
    HTTPSSender sender(1);
    EXPECT_EQ(runTask(sendTo(sender, pinnedAccess(peer), "request", "first")).body, "first");
    std::this_thread::sleep_for(c.pause);
    EXPECT_EQ(runTask(sendTo(sender, pinnedAccess(peer), "request", "second")).body, "second");
    EXPECT_EQ(peer.connectionsAccepted(), c.connections);
  }
}

// Calls spaced at random across a server's keep-alive timeout, from four
// threads at once, each with a connection of its own: some come just as the
// server closes it for being idle. Each failure is listed, with its outcome.
void spacedCalls(TlsPeer& peer, int calls, std::chrono::milliseconds most, std::vector<std::string>& failures,
                 bool repeatable = false) {
  std::mutex mutex;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      HTTPSSender sender(1);
      std::mt19937 random(static_cast<unsigned>(t + 1));
      std::uniform_int_distribution<int> spacing(0, static_cast<int>(most.count()) * 10);
      for (int i = t; i < calls; i += 4) {
        std::this_thread::sleep_for(std::chrono::microseconds(spacing(random) * 100));
        try {
          Access access = pinnedAccess(peer);
          HTTPRequest request = HTTPSSender::request(access, "request", 10s);
          request.method = "POST";
          request.body = "call " + std::to_string(i);
          request.repeatable = repeatable;
          auto sending = sender.send(std::move(request), std::move(access));
          Answer a = runTask(std::move(sending));
          if (a.body != "call " + std::to_string(i)) throw std::runtime_error("answered " + a.body);
        } catch (const std::exception& e) {
          std::ostringstream text;
          text << "call " << i << ": " << e.what();
          if (const auto* t = dynamic_cast<const TransportError*>(&e)) text << " (" << t->outcome() << ")";
          std::lock_guard lock(mutex);
          failures.push_back(text.str());
        }
      }
    });
  }
  for (auto& t : threads) t.join();
}

TEST(Sender, KeptConnectionsMeetTheServersKeepAliveWithoutRunningTwice) {
  struct Case {
    std::string name;
    bool announce;  // Keep-Alive: timeout=… on every answer
    bool reset;     // idle connections closed with a reset
    std::chrono::milliseconds keepAlive;
    std::chrono::milliseconds closing;  // a request in this time before the close is never read
    int calls;
    bool repeatable;
    // Failures allowed: each of the four senders may lose one request to
    // the server's close before it has learned when the server closes.
    std::size_t failures;
  };
  const Case cases[] = {
      // The client retires a connection at half the timeout the server
      // names: a client thread held up for longer than that between its
      // check and its write meets an ordinary end of stream, which cannot
      // be told from a server that ran the call, so the timeout here is
      // long enough that a busy machine's scheduling stays within half of it.
      {"an announced timeout, then an end of stream", true, false, 240ms, 40ms, 80, false, 0},
      // Unannounced: a request that meets the close stays unread and is
      // reset, which cannot be told from a server that ran it and reset.
      // It fails as one that may have run, and the sender retires its
      // connections sooner from then on: at three quarters of the timeout,
      // which leaves a thread held up by a busy machine 40 ms between its
      // check and its write before it meets the window of the close.
      {"an unannounced timeout, then a reset", false, true, 240ms, 20ms, 120, false, 4},
      // Harmless to send twice, such a request is sent again.
      {"an unannounced timeout, then a reset, for repeatable requests", false, true, 240ms, 20ms, 120, true, 0},
  };
  // The learned limits' floor a tenth of its own, below the server's 60 ms.
  timing::ScopedScale fast(0.1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TlsPeerOptions options;
    options.keepAlive = c.keepAlive;
    options.closing = c.closing;
    options.announceKeepAlive = c.announce;
    options.resetIdle = c.reset;
    TlsPeer peer(options);
    peer.route("request", [](const TlsRequest& r) { return TlsReply::ok(r.body); });
    const int calls = c.calls;
    std::vector<std::string> failures;
    spacedCalls(peer, calls, c.keepAlive * 3 / 2, failures, c.repeatable);
    EXPECT_LE(failures.size(), c.failures) << failures.size() << " failed, the first: " << failures.front();
    for (const auto& f : failures) EXPECT_NE(f.find("(mayHaveRun)"), std::string::npos) << f;

    // No call was read twice, and every call that did not fail was read.
    std::map<std::string, int> times;
    for (const auto& r : peer.received()) ++times[r.body];
    EXPECT_GE(times.size() + failures.size(), static_cast<std::size_t>(calls));
    for (const auto& [body, n] : times) EXPECT_EQ(n, 1) << body;
    EXPECT_GT(peer.idleClosed(), 0);
  }
}

// A server that closes idle connections without saying so is learned from
// what the client finds: a kept connection closed after it sat idle for T
// (found so before a request, or lost under one before any byte of an
// answer) makes the limit three quarters of the least T, never below the
// floor; a T below the floor ends reuse there.
TEST(Sender, AnUnannouncedIdleTimeoutIsLearnedFromTheClosesTheClientFinds) {
  using namespace std::chrono;
  using Duration = steady_clock::duration;
  struct Peer {
    explicit Peer(TlsPeerOptions options) : peer(options) {
      peer.route("request", [](const TlsRequest& r) { return TlsReply::ok(r.body); });
    }
    TlsPeer peer;
    HTTPSSender sender{1};
    steady_clock::time_point lastStart, lastEnd;
    // One request; the sender's kept connection, if any, sat idle between
    // the two bounds this gives.
    SpawnedTask<Answer> call(std::string body, milliseconds pause, Duration& least, Duration& most) {
      std::this_thread::sleep_for(pause);
      auto start = steady_clock::now();
      least = start - lastEnd;
      auto sending = sendTo(sender, pinnedAccess(peer), "request", std::move(body));
      auto task = spawnTask(std::move(sending));
      task.result().wait();
      lastEnd = steady_clock::now();
      most = lastEnd - lastStart;
      lastStart = start;
      return task;
    }
    std::optional<Duration> learned() const {
      return sender.session()->learnedIdleLimit("https://127.0.0.1:" + std::to_string(peer.port()));
    }
  };
  auto share = [](Duration d) { return duration_cast<Duration>(d * learnedIdleShare); };
  Duration least, most;
  {
    SCOPED_TRACE("found closed before a request");
    timing::ScopedScale fast(0.1);
    TlsPeerOptions options;
    options.keepAlive = 100ms;
    Peer p(options);
    EXPECT_EQ(p.call("first", 0ms, least, most).get().body, "first");
    EXPECT_FALSE(p.learned());
    ASSERT_TRUE(eventually([&] { return p.peer.idleClosed() == 1; }));
    EXPECT_EQ(p.call("second", 150ms, least, most).get().body, "second");
    auto first = p.learned();
    ASSERT_TRUE(first);
    EXPECT_GE(*first, share(least));
    EXPECT_LE(*first, share(most));
    EXPECT_EQ(p.peer.connectionsAccepted(), 2);
    // Found closed sooner, the limit comes down.
    ASSERT_TRUE(eventually([&] { return p.peer.idleClosed() == 2; }));
    EXPECT_EQ(p.call("third", 10ms, least, most).get().body, "third");
    auto second = p.learned();
    ASSERT_TRUE(second);
    EXPECT_LT(*second, *first);
    EXPECT_LE(*second, share(most));
    EXPECT_EQ(p.peer.connectionsAccepted(), 3);
  }
  {
    // Unscaled: however late the client comes, well within the floor.
    SCOPED_TRACE("a server that closes at once");
    TlsPeerOptions options;
    options.keepAlive = 1ms;
    Peer p(options);
    EXPECT_EQ(p.call("first", 0ms, least, most).get().body, "first");
    ASSERT_TRUE(eventually([&] { return p.peer.idleClosed() == 1; }));
    EXPECT_EQ(p.call("second", 5ms, least, most).get().body, "second");
    // Below the floor: no connection is reused there.
    EXPECT_EQ(p.learned(), Duration::zero());
  }
  {
    SCOPED_TRACE("lost under a request");
    timing::ScopedScale fast(0.1);
    // The server closes 60 ms after its timeout, a request in that time
    // unread: the request is reset, which proves nothing of it.
    TlsPeerOptions options;
    options.keepAlive = 100ms;
    options.closing = 60ms;
    options.resetIdle = true;
    Peer p(options);
    EXPECT_EQ(p.call("first", 0ms, least, most).get().body, "first");
    auto task = p.call("second", 130ms, least, most);
    expectTransportError(task, Outcome::mayHaveRun, "The network connection was lost.");
    auto limit = p.learned();
    ASSERT_TRUE(limit);
    EXPECT_GE(*limit, share(least));
    EXPECT_LE(*limit, share(most));
    EXPECT_EQ(p.peer.requests("request"), 1);
  }
}

// A reload of the server (or a load balancer's drain) closes its idle
// connections once. The close found teaches a limit below the calls'
// spacing, and so a new connection for each call, but the connections past
// it are kept, unused, while there is room: once two calls find kept ones
// open well past the close, the limit is forgotten and one connection
// serves the calls again. A sender with room for one connection only sees
// that after pauses of twice the spacing. On a clock 0.4 as fast: a floor of
// 100 ms.
TEST(Sender, ALimitLearnedFromOneCloseIsForgottenOnceKeptConnectionsOutliveIt) {
  using namespace std::chrono;
  timing::ScopedScale fast(0.4);
  const auto spacing = duration_cast<milliseconds>(timing::scaled(learnedIdleFloor)) * 3 / 2;
  struct Case {
    std::string name;
    int connections;      // the sender's limit
    int pause;            // after the reload, the pauses between calls, in spacings
    int newConnections;   // at most, after the reload
  };
  const Case cases[] = {
      {"room for two, calls as before", 2, 1, 4},
      {"room for one, longer pauses", 1, 3, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TlsPeer peer;
    peer.route("request", [](const TlsRequest& r) { return TlsReply::ok(r.body); });
    HTTPSSender sender(c.connections);
    const std::string place = "https://127.0.0.1:" + std::to_string(peer.port());
    auto call = [&](const std::string& body, milliseconds pause) {
      std::this_thread::sleep_for(pause);
      EXPECT_EQ(runTask(sendTo(sender, pinnedAccess(peer), "request", body)).body, body);
    };
    for (int i = 0; i < 5; ++i) call("before " + std::to_string(i), spacing);
    EXPECT_EQ(peer.connectionsAccepted(), 1);

    // Once the peer waits on it for the next request.
    ASSERT_TRUE(eventually([&] { return peer.closeIdleConnections() == 1; }));
    call("after the reload", spacing);
    auto learned = sender.session()->learnedIdleLimit(place);
    ASSERT_TRUE(learned);
    EXPECT_LT(*learned, spacing);
    // Forgotten after a few calls; on a loaded machine a pause may stretch,
    // so it is waited for (by calls, bounded) rather than counted.
    int later = 0;
    for (; later < 40 && sender.session()->learnedIdleLimit(place); ++later)
      call("later " + std::to_string(later), spacing * c.pause);
    EXPECT_FALSE(sender.session()->learnedIdleLimit(place));
    if (later <= 8) {
      EXPECT_LE(peer.connectionsAccepted(), 1 + c.newConnections);
    }
    // Reused again at the end.
    const int opened = peer.connectionsAccepted();
    for (int i = 0; i < 3; ++i) call("last " + std::to_string(i), spacing);
    EXPECT_EQ(peer.connectionsAccepted(), opened);
  }
}

// ------------------------------------------------------------------ resuming TLS sessions

TEST(Sender, SessionsAreResumedOnlyWhereAndByWhomTheyWereMade) {
  for (int version : {12, 13}) {
    SCOPED_TRACE(version);
    TlsPeerOptions options;
    options.tlsVersion = version;
    TlsPeer peer(options);
    auto closing = [](const TlsRequest& r) {
      TlsReply reply = TlsReply::ok(r.body);
      reply.close = true;
      return reply;
    };
    peer.route("request", closing);
    HTTPSSender sender;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(runTask(sendTo(sender, pinnedAccess(peer), "request", "x")).body, "x");
    EXPECT_EQ(peer.handshakesCompleted(), 4);
    EXPECT_EQ(peer.handshakesResumed(), 3);
    // The client's certificate still names each request's client.
    auto expected = pemBlocks(testIdentity().certificate);
    for (const auto& r : peer.received()) EXPECT_EQ(r.clientCertificate, expected.front().der);
    if (version == 12) continue;

    // Offered to no other place: the same server's key on another port, the
    // same port under another name.
    TlsPeerOptions same = options;
    same.key = peer.key();
    TlsPeer other(same);
    other.route("request", closing);
    EXPECT_EQ(runTask(sendTo(sender, pinnedAccess(other), "request", "y")).body, "y");
    EXPECT_EQ(other.sessionsOffered(), 0);
    EXPECT_EQ(other.handshakesResumed(), 0);
    int offered = peer.sessionsOffered();
    Access byName{"https://localhost:" + std::to_string(peer.port()), {}, pinning({peer.fingerprint()})};
    EXPECT_EQ(runTask(sendTo(sender, byName, "request", "z")).body, "z");
    EXPECT_EQ(peer.sessionsOffered(), offered);

    // Nor by another client identity, though it pins the same key.
    ClientIdentity stranger = ClientIdentity::named("Another client");
    HTTPSSender another;
    EXPECT_EQ(runTask(sendTo(another, pinnedAccess(peer, stranger), "request", "w")).body, "w");
    EXPECT_EQ(peer.sessionsOffered(), offered);
    EXPECT_EQ(peer.received().back().clientCertificate, pemBlocks(stranger.certificate).front().der);
  }
}

TEST(Sender, AServerThatRefusesResumingGetsAFullHandshake) {
  TlsPeerOptions options;
  options.resumption = false;
  TlsPeer peer(options);
  peer.route("request", [](const TlsRequest&) {
    TlsReply reply = TlsReply::ok("full");
    reply.close = true;
    return reply;
  });
  HTTPSSender sender;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(runTask(sendTo(sender, pinnedAccess(peer), "request")).body, "full");
  EXPECT_EQ(peer.handshakesCompleted(), 3);
  EXPECT_EQ(peer.handshakesResumed(), 0);
}

TlsPeerOptions onlyVersion(int version) {
  TlsPeerOptions options;
  options.tlsVersion = version;
  return options;
}

// The peer answers "x" on "request" and closes each connection after it.
void answerXAndClose(TlsPeer& peer) {
  peer.route("request", [](const TlsRequest&) {
    TlsReply reply = TlsReply::ok("x");
    reply.close = true;
    return reply;
  });
}

TEST(Sender, AServerThatForgetsTheSessionsItGaveGetsAFullHandshakeEachTime) {
  // Its ticket keys turned over, or its cache lost them: the sessions the
  // client offers are not found, and every call still goes through, the
  // server's key checked in full each time.
  for (bool stateful : {false, true}) {
    SCOPED_TRACE(stateful);
    TlsPeerOptions options;
    options.tlsVersion = 13;
    options.statefulSessions = stateful;
    options.forgetSessions = true;
    TlsPeer peer(options);
    answerXAndClose(peer);
    HTTPSSender sender;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(runTask(sendTo(sender, pinnedAccess(peer), "request")).body, "x");
    EXPECT_EQ(peer.handshakesCompleted(), 3);
    EXPECT_EQ(peer.sessionsOffered(), 2);
    EXPECT_EQ(peer.handshakesResumed(), 0);
  }
}

// One request over a connection that `delegate` makes to the peer, shaken
// by hand with plain blocking calls so that the test may offer a session of
// its own (`offer`); the peer answers and closes. Gives the connection's
// last session (the caller's to free) and what the delegate decided.
struct ByHand {
  SSL_SESSION* session = nullptr;
  bool trusted = false;
  bool resumed = false;
};

ByHand shakeHandsByHand(const SessionDelegate* delegate, const TlsPeer& peer, SSL_SESSION* offer = nullptr,
                        SSL_CTX* bare = nullptr) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(peer.port());
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  SSL* ssl = delegate ? delegate->newConnection("127.0.0.1", peer.port()) : SSL_new(bare);
  if (offer) SSL_set_session(ssl, offer);
  SSL_set_fd(ssl, fd);
  ByHand out;
  const bool shaken = SSL_connect(ssl) == 1;
  out.trusted = delegate ? delegate->handshakeEnded(ssl, !shaken) : shaken;
  out.resumed = shaken && SSL_session_reused(ssl);
  if (shaken && out.trusted) {
    // TLS 1.3 sessions come after the handshake: read the whole answer,
    // and no further (the end of the connection, without close_notify,
    // would spoil the session).
    const std::string request = "POST /request HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n";
    EXPECT_EQ(SSL_write(ssl, request.data(), static_cast<int>(request.size())), static_cast<int>(request.size()));
    std::string answer;
    char buffer[4096];
    for (;;) {
      std::size_t head = answer.find("\r\n\r\n");
      std::size_t length = answer.find("Content-Length: ");
      if (head != std::string::npos && length != std::string::npos &&
          answer.size() >= head + 4 + std::stoul(answer.substr(length + 16)))
        break;
      int n = SSL_read(ssl, buffer, sizeof buffer);
      if (n <= 0) break;
      answer.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_TRUE(answer.ends_with("\r\n\r\nx")) << answer;
  }
  out.session = SSL_get1_session(ssl);
  // Marked as closed in good order: the TLS library spoils the session of
  // a connection freed otherwise.
  SSL_set_shutdown(ssl, SSL_SENT_SHUTDOWN | SSL_RECEIVED_SHUTDOWN);
  SSL_free(ssl);
  ::close(fd);
  return out;
}

TEST(Sender, AResumedSessionIsTrustedOnlyWhileItsServersKeyIsPinned) {
  for (int version : {12, 13}) {
    SCOPED_TRACE(version);
    TlsPeer peer(onlyVersion(version));
    answerXAndClose(peer);
    // Sessions made under pins that hold the peer's key: the delegate that
    // made them resumes one and trusts it.
    SessionDelegate pinsPeer(pinning({peer.fingerprint()}));
    ByHand made = shakeHandsByHand(&pinsPeer, peer);
    ASSERT_TRUE(made.trusted);
    ByHand again = shakeHandsByHand(&pinsPeer, peer);
    EXPECT_TRUE(again.resumed);
    EXPECT_TRUE(again.trusted);
    EXPECT_FALSE(pinsPeer.refused());
    ASSERT_TRUE(again.session);
    // Offered by a delegate whose pins do not hold that key, the server
    // resumes it, and only the check after resuming keeps the server from
    // being trusted.
    SessionDelegate pinsOther(pinning({TestKey::p256().fingerprint()}));
    ByHand offered = shakeHandsByHand(&pinsOther, peer, again.session);
    EXPECT_TRUE(offered.resumed);
    EXPECT_FALSE(offered.trusted);
    EXPECT_TRUE(pinsOther.refused());
    // A session that no delegate made, whose server's key no pin check has
    // looked at yet, is checked as well when it resumes.
    // (Each its own: a TLS 1.3 session resumes once.)
    SSL_CTX* bare = SSL_CTX_new(TLS_client_method());
    ASSERT_TRUE(bare);
    ByHand outside = shakeHandsByHand(nullptr, peer, nullptr, bare);
    ByHand outsideToo = shakeHandsByHand(nullptr, peer, nullptr, bare);
    SSL_CTX_free(bare);
    ASSERT_TRUE(outside.session && outsideToo.session);
    SessionDelegate pinsAnother(pinning({TestKey::p256().fingerprint()}));
    ByHand smuggled = shakeHandsByHand(&pinsAnother, peer, outside.session);
    EXPECT_TRUE(smuggled.resumed);
    EXPECT_FALSE(smuggled.trusted);
    EXPECT_TRUE(pinsAnother.refused());
    SessionDelegate pinsPeerToo(pinning({peer.fingerprint()}));
    ByHand welcome = shakeHandsByHand(&pinsPeerToo, peer, outsideToo.session);
    EXPECT_TRUE(welcome.resumed);
    EXPECT_TRUE(welcome.trusted);
    EXPECT_FALSE(pinsPeerToo.refused());
    for (SSL_SESSION* s : {made.session, offered.session, again.session, outside.session, outsideToo.session, smuggled.session,
                           welcome.session})
      if (s) SSL_SESSION_free(s);
  }
}

TEST(Sender, AServersKeyIsCheckedInFullOnceItsSessionsAgeOut) {
  // The age limit of an hour passes in half a second.
  const auto age = 500ms;
  timing::ScopedScale fast(std::chrono::duration<double>(age) / std::chrono::duration<double>(longestSessionAge));
  for (int version : {12, 13}) {
    SCOPED_TRACE(version);
    TlsPeer peer(onlyVersion(version));
    answerXAndClose(peer);
    HTTPSSender sender;
    Access access = pinnedAccess(peer);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(runTask(sendTo(sender, access, "request")).body, "x");
    const auto shaken = std::chrono::steady_clock::now();
    // The server's key changes for one that is not pinned. Resuming needs
    // the session's secret, so calls that resume still go through, each
    // connection handing out sessions of its own, but none of them younger
    // than the full handshake: once that is older than the limit, the
    // next connection shakes hands in full and the new key is refused.
    peer.replaceKey(TestKey::p256());
    int resumedAfterSwap = 0;
    std::optional<std::chrono::steady_clock::time_point> refusedAt;
    while (!refusedAt && std::chrono::steady_clock::now() - start < 20s) {
      const auto began = std::chrono::steady_clock::now();
      const int resumed = peer.handshakesResumed();
      auto task = spawnTask(sendTo(sender, access, "request"));
      task.result().wait();
      try {
        EXPECT_EQ(task.get().body, "x");
        EXPECT_EQ(peer.handshakesResumed(), resumed + 1);
        // Offered only while younger than the limit.
        EXPECT_LT(began - shaken, age);
        ++resumedAfterSwap;
      } catch (const TransportError& e) {
        EXPECT_EQ(e.outcome(), Outcome::didNotRun);
        EXPECT_EQ(e.message(), refusedServer);
        refusedAt = std::chrono::steady_clock::now();
      }
      std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(refusedAt);
    EXPECT_GE(*refusedAt - start, age);
    EXPECT_GE(resumedAfterSwap, 3);
    EXPECT_EQ(peer.handshakesFailed(), 1);
  }
}

TEST(Sender, EveryConnectionToAPlaceResumesASessionOfItsOwn) {
  // As many connections at once as the sender allows, each closed after
  // its answer, in rounds: every round after the first resumes in full.
  constexpr int lanes = 8;
  for (int version : {12, 13}) {
    SCOPED_TRACE(version);
    TlsPeerOptions options;
    options.tlsVersion = version;
    TlsPeer peer(options);
    std::mutex mutex;
    std::condition_variable arrived;
    int requests = 0;
    peer.route("request", [&](const TlsRequest&) {
      // Answered once the whole round is in, so that all of it is open at once.
      std::unique_lock lock(mutex);
      const int round = requests++ / lanes;
      arrived.notify_all();
      arrived.wait_for(lock, 10s, [&] { return requests >= (round + 1) * lanes; });
      TlsReply reply = TlsReply::ok("x");
      reply.close = true;
      return reply;
    });
    HTTPSSender sender(lanes);
    Access access = pinnedAccess(peer);
    for (int round = 0; round < 3; ++round) {
      std::vector<SpawnedTask<Answer>> tasks;
      for (int i = 0; i < lanes; ++i) tasks.push_back(spawnTask(sendTo(sender, access, "request")));
      for (auto& t : tasks) EXPECT_EQ(t.get().body, "x");
    }
    EXPECT_EQ(peer.handshakesCompleted(), 3 * lanes);
    EXPECT_EQ(peer.handshakesResumed(), 2 * lanes);
  }
}

// ------------------------------------------------------------------ closing

TEST(Sender, ClosingAKeptConnectionSaysGoodbyeWithoutWaitingForTheServer) {
  // The server closes after its answer and waits for the client's close_notify.
  {
    TlsPeerOptions options;
    options.closeNotify = true;
    TlsPeer peer(options);
    peer.route("request", [](const TlsRequest&) {
      TlsReply reply = TlsReply::ok("bye");
      reply.close = true;
      return reply;
    });
    HTTPSSender sender;
    EXPECT_EQ(runTask(sendTo(sender, pinnedAccess(peer), "request")).body, "bye");
    ASSERT_TRUE(eventually([&] { return peer.openConnections() == 0; }));
    EXPECT_EQ(peer.closeNotifiesReceived(), 1);
  }
  // An idle kept connection, when its session goes.
  {
    TlsPeer peer;
    peer.route("request", [](const TlsRequest&) { return TlsReply::ok("kept"); });
    {
      HTTPSSender sender;
      EXPECT_EQ(runTask(sendTo(sender, pinnedAccess(peer), "request")).body, "kept");
    }
    ASSERT_TRUE(eventually([&] { return peer.openConnections() == 0; }));
    EXPECT_EQ(peer.closeNotifiesReceived(), 1);
  }
  // A server that reads nothing more after its last answer holds nothing up:
  // the connection ends at once, long before the limit on closing.
  {
    timing::ScopedScale slow(100);
    TlsPeer peer;
    peer.route("request", [](const TlsRequest&) {
      TlsReply reply = TlsReply::ok("deaf");
      reply.close = true;
      reply.stallAfter = true;
      return reply;
    });
    HTTPSSender sender;
    EXPECT_EQ(runTask(sendTo(sender, pinnedAccess(peer), "request")).body, "deaf");
    EXPECT_TRUE(eventually([&] { return peer.openConnections() == 0; }, std::chrono::duration_cast<std::chrono::milliseconds>(timing::scaled(closeNotifyLimit) / 5)));
  }
}

TEST(Sender, AnAnswerOfCompleteLengthNeedsNoCloseNotify) {
  struct Case {
    std::string name;
    std::string raw;
    bool closeNotify;  // the server's close
    std::optional<std::string> body;  // none: the connection was lost
  };
  const Case cases[] = {
      {"a Content-Length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", false, "hello"},
      {"the last chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", false, "hello"},
      {"no length, with close_notify", "HTTP/1.1 200 OK\r\n\r\nhello", true, "hello"},
      // The end of the connection is the answer's end: cut short, for all
      // the client can tell.
      {"no length, without close_notify", "HTTP/1.1 200 OK\r\n\r\nhello", false, std::nullopt},
      {"a chunk short", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n", false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TlsPeerOptions options;
    options.closeNotify = c.closeNotify;
    TlsPeer peer(options);
    peer.route("request", [&](const TlsRequest&) {
      TlsReply reply;
      reply.raw = c.raw;
      reply.close = true;
      return reply;
    });
    HTTPSSender sender;
    auto task = spawnTask(sendTo(sender, pinnedAccess(peer), "request"));
    if (c.body) {
      EXPECT_EQ(task.get().body, *c.body);
    } else {
      expectTransportError(task, Outcome::mayHaveRun, "The network connection was lost.");
    }
    // Nothing is kept of a connection that ended.
    EXPECT_TRUE(eventually([&] { return peer.openConnections() == 0; }));
  }
}

// An answer is held in one string of exactly its size, however its body
// came: chunked in pieces of any size, or with its length announced.
TEST(Sender, AnAnswerHoldsNoMoreThanItsSizeHoweverItsBodyCame) {
  constexpr std::size_t mebibyte = 1u << 20;
  struct Case {
    std::size_t size;
    std::size_t pieces;  // the chunks' size; 0: a Content-Length
  };
  const Case cases[] = {
      {0, 7},
      {40, 7},
      {mebibyte / 2 + 3, 4096},
      {mebibyte, 64u << 10},
      {3 * mebibyte + 5, 64u << 10},
      {2 * mebibyte, 2 * mebibyte},
      {5 * mebibyte / 2, mebibyte + 7},
      {3 * mebibyte + 5, 0},
  };
  TlsPeer peer;
  HTTPSSender sender;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.size << " bytes in pieces of " << c.pieces);
    std::string body(c.size, 'x');
    for (std::size_t i = 0; i < body.size(); i += 997) body[i] = char('a' + i % 26);
    peer.route("request", [&](const TlsRequest&) {
      TlsReply reply = TlsReply::ok(body);
      reply.chunked = c.pieces;
      return reply;
    });
    Answer answer = runTask(sendTo(sender, pinnedAccess(peer), "request"));
    EXPECT_EQ(answer.body, body);
    // No spare room beyond what a short string keeps in any case; a body
    // that doubled as it grew keeps up to its size again.
    EXPECT_LE(answer.body.capacity() - answer.body.size(), 32u);
  }
}

// ------------------------------------------------------------------ interim answers

TEST(Sender, InterimAnswersAreSkipped) {
  TlsPeer peer;
  peer.route("continue", [](const TlsRequest&) {
    TlsReply reply = TlsReply::ok("final");
    reply.interim = 2;
    return reply;
  });
  peer.route("several", [](const TlsRequest&) {
    TlsReply reply;
    reply.raw =
        "HTTP/1.1 100 Continue\r\n\r\n"
        "HTTP/1.1 102 Processing\r\n\r\n"
        "HTTP/1.1 103 Early Hints\r\nLink: </style.css>; rel=preload\r\n\r\n"
        "HTTP/1.1 201 Created\r\nContent-Length: 4\r\nRetry-After: 5\r\n\r\nmade";
    return reply;
  });
  // No upgrade was asked for: a 101 is the answer, and the connection is not kept.
  peer.route("switch", [](const TlsRequest&) {
    TlsReply reply;
    reply.raw = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: other\r\nConnection: upgrade\r\n\r\n";
    return reply;
  });
  HTTPSSender sender;
  Access access = pinnedAccess(peer);
  Answer a = runTask(sendTo(sender, access, "continue"));
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, "final");
  Answer b = runTask(sendTo(sender, access, "several"));
  EXPECT_EQ(b.status, 201);
  EXPECT_EQ(b.body, "made");
  EXPECT_EQ(b.retryAfter, "5");
  EXPECT_EQ(peer.connectionsAccepted(), 1);
  EXPECT_EQ(runTask(sendTo(sender, access, "switch")).status, 101);
  EXPECT_EQ(runTask(sendTo(sender, access, "continue")).body, "final");
  EXPECT_EQ(peer.connectionsAccepted(), 2);
}

TEST(Sender, InterimAnswersEndAtTheRequestsDeadline) {
  TlsPeer peer;
  peer.route("request", [](const TlsRequest&) {
    TlsReply reply = TlsReply::ok("never reached");
    reply.interim = 1000;
    reply.interimPause = 20ms;
    return reply;
  });
  HTTPSSender sender;
  expectCutOffAt(300ms, [&] { return spawnTask(sendTo(sender, pinnedAccess(peer), "request", {}, 300ms)); });
}

// The request's deadline covers the opening of its connection too: a server
// that never answers the TLS hello holds the call no longer than that.
TEST(Sender, AHandshakeNeverAnsweredEndsAtTheRequestsDeadline) {
  SilentListener silent;
  TlsPeer peer;  // only for the pins
  Access access = pinnedAccess(peer);
  access.baseURL = "https://127.0.0.1:" + std::to_string(silent.port());
  HTTPSSender sender;
  expectCutOffAt(300ms, [&] { return spawnTask(sendTo(sender, access, "request", {}, 300ms)); });
}

// Each request's deadline ends with its exchange: the next request on the
// kept connection, slower than the first one's whole timeout, is not cut by
// it, and the connection is still the first one.
TEST(Sender, AKeptConnectionOutlivesTheDeadlineOfTheRequestBeforeIt) {
  TlsPeer peer;
  peer.route("request", [](const TlsRequest& r) {
    TlsReply reply = TlsReply::ok("answered");
    if (r.body == "slow") reply.delay = 600ms;
    return reply;
  });
  HTTPSSender sender;
  Access access = pinnedAccess(peer);
  EXPECT_EQ(runTask(sendTo(sender, access, "request", "fast", 300ms)).body, "answered");
  EXPECT_EQ(runTask(sendTo(sender, access, "request", "slow", 10s)).body, "answered");
  EXPECT_EQ(peer.connectionsAccepted(), 1);
}

}  // namespace
}  // namespace quorvane
