// Pairing by setup code against the HTTPS test peer: the new identity is
// presented, only the code's server key is trusted, and every answer of
// "register" has its outcome.

#include <gtest/gtest.h>

#include <openssl/x509.h>

#include "QuorvaneKit/Async/Async.hpp"
#include "QuorvaneKit/Credentials/ClientCredential.hpp"
#include "QuorvaneKit/Errors/Errors.hpp"
#include "QuorvaneKit/Transport/Socket/SocketIdentity.hpp"
#include "QuorvaneKit/Transport/TLS/Certificates.hpp"
#include "QuorvaneKit/Wire/Coding.hpp"
#include "support/ErrorChecks.hpp"
#include "support/TlsPeer.hpp"

namespace quorvane {
namespace {

using testing::expectCredentialError;

using testing::TlsPeer;
using testing::TlsReply;
using testing::TlsRequest;

std::string setupCode(std::string_view key, std::string_view address, std::string_view fingerprint) {
  return base64Encoded(std::string(key) + "|" + std::string(address) + "|" + std::string(fingerprint));
}

std::string commonName(const std::string& certificatePEM) {
  auto blocks = pemBlocks(certificatePEM);
  if (blocks.empty()) return {};
  const auto* p = reinterpret_cast<const unsigned char*>(blocks[0].der.data());
  X509* x = d2i_X509(nullptr, &p, static_cast<long>(blocks[0].der.size()));
  if (!x) return {};
  char name[512] = {};
  X509_NAME_get_text_by_NID(X509_get_subject_name(x), NID_commonName, name, sizeof name);
  X509_free(x);
  return name;
}

ClientCredential pair(std::string client, std::optional<std::string> device, std::optional<std::string> hostname, std::string code) {
  return runTask(ClientCredential::pair(std::move(client), std::move(device), std::move(hostname), std::move(code)));
}

class PairingTest : public ::testing::Test {
 protected:
  PairingTest() {
    peer_.route("register", [this](const TlsRequest& r) { return reply_(r); });
  }
  std::string code(std::string_view key = "one-time") { return setupCode(key, "127.0.0.1:" + std::to_string(peer_.port()), peer_.fingerprint()); }

