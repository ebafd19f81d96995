#pragma once

// One pending cloud sign-in: the OAuth 2 authorization-code grant with PKCE
// (S256) and the issuer check of the redirect. Open `url()`, keep the
// authorization while the browser is away, test the redirect that comes
// back with `accepts`, and trade its code for tokens with `finish`.

#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "QuorvaneKit/Async/Async.hpp"
#include "QuorvaneKit/Credentials/CloudEndpoints.hpp"
#include "QuorvaneKit/Credentials/CloudTokens.hpp"

namespace quorvane {

class CloudCredential;
class HTTPSSender;

class CloudAuthorization {
 public:
  // An empty authorization, to be read into.
  CloudAuthorization() = default;
  // Throws the credential-safety rule's CredentialError when either endpoint
  // is not safe to send a credential to; then draws a fresh state and code
  // verifier. The redirect URL must be a URL (CredentialError invalid
  // otherwise) and is not checked further.
  CloudAuthorization(std::string clientID, std::string redirectURL,
                     const CloudEndpoints& endpoints = CloudEndpoints::quorvaneCloud());

  const std::string& clientID() const { return clientID_; }
  const std::string& redirectURL() const { return redirectURL_; }
  // The account site's "authorize" page with the six items of the grant.
  std::string url() const;
  // Whether `redirect` carries a code or an error word for this authorization.
  bool accepts(std::string_view redirect) const;
  // Trades the redirect's code for tokens, on a sender of its own. Throws
  // CredentialError callbackMismatch, denied ("access_denied") or
  // unavailable (another error word), and the token request's errors.
  awaitable<std::shared_ptr<CloudCredential>> finish(std::string redirect) const;

 private:
  friend void encode(wire::Writer& w, const CloudAuthorization& a);
  friend void decode(wire::In in, CloudAuthorization& a);
  friend class CloudCredential;

  struct Callback {
    std::optional<std::string> code;
    std::optional<std::string> error;
  };
  std::optional<Callback> readCallback(std::string_view redirect) const;
  CloudEndpoints endpoints() const;

  std::string clientID_;
  std::string redirectURL_;
  std::string state_;     // a secret
  std::string verifier_;  // a secret
  std::optional<std::string> api_;      // none: the service's own
  std::optional<std::string> account_;  // none: the service's own
};

// JSON form {"client_id", "redirect_url", "state", "verifier", "api_url"?,
// "account_url"?}, for keeping a pending sign-in.
void encode(wire::Writer& w, const CloudAuthorization& a);
void decode(wire::In in, CloudAuthorization& a);
// "CloudAuthorization(app: <id>, back to: <url>, state: <redacted>)".
std::ostream& operator<<(std::ostream& os, const CloudAuthorization& a);

namespace detail {

// The S256 code challenge of a verifier: URL-safe base64 of its SHA-256.
std::string codeChallenge(std::string_view verifier);

// The form as a body: names as they are, values percent-encoded but for
// letters, marks, digits and "-", ".", "_", "~".
std::string formBody(const std::map<std::string, std::string>& form);

// Posts the form to "oauth/token" of `api` through `sender` and reads the
// tokens of a 200 answer. Throws the sender's errors, and CredentialError:
// reconnectRequired for "invalid_grant", unavailable for an unreadable
// answer or a status of 500 or more, invalid for other refusals.
awaitable<CloudTokens> requestTokens(std::map<std::string, std::string> form, std::string api, HTTPSSender& sender);

}  // namespace detail

}  // namespace quorvane
