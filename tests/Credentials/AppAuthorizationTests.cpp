// Setup codes, and app authorization on both sides: the requesting
// application's authorization and the desktop application's reading of it.

#include <gtest/gtest.h>

#include <sstream>

#include "QuorvaneKit/Credentials/AppAuthorization.hpp"
#include "QuorvaneKit/Credentials/AppAuthorizationQuery.hpp"
#include "QuorvaneKit/Credentials/SetupCode.hpp"
#include "QuorvaneKit/Errors/Errors.hpp"
#include "QuorvaneKit/Transport/TLS/Certificates.hpp"
#include "QuorvaneKit/Wire/Coding.hpp"
#include "support/ErrorChecks.hpp"
#include "support/TemporaryFolder.hpp"

namespace quorvane {
namespace {

const std::string fingerprint(64, 'a');

using testing::expectCredentialError;

template <class T>
std::string printed(const T& x) {
  std::ostringstream os;
  os << x;
  return os.str();
}

std::string code(std::string_view decoded) { return base64Encoded(decoded); }

// ------------------------------------------------------------------ setup codes

TEST(SetupCode, ReadsTheThreeFields) {
  struct Case {
    std::string text;
    std::string host;
    std::int64_t port;
  };
  const Case cases[] = {
      {code("k3y|[fe80::1]:8443|" + fingerprint), "fe80::1", 8443},
      {"  " + code("k3y|[fe80::1]:8443|" + fingerprint) + "\n", "fe80::1", 8443},
      {"\t" + code("k|server.example:65535|f") + " \r\n", "server.example", 65535},
      {code("k|192.0.2.1:1|f"), "192.0.2.1", 1},
      {code("k|[::ffff:192.0.2.1]:443|f"), "::ffff:192.0.2.1", 443},
  };
  for (const auto& c : cases) {
    SetupCode parsed(c.text);
    EXPECT_EQ(parsed.host(), c.host) << c.text;
    EXPECT_EQ(parsed.port(), c.port) << c.text;
  }
  SetupCode fixture(code("k3y|[fe80::1]:8443|" + fingerprint));
  EXPECT_EQ(fixture.key(), "k3y");
  EXPECT_EQ(fixture.fingerprint(), fingerprint);
  EXPECT_EQ(fixture, SetupCode(" " + code("k3y|[fe80::1]:8443|" + fingerprint)));
  EXPECT_EQ(std::hash<SetupCode>()(fixture), std::hash<SetupCode>()(SetupCode(code("k3y|[fe80::1]:8443|" + fingerprint))));
  EXPECT_NE(fixture, SetupCode(code("k3y|[fe80::1]:8444|" + fingerprint)));
}

TEST(SetupCode, RefusesEverythingElse) {
  std::string good = code("k|host:1|f");
  const std::string bad[] = {
      "",
      good.substr(0, 4) + "\n" + good.substr(4),  // a line break inside
      good + "=",                                  // not a multiple of four
      good.substr(0, good.size() - 1) + "*",       // outside the alphabet
      "a===",
      code("k|host:1|f|extra"),
      code("k||f"),
      code("|host:1|f"),
      code("k|host:1|"),
      code("k|host|f"),  // no port
      code("k|host:0|f"),
      code("k|host:65536|f"),
      code("k|host:123456|f"),
      code("k|host:|f"),
      code("k|[zz::1]:1|f"),
      code("k|[1.2.3.4]:1|f"),  // bracketed, but no IPv6 address
      code("k|fe80::1:8443|f"),
      code("k|a/b:1|f"),
      code("k|a b:1|f"),
      code("k|host:1x|f"),
      code("k|host:\xd9\xa3|f"),    // a digit, but not an ASCII one
      code("k|host:1|f\xff"),       // not UTF-8
  };
  for (const auto& text : bad) expectCredentialError([&] { SetupCode{text}; }, "That isn’t a setup code.");
}

TEST(SetupCode, PrintsWithoutItsKey) {
  SetupCode c(code("SECRET-KEY|[fe80::1]:8443|" + fingerprint));
  EXPECT_EQ(printed(c), "SetupCode(fe80::1:8443, key: <redacted>)");
}

TEST(HostAndPort, Rule) {
  struct Case {
    std::string_view text;
    std::optional<std::string_view> host;
    std::optional<std::int64_t> port;
  };
  const Case cases[] = {
      {"host", "host", std::nullopt},
      {"host:8443", "host", 8443},
      {"[::1]", "::1", std::nullopt},
      {"[::1]:1", "::1", 1},
      {"ünïcode.example:9", "ünïcode.example", 9},
      {"host:", std::nullopt, std::nullopt},
      {"host:00000", std::nullopt, std::nullopt},
      {"host:000001", std::nullopt, std::nullopt},
      {"[::1]x", std::nullopt, std::nullopt},
      {"[]:1", std::nullopt, std::nullopt},
      {"::1", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {" host", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = detail::hostAndPort(c.text);
    ASSERT_EQ(r.has_value(), c.host.has_value()) << c.text;
    if (!r) continue;
    EXPECT_EQ(r->host, *c.host) << c.text;
    EXPECT_EQ(r->port, c.port) << c.text;
  }
}

// ------------------------------------------------------------------ app authorization

TEST(ConstantTimeEqual, ComparesBytes) {
  EXPECT_TRUE(constantTimeEqual("", ""));
  EXPECT_TRUE(constantTimeEqual("state", "state"));
  EXPECT_FALSE(constantTimeEqual("state", "statf"));
  EXPECT_FALSE(constantTimeEqual("state", "stat"));
  EXPECT_FALSE(constantTimeEqual("", "x"));
  // Bytes, not canonical equivalence.
  EXPECT_FALSE(constantTimeEqual("\xc3\xa9", "e\xcc\x81"));
}

TEST(AppAuthorization, RedirectRule) {
  const std::pair<std::string_view, bool> cases[] = {
      {"myapp://callback", true},
      {"myapp:cb", true},
      {"com.example.app://any/path/at/all?x=1", true},
      {"https://example.org/cb", true},
      {"HTTPS://example.org", true},
      {"smb://server/share", true},
      {"https:/no-host", false},
      {"https://", false},
      {"HTTP://example.org", false},
      {"http://127.0.0.1/cb", false},
      {"JavaScript:alert(1)", false},
      {"file:///etc/passwd", false},
      {"Data:text/plain,x", false},
      {"quorvane://authenticate", false},
      {"QuorvanePlus://x", false},
      {"myapp://callback#fragment", false},
      {"myapp://callback#", false},
      {"no-scheme", false},
      {"/relative", false},
      {"not a url", false},
  };
  for (const auto& [url, ok] : cases) EXPECT_EQ(isAcceptableRedirect(url), ok) << url;
}

TEST(AppAuthorization, ChecksItsArguments) {
  const std::string_view nameMessage = "A client name of 1 to 200 characters is required.";
  const std::string_view redirectMessage = "The redirect URL must be this app’s own scheme or an https link.";
  std::string name200;
  for (int i = 0; i < 200; ++i) name200 += "ü";
  expectCredentialError([] { AppAuthorization(" \n\t ", "myapp://cb"); }, nameMessage);
  expectCredentialError([&] { AppAuthorization(name200 + "u", "myapp://cb"); }, nameMessage);
  expectCredentialError([] { AppAuthorization("App", "http://localhost/cb"); }, redirectMessage);
  expectCredentialError([] { AppAuthorization("App", "myapp://cb#x"); }, redirectMessage);
  AppAuthorization a("  " + name200 + "\n", "myapp://cb");
  EXPECT_EQ(a.clientName(), name200);
}

TEST(AppAuthorization, StatesAreFreshAndUrlSafe) {
  AppAuthorization a("App", "myapp://cb");
  AppAuthorization b("App", "myapp://cb");
  for (const auto* x : {&a, &b}) {
    EXPECT_EQ(x->state().size(), 43u);
    EXPECT_EQ(x->state().find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"), std::string::npos);
  }
  EXPECT_NE(a.state(), b.state());
  EXPECT_NE(a.identity().privateKey, b.identity().privateKey);
}

// The whole exchange: the requester's URL read by the authorizing side, its
// answer read back by the requester.
TEST(AppAuthorization, RoundTripBetweenBothSides) {
  AppAuthorization a("My App & Co", "myapp://done/here?session=7");
  std::string url = a.url();
  EXPECT_TRUE(url.starts_with("quorvane://authenticate?client_name=My%20App%20%26%20Co&certificate=-----BEGIN%20CERTIFICATE-----"))
      << url;
  auto request = AppAuthorizationRequest::init(url);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->clientName(), "My App & Co");
  EXPECT_EQ(request->certificate(), a.identity().certificate);
  EXPECT_EQ(request->redirectURL(), "myapp://done/here?session=7");
  EXPECT_EQ(request->state(), a.state());
  EXPECT_TRUE(request->isWellFormed());

  std::string paired = request->callback(AppAuthorizationAnswer::paired("192.0.2.9", 8443, fingerprint));
  EXPECT_EQ(paired, "myapp://done/here?session=7&host=192.0.2.9&port=8443&server_fingerprint=" + fingerprint + "&state=" + a.state());
  ASSERT_TRUE(a.accepts(paired));
  ClientCredential c = a.finish(paired);
  EXPECT_EQ(c, ClientCredential("192.0.2.9", 8443, fingerprint, a.identity().certificate, a.identity().privateKey));

  expectCredentialError([&] { a.finish(request->callback(AppAuthorizationAnswer::denied())); }, "Quorvane wasn’t allowed.",
                        CredentialError::Reason::denied);
  expectCredentialError([&] { a.finish(request->callback(AppAuthorizationAnswer::refused("The server’s list is full."))); },
                        "The server’s list is full.", CredentialError::Reason::refused);
}

TEST(AppAuthorization, ReadsOnlyItsOwnAnswer) {
  AppAuthorization a("App", "myapp://cb/path:1");
  const std::string& s = a.state();
  const std::string base = "myapp://cb/path:1?host=h&port=1&server_fingerprint=f";
  struct Case {
    std::string url;
    bool accepted;
  };
  const Case cases[] = {
      {base + "&state=" + s, true},
      {"MyApp://cb/path:1?host=h&port=1&server_fingerprint=f&state=" + s, true},  // scheme in another case
      {"myapp://CB/path:1?host=h&port=1&server_fingerprint=f&state=" + s, false},
      {"myapp://cb/other?host=h&port=1&server_fingerprint=f&state=" + s, false},
      {"myapp://cb:99/path:1?host=h&port=1&server_fingerprint=f&state=" + s, false},
      {base, false},
      {base + "&state=", false},
      {base + "&state=" + s + "&state=" + s, false},
      {base + "&state=" + s + "x", false},
      {base + "&state=" + s + "&error=refused", false},
      {"myapp://cb/path:1?error=access_denied&host=h&state=" + s, false},
      {"myapp://cb/path:1?error=something_else&state=" + s, false},
      {"myapp://cb/path:1?host=h&port=0&server_fingerprint=f&state=" + s, false},
      {"myapp://cb/path:1?host=h&port=65536&server_fingerprint=f&state=" + s, false},
      {"myapp://cb/path:1?host=h&port=65535&server_fingerprint=f&state=" + s, true},
      {"myapp://cb/path:1?host=h&port=x&server_fingerprint=f&state=" + s, false},
      {"myapp://cb/path:1?host=h&port=1&port=1&server_fingerprint=f&state=" + s, false},
      {"myapp://cb/path:1?host=&port=1&server_fingerprint=f&state=" + s, false},
      {"myapp://cb/path:1?error=access_denied&port=x&state=" + s, true},  // a port that is no number counts as none
      {"not a url", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(a.accepts(c.url), c.accepted) << c.url;
    if (!c.accepted)
      expectCredentialError([&] { a.finish(c.url); }, "That isn’t the answer to this authorization.",
                            CredentialError::Reason::callbackMismatch);
  }
  expectCredentialError([&] { a.finish("myapp://cb/path:1?error=refused&state=" + s); }, "Quorvane couldn’t add this app.",
                        CredentialError::Reason::refused);
  expectCredentialError([&] { a.finish("myapp://cb/path:1?error=refused&error_description=Full%20up.&state=" + s); }, "Full up.",
                        CredentialError::Reason::refused);
}

TEST(AppAuthorization, KeptAsJSONWithoutPrintingSecrets) {
  AppAuthorization a("App", "myapp://cb");
  auto json = wire::parse(toJSON(a), {});
  ASSERT_TRUE(json.is_object());
  std::vector<std::string> keys;
  for (const auto& kv : json.get_object()) keys.emplace_back(kv.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"client_name", "redirect_url", "identity", "state"}));

  auto kept = fromJSON<AppAuthorization>(toJSON(a));
  EXPECT_EQ(kept.url(), a.url());
  std::string answer = "myapp://cb?error=access_denied&state=" + a.state();
  EXPECT_TRUE(kept.accepts(answer));
  EXPECT_THROW(fromJSON<AppAuthorization>(R"({"client_name":"A","redirect_url":"myapp://cb","state":"s"})"), DecodingError);

  std::string text = printed(a) + describe(a);
  EXPECT_EQ(text.find(a.state()), std::string::npos) << text;
  EXPECT_EQ(text.find("PRIVATE KEY"), std::string::npos) << text;
  EXPECT_NE(text.find("<redacted>"), std::string::npos);
}

TEST(AppAuthorizationRequest, RefusesMalformedURLs) {
  const std::string r = "redirect_uri=myapp%3A%2F%2Fcb";
  const std::string bad[] = {
      "QUORVANE://authenticate?" + r,
      "quorvaneplus://authenticate?" + r,
      "quorvane://authorize?" + r,
      "quorvane://authenticate/path?" + r,
      "quorvane://authenticate?" + r + "#f",
      "quorvane://authenticate",
      "quorvane://authenticate?client_name=a",
      "quorvane://authenticate?" + r + "&other=1",
      "quorvane://authenticate?" + r + "&" + r,
      "quorvane://authenticate?" + r + "&state=a&state=b",
      "quorvane://authenticate?" + r + "&state=",
      "quorvane://authenticate?" + r + "&&state=a",
      "quorvane://authenticate?redirect_uri=",
      "quorvane://authenticate?redirect_uri",
      "quorvane://authenticate?redirect_uri=http%3A%2F%2Fexample.org",
      "quorvane://authenticate?redirect_uri=myapp%3A%2F%2Fcb%23x",
      "quorvane://authenticate?redirect_uri=%zz",
  };
  for (const auto& url : bad) EXPECT_FALSE(AppAuthorizationRequest::init(url)) << url;

  auto minimal = AppAuthorizationRequest::init("quorvane://authenticate?" + r + "&state");
  ASSERT_TRUE(minimal);
  EXPECT_FALSE(minimal->state());  // an item without a value counts as absent
  EXPECT_EQ(minimal->clientName(), "");
  EXPECT_FALSE(minimal->isWellFormed());
}

TEST(AppAuthorizationRequest, LimitsTheStateByUserPerceivedCharacters) {
  auto withState = [](const std::string& state) {
    return AppAuthorizationRequest::init("quorvane://authenticate?redirect_uri=myapp%3A%2F%2Fcb&state=" +
                                         detail::percentEncodeUnreserved(state));
  };
  EXPECT_TRUE(withState(std::string(1024, 'a')));
  EXPECT_FALSE(withState(std::string(1025, 'a')));
  std::string combined;  // "e" with a combining acute: one character of two scalars
  for (int i = 0; i < 1024; ++i) combined += "e\xcc\x81";
  EXPECT_TRUE(withState(combined));
  EXPECT_FALSE(withState(combined + "e"));
}

TEST(AppAuthorizationRequest, WellFormedness) {
  const std::string header = "-----BEGIN CERTIFICATE-----\n";
  auto request = [](std::string_view name, std::string_view certificate) {
    return AppAuthorizationRequest::init("quorvane://authenticate?client_name=" + detail::percentEncodeUnreserved(name) +
                                         "&certificate=" + detail::percentEncodeUnreserved(certificate) +
                                         "&redirect_uri=myapp%3A%2F%2Fcb");
  };
  EXPECT_TRUE(request(" App ", header)->isWellFormed());
  EXPECT_EQ(request(" App\n", header)->clientName(), "App");
  EXPECT_FALSE(request("", header)->isWellFormed());
  EXPECT_FALSE(request(std::string(201, 'n'), header)->isWellFormed());
  EXPECT_TRUE(request(std::string(200, 'n'), header)->isWellFormed());
  EXPECT_FALSE(request("App", "-----BEGIN PRIVATE KEY-----")->isWellFormed());
  EXPECT_TRUE(request("App", header + std::string(8191 - header.size(), 'A'))->isWellFormed());
  EXPECT_FALSE(request("App", header + std::string(8192 - header.size(), 'A'))->isWellFormed());
}

TEST(AppAuthorizationRequest, CallbackAppendsItsItems) {
  auto request = AppAuthorizationRequest::init("quorvane://authenticate?redirect_uri=" +
                                               detail::percentEncodeUnreserved("https://app.example/back?a=1&b=%2F") + "&state=S");
  ASSERT_TRUE(request);
  EXPECT_EQ(request->callback(AppAuthorizationAnswer::denied()), "https://app.example/back?a=1&b=%2F&error=access_denied&state=S");
  EXPECT_EQ(request->callback(AppAuthorizationAnswer::refused("Isn’t allowed & so on")),
            "https://app.example/back?a=1&b=%2F&error=refused&error_description=Isn%E2%80%99t%20allowed%20%26%20so%20on&state=S");
  auto stateless = AppAuthorizationRequest::init("quorvane://authenticate?redirect_uri=myapp%3Acb");
  ASSERT_TRUE(stateless);
  EXPECT_EQ(stateless->callback(AppAuthorizationAnswer::paired("fe80::1", 1, "f")), "myapp:cb?host=fe80%3A%3A1&port=1&server_fingerprint=f");
  EXPECT_EQ(printed(*request).find("=S"), std::string::npos);
  EXPECT_EQ(printed(AppAuthorizationAnswer::paired("h", 2, "f")), "paired(host: h, port: 2, serverFingerprint: f)");
}

}  // namespace
}  // namespace quorvane
