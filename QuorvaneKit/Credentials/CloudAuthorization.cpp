/*
 * Carries out one OAuth sign-in with PKCE and holds the token request that later renewals use as
 * well. The constructor draws a state and a verifier, url() sends the browser off with the state
 * and a hash of the verifier, readCallback matches the returning redirect against the state, and
 * finish trades the code and the verifier itself for tokens. The same object, or one restored from
 * its JSON form, has to go through all these steps, because a new one holds another state and
 * verifier. detail::requestTokens turns the server's answer into tokens or a CredentialError.
 */
#include "QuorvaneKit/Credentials/CloudAuthorization.hpp"

#include <openssl/sha.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <ostream>

#include "QuorvaneKit/Credentials/AppAuthorization.hpp"
#include "QuorvaneKit/Credentials/AppAuthorizationQuery.hpp"
#include "QuorvaneKit/Credentials/CloudCredential.hpp"
#include "QuorvaneKit/Errors/Errors.hpp"
#include "QuorvaneKit/Errors/Messages.hpp"
#include "QuorvaneKit/Transport/HTTPS/detail/HTTPSSender.hpp"
#include "QuorvaneKit/Transport/detail/ReplyDecoding.hpp"
#include "QuorvaneKit/Wire/Coding.hpp"

namespace quorvane {

namespace {

constexpr std::chrono::seconds tokenTimeout{30};

constexpr std::string_view notConnected = "The app wasn’t connected.";
// An error word and a full stop follow, as in "answered server_error."
constexpr std::string_view answeredPrefix = "Quorvane Cloud answered ";
constexpr std::string_view tokensUnreadable = "Quorvane Cloud’s answer couldn’t be read.";
constexpr std::string_view reconnect = "Quorvane Cloud no longer takes this, so the app has to be connected again.";
constexpr std::string_view cannotAnswer = "Quorvane Cloud couldn’t answer just now.";

// The token endpoint's answer.
struct Made {
  qstring accessToken;
  qstring refreshToken;
  // A lifetime in seconds from the answer, not a date; requestTokens adds it to the present time.
  double expiresIn = 0;
};

void decode(wire::In in, Made& m) {
  static constexpr std::string_view keys[] = {"access_token", "refresh_token", "expires_in"};
  const boost::json::value* v[3];
  wire::collect(in, keys, v);
  wire::required(in, v[0], keys[0], m.accessToken);
  wire::required(in, v[1], keys[1], m.refreshToken);
  wire::required(in, v[2], keys[2], m.expiresIn);
}

}  // namespace

CloudAuthorization::CloudAuthorization(std::string clientID, std::string redirectURL, const CloudEndpoints& endpoints) {
  requireSafeForCredential(endpoints.api);
  requireSafeForCredential(endpoints.account);
  if (redirectURL.empty() || !detail::urlPieces(redirectURL))
    throw CredentialError(CredentialError::Reason::invalid, "The redirect URL can’t be used.");
  clientID_ = std::move(clientID);
  redirectURL_ = std::move(redirectURL);
  // Two separate draws, since the state travels openly in the browser's URL while the verifier
  // must stay out of it until the token request.
  state_ = detail::randomState();
  verifier_ = detail::randomState();
  const CloudEndpoints& standard = CloudEndpoints::quorvaneCloud();
  // An address equal to the standard one is left out, so the JSON form omits it and endpoints()
  // fills it in at the time of use.
  if (endpoints.api != standard.api) api_ = endpoints.api;
  if (endpoints.account != standard.account) account_ = endpoints.account;
}

CloudEndpoints CloudAuthorization::endpoints() const {
  const CloudEndpoints& standard = CloudEndpoints::quorvaneCloud();
  return CloudEndpoints{api_.value_or(standard.api), account_.value_or(standard.account)};
}

std::string CloudAuthorization::url() const {
  // The account site's URL up to its path, with "authorize" appended as a
  // path component; the grant's items are the whole query.
  std::string account = endpoints().account;
  // An address ending in "/login?lang=en" is cut to "/login" and then given a slash, so the page
  // becomes "/login/authorize?". Without "?" or "#" the whole address is kept.
  account = account.substr(0, account.find_first_of("?#"));
  if (account.empty() || account.back() != '/') account += '/';
  // The challenge is only a hash of the verifier; finish sends the verifier itself, which lets the
  // server hash it and compare.
  return account + "authorize?" +
         detail::encodeQuery({{"response_type", "code"},
                              {"client_id", clientID_},
                              {"redirect_uri", redirectURL_},
                              {"code_challenge", detail::codeChallenge(verifier_)},
                              {"code_challenge_method", "S256"},
                              {"state", state_}});
}

std::optional<CloudAuthorization::Callback> CloudAuthorization::readCallback(std::string_view redirect) const {
  auto got = detail::urlPieces(redirect);
  auto want = detail::urlPieces(redirectURL_);
  if (!got || !want) return std::nullopt;
  if (got->scheme != want->scheme || got->path != want->path || got->port != want->port) return std::nullopt;
  // Differing hosts pass only if both are loopback hosts; the port must still be equal, as tested
  // above. A missing host is tested as empty text.
  if (got->host != want->host && !(isLoopbackHost(got->host.value_or("")) && isLoopbackHost(want->host.value_or(""))))
    return std::nullopt;
  auto items = detail::queryItems(got->query.value_or(""));
  if (!items) return std::nullopt;
  auto state = detail::uniqueValue(*items, "state");
  // The state ties the redirect to this very sign-in, so it is compared before the code or error
  // is looked at.
  if (!state || !constantTimeEqual(*state, state_)) return std::nullopt;
  auto issuer = detail::uniqueValue(*items, "iss");
  // The issuer must match the API address character for character; even an added slash at the end
  // is a mismatch.
  if (!issuer || *issuer != endpoints().api) return std::nullopt;
  Callback callback{detail::uniqueValue(*items, "code"), detail::uniqueValue(*items, "error")};
  // Exactly one of code and error must be present. finish relies on this when it dereferences the
  // code after finding no error.
  if (callback.code.has_value() == callback.error.has_value()) return std::nullopt;
  return callback;
}

// Makes the same checks as finish, so a redirect accepted here does not end there in
// callbackMismatch, though it may still carry an error word.
bool CloudAuthorization::accepts(std::string_view redirect) const { return readCallback(redirect).has_value(); }

namespace {

// A coroutine that takes its arguments by value, so the authorization may be gone while the
// exchange runs.
awaitable<std::shared_ptr<CloudCredential>> finishWith(std::map<std::string, std::string> form, std::string clientID,
                                                       CloudEndpoints endpoints) {
  // A sender for this one exchange, released with this frame.
  auto sender = std::make_unique<HTTPSSender>();
  CloudTokens tokens = co_await detail::requestTokens(std::move(form), endpoints.api, *sender);
  sender.reset();
  co_return CloudCredential::make(std::move(clientID), std::move(tokens), endpoints);
}

}  // namespace

awaitable<std::shared_ptr<CloudCredential>> CloudAuthorization::finish(std::string redirect) const {
  // Not a coroutine: the redirect is read, and everything the exchange needs
  // copied, before the caller first waits.
  auto callback = readCallback(redirect);
  // This and the two errors below are thrown by the call itself, not when the result is awaited.
  if (!callback) throw CredentialError(CredentialError::Reason::callbackMismatch, std::string(messages::notTheAuthorizationsAnswer));
  if (callback->error) {
    if (*callback->error == "access_denied") throw CredentialError(CredentialError::Reason::denied, std::string(notConnected));
    throw CredentialError(CredentialError::Reason::unavailable, std::string(answeredPrefix) + *callback->error + ".");
  }
  // The redirect URL must be the one url() sent, and the verifier the one whose hash it sent, or
  // the server refuses the code.
  std::map<std::string, std::string> form{{"grant_type", "authorization_code"},
                                          {"code", *callback->code},
                                          {"client_id", clientID_},
                                          {"redirect_uri", redirectURL_},
                                          {"code_verifier", verifier_}};
  return finishWith(std::move(form), clientID_, endpoints());
}

void encode(wire::Writer& w, const CloudAuthorization& a) {
  std::size_t level = w.beginObject();
  w.key("client_id");
  w.string(a.clientID_);
  w.key("redirect_url");
  w.string(a.redirectURL_);
  w.key("state");
  // State and verifier have to be stored too: without them a restored sign-in could neither
  // recognise its redirect nor redeem the code.
  w.secret(a.state_);
  w.key("verifier");
  w.secret(a.verifier_);
  if (a.api_) {
    w.key("api_url");
    w.string(*a.api_);
  }
  if (a.account_) {
    w.key("account_url");
    w.string(*a.account_);
  }
  w.endObject(level);
}

void decode(wire::In in, CloudAuthorization& a) {
  static constexpr std::string_view keys[] = {"client_id", "redirect_url", "state", "verifier", "api_url", "account_url"};
  const boost::json::value* m[6];
  wire::collect(in, keys, m);
  qstring text[4];
  std::optional<qstring> urls[2];
  for (int i = 0; i < 4; ++i) wire::required(in, m[i], keys[i], text[i]);
  // The optional members follow the four required ones: urls[0] is keys[4], "api_url", and urls[1]
  // is keys[5], "account_url".
  for (int i = 0; i < 2; ++i) wire::optional(in, m[4 + i], keys[4 + i], urls[i]);
  auto checkURL = [&](std::string_view s, std::string_view key) {
    if (s.empty() || !detail::urlPieces(s)) wire::fail(DecodingError::Kind::dataCorrupted, in.path, key, "the text isn’t a URL");
  };
  checkURL(text[1].view(), keys[1]);
  for (int i = 0; i < 2; ++i)
    if (urls[i]) checkURL(urls[i]->view(), keys[4 + i]);
  // Everything is gathered in a separate object and moved over at the end, so a failed read leaves
  // the target unchanged.
  CloudAuthorization out;
  out.clientID_ = std::move(text[0]).str();
  out.redirectURL_ = std::move(text[1]).str();
  out.state_ = std::move(text[2]).str();
  out.verifier_ = std::move(text[3]).str();
  if (urls[0]) out.api_ = std::move(*urls[0]).str();
  if (urls[1]) out.account_ = std::move(*urls[1]).str();
  a = std::move(out);
}

std::ostream& operator<<(std::ostream& os, const CloudAuthorization& a) {
  return os << "CloudAuthorization(app: " << a.clientID() << ", back to: " << a.redirectURL() << ", state: <redacted>)";
}

// ------------------------------------------------------------------ token request

std::string detail::codeChallenge(std::string_view verifier) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
  return base64url(digest, sizeof digest);
}

