// Turning a paired client's access into an API-key credential.

#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

#include "Client/ClientSupport.hpp"
#include "support/TlsPeer.hpp"

namespace quorvane::testing {
namespace {

// Runs issueKey of a client against a peer that plays the server, then checks the calls the peer
// recorded and the credential built from its replies. One call asks for the server's address and
// certificate, a second has the key made, and the credential joins parts of both replies. The
// coroutine takes the client by value, so its frame keeps the client alive while the calls are
// under way.
awaitable<KeyCredential> issue(std::shared_ptr<QuorvaneClient> client) {
  auto issuing = client->issueKey("Scripts", ApiKeyKind(ApiKeyKind::Case::scripts), ApiKeyAccess(ApiKeyAccess::Case::read));
  KeyCredential credential = co_await std::move(issuing);
  co_return credential;
}

TEST(IssueKey, AsksForTheServerThenTheKeyAndMakesTheCredentialOfBoth) {
  TestKey serverKey = TestKey::p256();
  TestCertificate serverCertificate = TestCertificate::make(serverKey, CertificateShape{});
  TestKey key = TestKey::p256();
  TestCertificate keyCertificate = TestCertificate::make(key, CertificateShape{}, &serverCertificate, &serverKey);
  // Private key and certificate stand in one text, key first. The credential must carry this text
  // unchanged.
  const std::string pem = key.privateKeyPEM() + keyCertificate.pem();

  TestPeer peer;
  // The handler captures the certificate and the PEM text by reference. Both are declared before
  // the peer, so they outlive it.
  peer.onCall([&](const PeerRequest& request) {
    if (request.type() == "getApiServer")
      return PeerReply::ok("getApiServer", boost::json::object{{"invoke_url", "https://192.0.2.7:8443/api/invoke"},
                                                               {"agent_url", "https://192.0.2.7:8443/api/agent"},
                                                               {"certificate", serverCertificate.pem()}});
    boost::json::object issued{{"key",
                                boost::json::object{{"id", 4},
                                                    {"deleted", false},
                                                    {"name", "Scripts"},
                                                    {"kind", "scripts"},
                                                    {"access", "read"},
                                                    {"fingerprint", "ab"},
                                                    {"created_at", 1}}},
                               {"pem", pem}};
    return PeerReply::ok("createApiKey", issued);
  });
  auto client = clientFor(peer);
  KeyCredential credential = runTask(issue(client));
  EXPECT_EQ(credential.host(), "192.0.2.7:8443");
  EXPECT_EQ(credential.key(), pem);
  EXPECT_EQ(credential.cert(), serverCertificate.pem());

  auto requests = peer.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].type(), "getApiServer");
  EXPECT_FALSE(requests[0].header.contains("args"));
  EXPECT_EQ(requests[1].type(), "createApiKey");
  // Comparing the serialized text pins the order of the members as well as their values.
  EXPECT_EQ(boost::json::serialize(requests[1].header.at("args")),
            R"({"name":"Scripts","kind":"scripts","access":"read"})");
}

TEST(IssueKey, ARefusedFirstCallStopsBeforeTheSecond) {
  TestPeer peer;
  peer.onCall([](const PeerRequest&) { return PeerReply::refusal("forbidden", "Not for you."); });
  auto client = clientFor(peer);
  try {
    runTask(issue(client));
    // Without this line a call that succeeds would pass the test unnoticed.
    ADD_FAILURE() << "no error";
  } catch (const ServerError& e) {
    EXPECT_EQ(e.message(), "Not for you.");
  }
  auto requests = peer.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].type(), "getApiServer");
}

}  // namespace
}  // namespace quorvane::testing
