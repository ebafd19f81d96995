#pragma once

// App authorization: an application asks the desktop application to add it
// as a client of the server, without a setup code. The requesting side
// (AppAuthorization) makes a client identity and a random state, opens the
// "quorvane://authenticate" URL and turns the answer on its redirect URL
// into a network ClientCredential. The authorizing side
// (AppAuthorizationRequest, AppAuthorizationAnswer) reads and checks that
// URL and builds the answer URL.

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "QuorvaneKit/Credentials/ClientCredential.hpp"
#include "QuorvaneKit/Transport/TLS/ClientIdentity.hpp"

namespace quorvane {

// Whether the UTF-8 bytes of the two texts are identical, compared without
// an early exit (texts of different lengths are unequal at once).
bool constantTimeEqual(std::string_view a, std::string_view b);

// The redirect rule of both sides: a scheme and no fragment; not the
// product's own schemes, nor "http", "file", "data" or "javascript" (in
// any case); "https" only with a host.
bool isAcceptableRedirect(std::string_view url);

class AppAuthorization {
 public:
  // An empty authorization, to be read into.
  AppAuthorization() = default;
  // Throws CredentialError (invalid) for a client name that is blank or
  // longer than 200 scalars after trimming, and for a redirect URL that
  // fails the redirect rule; the identity's own error when it cannot be made.
  AppAuthorization(std::string_view clientName, std::string redirectURL);

  const std::string& clientName() const { return clientName_; }
  const std::string& redirectURL() const { return redirectURL_; }
  const ClientIdentity& identity() const { return identity_; }  // holds a secret
  const std::string& state() const { return state_; }           // a secret

  // The authorization URL to open.
  std::string url() const;
  // Whether `answer` is an answer to this authorization. Never throws.
  bool accepts(std::string_view answer) const;
  // The network credential of a "paired" answer. Throws CredentialError:
  // callbackMismatch for no answer to this authorization, denied, or
  // refused with the refusal's text.
  ClientCredential finish(std::string_view answer) const;

 private:
  friend void decode(wire::In in, AppAuthorization& a);

  std::string clientName_;
  std::string redirectURL_;
  ClientIdentity identity_;
  std::string state_;
};

// JSON form {"client_name", "redirect_url", "identity", "state"}, for keeping
// a pending authorization; reading checks nothing again.
void encode(wire::Writer& w, const AppAuthorization& a);
void decode(wire::In in, AppAuthorization& a);
// Shows the state and the private key only as "<redacted>".
std::ostream& operator<<(std::ostream& os, const AppAuthorization& a);

// The authorizing side's answer.
struct AppAuthorizationAnswer {
  struct Paired {
    std::string host;
    std::int64_t port = 0;
    std::string serverFingerprint;
    bool operator==(const Paired&) const = default;
  };
  struct Denied {
    bool operator==(const Denied&) const = default;
  };
  struct Refused {
    std::string reason;
    bool operator==(const Refused&) const = default;
  };
  std::variant<Paired, Denied, Refused> value;

  static AppAuthorizationAnswer paired(std::string host, std::int64_t port, std::string serverFingerprint) {
    return {Paired{std::move(host), port, std::move(serverFingerprint)}};
  }
  static AppAuthorizationAnswer denied() { return {Denied{}}; }
  static AppAuthorizationAnswer refused(std::string reason) { return {Refused{std::move(reason)}}; }

  bool operator==(const AppAuthorizationAnswer&) const = default;
};

std::ostream& operator<<(std::ostream& os, const AppAuthorizationAnswer& a);

// A request read from an authorization URL.
class AppAuthorizationRequest {
 public:
  // None when the URL is not a well-built authorization URL.
  static std::optional<AppAuthorizationRequest> init(std::string_view url);

  const std::string& clientName() const { return clientName_; }  // trimmed; empty when absent
  const std::string& certificate() const { return certificate_; }
  const std::string& redirectURL() const { return redirectURL_; }
  const std::optional<std::string>& state() const { return state_; }  // a secret

  // Whether the name and the certificate are fit to show to the user.
  bool isWellFormed() const;
  // The URL that delivers `answer`: the redirect URL with its own query kept
  // and the answer's items, then the state, appended. Never fails.
  std::string callback(const AppAuthorizationAnswer& answer) const;

  bool operator==(const AppAuthorizationRequest&) const = default;

 private:
  AppAuthorizationRequest() = default;

  std::string clientName_;
  std::string certificate_;
  std::string redirectURL_;
  std::optional<std::string> state_;
};

// Shows the state only as "<redacted>" and the certificate not at all.
std::ostream& operator<<(std::ostream& os, const AppAuthorizationRequest& r);

}  // namespace quorvane

template <>
struct std::hash<quorvane::AppAuthorizationRequest> {
  std::size_t operator()(const quorvane::AppAuthorizationRequest& r) const noexcept;
};
template <>
struct std::hash<quorvane::AppAuthorizationAnswer> {
  std::size_t operator()(const quorvane::AppAuthorizationAnswer& a) const noexcept;
};