  TlsPeer peer_;
  std::function<TlsReply(const TlsRequest&)> reply_ = [](const TlsRequest&) { return TlsReply::json(R"({"ok":{"type":"client","data":{}}})"); };
};

TEST_F(PairingTest, RegistersANewIdentity) {
  ClientCredential c = pair("  Files ", std::string(" \n"), std::nullopt, "  " + code() + "\n");
  EXPECT_EQ(c.host(), "127.0.0.1");
  EXPECT_EQ(c.port(), peer_.port());
  EXPECT_EQ(c.serverFingerprint(), peer_.fingerprint());
  EXPECT_FALSE(c.local() || c.desktop());
  EXPECT_TRUE(c.certificate().starts_with("-----BEGIN CERTIFICATE-----"));
  EXPECT_TRUE(c.privateKey().starts_with("-----BEGIN PRIVATE KEY-----"));
  EXPECT_EQ(commonName(c.certificate()), defaultDeviceName());

  auto received = peer_.received();
  ASSERT_EQ(received.size(), 1u);
  const TlsRequest& r = received[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/register");
  EXPECT_EQ(r.header("Content-Type"), "application/json");
  auto body = wire::parse(r.body, {});
  EXPECT_EQ(body, wire::parse(R"({"setup_key":"one-time","client_name":"Files","device_name":")" + defaultDeviceName() + "\"}", {}));
  // The new identity is what the connection presented.
  ASSERT_TRUE(r.clientCertificate);
  EXPECT_EQ(*r.clientCertificate, pemBlocks(c.certificate()).at(0).der);
  // And it is the credential's own: the same server takes it afterwards.
  Access access = c.access();
  ASSERT_TRUE(access.tls);
  EXPECT_EQ(access.tls->serverFingerprints, std::vector<qstring>{qstring(peer_.fingerprint())});
}

TEST_F(PairingTest, TheDeviceNameNamesTheIdentity) {
  ClientCredential c = pair("Files", std::string(" Studio Mac "), std::nullopt, code());
  EXPECT_EQ(commonName(c.certificate()), "Studio Mac");
  EXPECT_NE(peer_.received().at(0).body.find(R"("device_name":"Studio Mac")"), std::string::npos);
}

TEST_F(PairingTest, AnotherHostNameTakesTheCodesPortUnlessItHasOne) {
  // The code names a server that does not exist; the host name given wins.
  std::string elsewhere = setupCode("k", "192.0.2.1:" + std::to_string(peer_.port()), peer_.fingerprint());
  EXPECT_EQ(pair("Files", std::nullopt, std::string("127.0.0.1"), elsewhere).host(), "127.0.0.1");
  std::string wrongPort = setupCode("k", "127.0.0.1:1", peer_.fingerprint());
  ClientCredential c = pair("Files", std::nullopt, "127.0.0.1:" + std::to_string(peer_.port()), wrongPort);
  EXPECT_EQ(c.port(), peer_.port());
  EXPECT_EQ(peer_.requests("register"), 2);

  for (std::string bad : {"a/b", "a b", "[::1", "host:0", "[zz]:1", "", "[::1]:5:6"})
    expectCredentialError([&] { pair("Files", std::nullopt, bad, code()); }, "That isn’t a host.");
  EXPECT_EQ(peer_.requests("register"), 2);
}

TEST_F(PairingTest, AnswersOfTheServer) {
  reply_ = [](const TlsRequest&) { return TlsReply::json(R"({"ok":{"type":"client","data":{}}})", 401); };
  expectCredentialError([&] { pair("Files", std::nullopt, std::nullopt, code()); },
                        "The server refused that setup code. Make a new one.", CredentialError::Reason::setupCodeRefused);

  reply_ = [](const TlsRequest&) { return TlsReply::json(R"({"error":{"code":"expired","message":"The code expired."}})"); };
  try {
    pair("Files", std::nullopt, std::nullopt, code());
    ADD_FAILURE();
  } catch (const ServerError& e) {
    EXPECT_EQ(e.code(), "expired");
    EXPECT_EQ(e.message(), "The code expired.");
  }

  reply_ = [](const TlsRequest&) { return TlsReply::withStatus(500, "down"); };
  try {
    pair("Files", std::nullopt, std::nullopt, code());
    ADD_FAILURE();
  } catch (const ServerError& e) {
    EXPECT_EQ(e.code(), "http500");
  }

  reply_ = [](const TlsRequest&) { return TlsReply::json("{}"); };
  try {
    pair("Files", std::nullopt, std::nullopt, code());
    ADD_FAILURE();
  } catch (const ServerError& e) {
    EXPECT_EQ(e.code(), "http200");
  }

  reply_ = [](const TlsRequest&) { return TlsReply::json("not json"); };
  try {
    pair("Files", std::nullopt, std::nullopt, code());
    ADD_FAILURE();
  } catch (const TransportError& e) {
    EXPECT_EQ(e.outcome(), Outcome::mayHaveRun);
    EXPECT_EQ(e.message(), "The answer couldn’t be read.");
  }
}

TEST_F(PairingTest, TrustsOnlyTheCodesServerKey) {
  std::string other = setupCode("k", "127.0.0.1:" + std::to_string(peer_.port()), std::string(64, 'f'));
  try {
    pair("Files", std::nullopt, std::nullopt, other);
    ADD_FAILURE();
  } catch (const TransportError& e) {
    EXPECT_EQ(e.outcome(), Outcome::didNotRun);
    EXPECT_EQ(e.message(), "The server isn’t the one this credential is for.");
  }
  // Nothing reached the server: the setup key was never sent.
  EXPECT_EQ(peer_.requests("register"), 0);
}

TEST_F(PairingTest, ChecksBeforeAnythingIsSent) {
  expectCredentialError([&] { pair(" ", std::nullopt, std::nullopt, code()); }, "A client name is required.");
  expectCredentialError([&] { pair("Files", std::string(201, 'd'), std::nullopt, code()); },
                        "A device name can be at most 200 characters.");
  expectCredentialError([&] { pair("Files", std::nullopt, std::nullopt, "not a code"); }, "That isn’t a setup code.");
  EXPECT_EQ(peer_.requestsTotal(), 0);
}

}  // namespace
}  // namespace quorvane
