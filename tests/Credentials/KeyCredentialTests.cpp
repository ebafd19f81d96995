#include <gtest/gtest.h>

#include <sstream>

#include "QuorvaneKit/Credentials/KeyCredential.hpp"
#include "QuorvaneKit/Errors/Errors.hpp"
#include "QuorvaneKit/Wire/Coding.hpp"
#include "Transport/HTTPS/TLSSupport.hpp"

namespace quorvane {
namespace {

using namespace testing;

constexpr std::string_view notAnAddress = "That isn’t a server address, such as quorvane.local:3000.";

// An API key as the server issues it: key.pem (the key and its
// certificate) and server.pem.
struct IssuedKey {
  TestKey serverKey = TestKey::p256();
  TestCertificate server = TestCertificate::make(serverKey, CertificateShape{});
  TestKey key = TestKey::p256();
  TestCertificate certificate = TestCertificate::make(key, CertificateShape{}, &server, &serverKey);
  std::string keyPEM() const { return key.privateKeyPEM() + certificate.pem(); }
};

TEST(KeyCredential, ServerAddresses) {
  const std::pair<std::string_view, std::string_view> good[] = {
      {"192.0.2.7:8443", "192.0.2.7:8443"},
      {"https://192.0.2.7:8443", "192.0.2.7:8443"},
      {"https://192.0.2.7:8443/", "192.0.2.7:8443"},
      {"https://192.0.2.7:8443/api/invoke", "192.0.2.7:8443"},
      {"https://mac.local:3000/api/agent", "mac.local:3000"},
      {"https://mac.local:3000/api/docs", "mac.local:3000"},
      {"[fe80::1]:3000", "[fe80::1]:3000"},
      {"https://caf%C3%A9.local:03000", "caf%C3%A9.local:3000"},
  };
  for (const auto& [address, host] : good) EXPECT_EQ(checkServerAddress(address), host) << address;

  const std::pair<std::string_view, std::string_view> bad[] = {
      {"http://192.0.2.7:8443", notAnAddress},
      {"https://192.0.2.7:8443?x=1", notAnAddress},
      {"https://192.0.2.7:8443/?", notAnAddress},
      {"https://192.0.2.7:8443#top", notAnAddress},
      {"https://user@192.0.2.7:8443", notAnAddress},
      {"https://@192.0.2.7:8443", notAnAddress},
      {"https://192.0.2.7:8443/api", notAnAddress},
      {"https://:8443", notAnAddress},
      {"192.0.2.7 :8443", notAnAddress},
      {"192.0.2.7", "The address has no port."},
      {"https://192.0.2.7:/", "The address has no port."},
      {"192.0.2.7:70000", "That isn’t a server address."},
  };
  for (const auto& [address, message] : bad) {
    try {
      checkServerAddress(address);
      ADD_FAILURE() << address << " passed";
    } catch (const CredentialError& e) {
      EXPECT_EQ(e.reason(), CredentialError::Reason::invalid);
      EXPECT_EQ(e.message(), message) << address;
    }
  }
}

TEST(KeyCredential, LendsAFixedMutualTLSAccess) {
  IssuedKey issued;
  KeyCredential credential("https://192.0.2.7:8443/api/invoke", issued.keyPEM(), issued.server.pem());
  EXPECT_EQ(credential.host(), "192.0.2.7:8443");
  EXPECT_EQ(credential.key(), issued.keyPEM());
  EXPECT_EQ(credential.cert(), issued.server.pem());
  const Access& lent = credential.lent();
  EXPECT_EQ(lent.baseURL, "https://192.0.2.7:8443");
  EXPECT_TRUE(lent.headers.empty());
  ASSERT_TRUE(lent.tls);
  EXPECT_EQ(lent.tls->certificate.str(), pemText("CERTIFICATE", issued.certificate.der()));
  ASSERT_EQ(lent.tls->serverFingerprints.size(), 1u);
  EXPECT_EQ(lent.tls->serverFingerprints.front().str(), issued.serverKey.fingerprint());

  // Never renewed: refused or not, the same access.
  EXPECT_EQ(runTask(credential.access()), lent);
  EXPECT_EQ(runTask(credential.access(lent)), lent);

  // One text with everything.
  KeyCredential whole = KeyCredential::secretKey("192.0.2.7:8443", issued.keyPEM() + issued.server.pem());
  EXPECT_EQ(whole.lent(), lent);
  EXPECT_EQ(whole.cert(), "");
}

TEST(KeyCredential, TheStoredForm) {
  IssuedKey issued;
  KeyCredential credential("192.0.2.7:8443", issued.keyPEM(), issued.server.pem());
  std::string json = toJSON(credential);
  EXPECT_TRUE(json.starts_with(R"({"type":"key","host":"192.0.2.7:8443","key":"-----BEGIN PRIVATE KEY-----\n)")) << json;
  KeyCredential read = fromJSON<KeyCredential>(json);
  EXPECT_EQ(read, credential);
  EXPECT_EQ(read.lent(), credential.lent());

  for (std::string_view type : {"cloud", "client"}) {
    std::string other = json;
    other.replace(other.find("\"key\""), 5, "\"" + std::string(type) + "\"");
    try {
      fromJSON<KeyCredential>(other);
      ADD_FAILURE() << type;
    } catch (const CredentialError& e) {
      EXPECT_EQ(e.message(), "That isn’t a key credential.");
    }
  }
  EXPECT_THROW(fromJSON<KeyCredential>(R"({"type":"key","host":"192.0.2.7:8443","key":"k"})"), DecodingError);
  // Reading checks everything again.
  EXPECT_THROW(fromJSON<KeyCredential>(R"({"type":"key","host":"192.0.2.7:8443","key":"k","cert":""})"), CredentialError);

  std::ostringstream printed;
  printed << credential;
  EXPECT_EQ(printed.str(), "KeyCredential(192.0.2.7:8443, key: <redacted>)");
  EXPECT_EQ(describe(credential).find("PRIVATE KEY"), std::string::npos);
}

TEST(KeyCredential, CallsTheServerWithTheKeyAsItsIdentity) {
  // A server whose certificate comes with the key, and that knows the key's certificate.
  IssuedKey issued;
  TlsPeerOptions options;
  options.key = issued.serverKey;
  CertificateShape shape;
  shape.ipAddresses = {"127.0.0.1"};
  options.chain = {TestCertificate::make(issued.serverKey, shape)};
  std::string expected = issued.certificate.der();
  options.acceptClientCertificate = [expected](const std::string& der) { return der == expected; };
  TlsPeer peer(options);
  peer.route("api/invoke", [](const TlsRequest& r) { return TlsReply::json(R"({"result":)" + r.body + "}"); });

  KeyCredential credential("127.0.0.1:" + std::to_string(peer.port()), issued.keyPEM(), issued.server.pem());
  HTTPSSender sender;
  Access access = runTask(credential.access());
  HTTPRequest request = HTTPSSender::request(access, "api/invoke", 10s);
  request.method = "POST";
  request.body = "42";
  auto post = [](HTTPSSender& s, HTTPRequest r, Access a) -> awaitable<Answer> {
    auto sending = s.send(r, a);
    co_return co_await std::move(sending);
  };
  Answer answer = runTask(post(sender, request, access));
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, R"({"result":42})");
}

}  // namespace
}  // namespace quorvane
