// Every HTTPS request of the library asks for an answer without a content
// coding, and refuses one in a coding anyway: the HTTP API client, the
// cloud credential (its identity and its renewal), the cloud authorization
// and pairing, each against a real peer that answers in gzip.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "QuorvaneKit/Async/Async.hpp"
#include "QuorvaneKit/Client/QuorvaneAPIClient.hpp"
#include "QuorvaneKit/Credentials/ClientCredential.hpp"
#include "QuorvaneKit/Credentials/CloudAuthorization.hpp"
#include "QuorvaneKit/Credentials/CloudCredential.hpp"
#include "QuorvaneKit/Errors/Errors.hpp"
#include "QuorvaneKit/Transport/TLS/Certificates.hpp"
#include "QuorvaneKit/Wire/Coding.hpp"
#include "QuorvaneKit/Wire/detail/PercentEncoding.hpp"
#include "support/TlsPeer.hpp"

namespace quorvane {
namespace {

using namespace std::chrono_literals;
using testing::TlsPeer;
using testing::TlsPeerOptions;
using testing::TlsReply;
using testing::TlsRequest;

// A credential of the HTTP API that lends one access.
class OneAccess final : public APICredential {
 public:
  explicit OneAccess(Access access) : access_(std::move(access)) {}
  awaitable<Access> access(std::optional<Access>) override { co_return access_; }
  using APICredential::access;

 private:
  Access access_;
};

std::string stateOf(std::string_view url) {
  auto pieces = detail::urlPieces(url);
  if (!pieces || !pieces->query) return {};
  auto items = detail::queryItems(*pieces->query);
  for (auto& item : items.value())
    if (item.name == "state") return item.value.value_or("");
  return {};
}

// The refusal of the coding, wherever the caller's error holds it.
const DecodingError* codingRefusal(std::exception_ptr p) {
  while (p) {
    if (const auto* d = errorAs<DecodingError>(p)) return d;
    const auto* e = errorAs<Error>(p);
    if (!e) return nullptr;
    p = e->underlying();
  }
  return nullptr;
}

TEST(ContentCoding, EveryRequestAsksForNoneAndRefusesAnAnswerInOne) {
  struct Case {
    const char* name;
    bool tls;
    const char* path;
    std::string answer;  // what the server would have coded
    // Makes the request against the peer.
    std::function<void(TlsPeer&)> request;
  };
  const std::string tokens = R"({"access_token":"a","refresh_token":"r","expires_in":3600,"token_type":"Bearer"})";
  auto cloud = [](const TlsPeer& peer) { return CloudEndpoints{peer.baseURL(), peer.baseURL() + "/account"}; };
  const Case cases[] = {
      {"the HTTP API client", false, "api/invoke", R"({"result":1})",
       [](TlsPeer& peer) {
         QuorvaneAPIClient client(std::make_shared<OneAccess>(Access{peer.baseURL(), {}, std::nullopt}));
         runTask(client.invoke<JSONValue>("script"));
       }},
      {"the cloud credential's identity", false, "api/key",
       R"({"app":{"name":"Quorvane Files","clientId":"app-id"},"kind":"app","user":{"id":"u-1"}})",
       [&](TlsPeer& peer) {
         auto c = CloudCredential::make("app-id", CloudTokens{"a", "r", cloudNow() + 1h}, cloud(peer));
         runTask(c->identity());
       }},
      {"the cloud credential's renewal", false, "oauth/token", tokens,
       [&](TlsPeer& peer) {
         auto c = CloudCredential::make("app-id", CloudTokens{"a", "r", cloudNow() - 1min}, cloud(peer));
         runTask(c->access());
       }},
      {"the cloud authorization", false, "oauth/token", tokens,
       [&](TlsPeer& peer) {
         CloudAuthorization a("app-id", "myapp://cb", cloud(peer));
         runTask(a.finish("myapp://cb?code=the-code&state=" + stateOf(a.url()) +
                          "&iss=" + text::percentEncodeUnreserved(peer.baseURL())));
       }},
      {"pairing", true, "register", R"({"ok":{"type":"client","data":{}}})",
       [](TlsPeer& peer) {
         std::string code = base64Encoded("one-time|127.0.0.1:" + std::to_string(peer.port()) + "|" + peer.fingerprint());
         runTask(ClientCredential::pair("Files", std::nullopt, std::nullopt, code));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TlsPeerOptions options;
    options.tls = c.tls;
    TlsPeer peer(options);
    peer.route(c.path, [&c](const TlsRequest&) {
      TlsReply reply = TlsReply::json("\x1f\x8b\x08" + c.answer);
      reply.headers.emplace_back("Content-Encoding", "gzip");
      return reply;
    });
    std::exception_ptr failure;
    try {
      c.request(peer);
    } catch (...) {
      failure = std::current_exception();
    }
    ASSERT_TRUE(failure);
    const DecodingError* refusal = codingRefusal(failure);
    ASSERT_TRUE(refusal);
    EXPECT_NE(std::string(refusal->what()).find("“gzip”"), std::string::npos) << refusal->what();
    // A renewal may be tried twice; each asks alike.
    EXPECT_GE(peer.requests(c.path), 1);
    for (const auto& r : peer.received()) {
      if (r.path == c.path) {
        EXPECT_EQ(r.header("accept-encoding"), "identity");
      }
    }
  }
}

}  // namespace
}  // namespace quorvane