// Pairs come out in the map's name order. Names are not escaped, so they must already be plain
// text.
std::string detail::formBody(const std::map<std::string, std::string>& form) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string body;
  for (const auto& [name, value] : form) {
    if (!body.empty()) body += '&';
    body += name;
    body += '=';
    const auto* p = reinterpret_cast<const uint8_t*>(value.data());
    int32_t n = static_cast<int32_t>(value.size());
    for (int32_t i = 0; i < n;) {
      int32_t start = i;
      UChar32 c;
      // Moves i past one whole code point; for malformed UTF-8 c is negative, which the test below
      // treats as not plain, so those bytes are escaped.
      U8_NEXT(p, i, n, c);
      bool plain = c == '-' || c == '.' || c == '_' || c == '~' ||
                   (c >= 0 && (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0);
      // All bytes of a code point go the same way: "é" is a letter and keeps its two bytes, a
      // space becomes "%20" and "€" becomes "%E2%82%AC".
      for (int32_t j = start; j < i; ++j) {
        if (plain) {
          body += static_cast<char>(p[j]);
        } else {
          body += '%';
          // High half first: "+" is 0x2B, giving 2 and 11, thus "%2B".
          body += hex[p[j] >> 4];
          body += hex[p[j] & 15];
        }
      }
    }
  }
  return body;
}

awaitable<CloudTokens> detail::requestTokens(std::map<std::string, std::string> form, std::string api,
                                             HTTPSSender& sender) {
  // No headers are lent here, because the form alone tells the server who is asking.
  Access access{api, {}, std::nullopt};
  HTTPRequest request = HTTPSSender::request(access, "oauth/token", tokenTimeout);
  request.method = "POST";
  request.body = formBody(form);
  request.setHeader("Content-Type", "application/x-www-form-urlencoded");
  auto sending = sender.send(std::move(request), std::move(access));
  Answer answer = co_await std::move(sending);
  if (answer.status == 200) {
    Made made;
    try {
      made = fromJSON<Made>(answer.body);
    } catch (const DecodingError&) {
      throw CredentialError(CredentialError::Reason::unavailable, std::string(tokensUnreadable));
    }
    // Written as a negated comparison so that NaN is refused along with zero and negative
    // lifetimes.
    if (!(made.expiresIn > 0)) throw CredentialError(CredentialError::Reason::unavailable, std::string(tokensUnreadable));
    co_return CloudTokens{std::move(made.accessToken).str(), std::move(made.refreshToken).str(),
                          cloudNow() + std::chrono::duration<double>(made.expiresIn)};
  }
  APIError refusal(answer.status, answer.body, std::nullopt);
  auto underlying = std::make_exception_ptr(refusal);
  // Tested before the status, so this word asks for a new connection whatever status came with it.
  // Otherwise 503 gives unavailable and 400 gives invalid.
  if (refusal.code().rawValue == "invalid_grant")
    throw CredentialError(CredentialError::Reason::reconnectRequired, std::string(reconnect), underlying);
  if (answer.status >= 500) throw CredentialError(CredentialError::Reason::unavailable, std::string(cannotAnswer), underlying);
  throw CredentialError(CredentialError::Reason::invalid, std::string(answeredPrefix) + refusal.code().rawValue + ".", underlying);
}

}  // namespace quorvane
