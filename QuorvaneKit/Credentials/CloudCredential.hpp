#pragma once

// The credential of the cloud API: a bearer token renewed with its refresh
// token shortly before it expires or after the cloud refused it. Callers
// that need a renewal at the same time share one; a handler of the
// application gets each renewal to keep the new tokens.

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "QuorvaneKit/Credentials/APICredential.hpp"
#include "QuorvaneKit/Credentials/CloudEndpoints.hpp"
#include "QuorvaneKit/Credentials/CloudIdentity.hpp"
#include "QuorvaneKit/Credentials/CloudTokens.hpp"
#include "QuorvaneKit/Errors/Errors.hpp"

namespace quorvane {

namespace platform {
struct PresentationAnchor;
class WebAuthentication;
}  // namespace platform

class HTTPSSender;

class CloudCredential final : public APICredential, public std::enable_shared_from_this<CloudCredential> {
  struct Made {};

 public:
  // Runs the renewal (the refresh-token grant); may be called only while
  // the handler that was given it runs.
  using RenewAction = std::function<awaitable<void>()>;
  // Gets every renewal: it calls the action and keeps the tokens it made
  // (read them with `tokens()`). Returning normally counts as kept.
  using RenewHandler = std::function<awaitable<void>(std::shared_ptr<CloudCredential>, RenewAction)>;

  // Throws the credential-safety rule's CredentialError when the API
  // endpoint is not safe to send a token to. The account endpoint is not
  // kept.
  static std::shared_ptr<CloudCredential> make(std::string clientID, CloudTokens tokens,
                                               const CloudEndpoints& endpoints = CloudEndpoints::quorvaneCloud());

  // A whole sign-in: shows the authorization page through `web`, attached
  // to `anchor`, waits for the redirect and finishes it. The redirect URL
  // must be of the application's own scheme or https. A page that cannot
  // be shown ends the call with CredentialError unavailable, one that is
  // closed or a cancelled call with CredentialError denied.
  static awaitable<std::shared_ptr<CloudCredential>> authorize(std::string clientID, std::string redirectURL,
                                                               const platform::PresentationAnchor& anchor,
                                                               CloudEndpoints endpoints, platform::WebAuthentication& web);

  const std::string& clientID() const { return clientID_; }
  const std::string& api() const { return api_; }
  // A copy of the current tokens.
  CloudTokens tokens() const;
  // Installs the renewal handler; an empty one removes it.
  void onRenew(RenewHandler handler);
  // Makes `tokens` current (renewed and kept elsewhere, or a new sign-in)
  // and leaves the disconnected state. A renewal already running does not
  // overwrite them.
  void adopt(CloudTokens tokens);

  // Base URL the API endpoint, one header "Authorization: Bearer <token>",
  // no mutual TLS. Renews first when the token expires within 120 seconds,
  // when `refused` was made with the current token, or while the last
  // renewal's tokens were not kept. Throws the disconnected state's
  // CredentialError (reconnectRequired) without asking the cloud.
  awaitable<Access> access(std::optional<Access> refused) override;
  using APICredential::access;

  // Who the current token belongs to ("api/key"); one renewal and one more
  // try after a 401. Throws TransportError for an unreadable answer and
  // APIError for a refusal.
  awaitable<CloudIdentity> identity();

  ~CloudCredential() override;
  CloudCredential(Made, std::string clientID, std::string api, CloudTokens tokens);
  CloudCredential(const CloudCredential&) = delete;
  CloudCredential& operator=(const CloudCredential&) = delete;

 private:
  struct Renewal;
  struct ErrorBox;
  friend void encode(wire::Writer& w, const CloudCredential& c);

  static awaitable<Access> lending(std::shared_ptr<CloudCredential> self, std::optional<Access> refused);
  static awaitable<CloudIdentity> asking(std::shared_ptr<CloudCredential> self);
  static awaitable<void> runRenewal(std::shared_ptr<CloudCredential> self, std::shared_ptr<Renewal> renewal);
  static awaitable<void> renew(std::shared_ptr<CloudCredential> self, std::shared_ptr<Renewal> renewal);
  static awaitable<void> refresh(std::shared_ptr<CloudCredential> self, std::shared_ptr<Renewal> renewal);
  static awaitable<void> refreshRecording(std::shared_ptr<CloudCredential> self, std::shared_ptr<Renewal> renewal,
                                          std::shared_ptr<ErrorBox> box);
  static awaitable<void> waitForRenewal(std::shared_ptr<Renewal> renewal);
  Access accessFor(const CloudTokens& tokens) const;

  struct State {
    CloudTokens tokens;
    RenewHandler onRenew;
    bool unkept = false;
    std::shared_ptr<Renewal> renewing;
    std::optional<CredentialError> disconnected;
    // Counts adoptions: a renewal that read the tokens of an earlier one
    // leaves the adopted tokens alone.
    std::uint64_t generation = 0;
  };

  const std::string clientID_;
  const std::string api_;
  const std::unique_ptr<HTTPSSender> sender_;
  mutable std::mutex mutex_;
  State state_;
};

// The stored form {"type": "cloud", "client_id", "access_token",
// "refresh_token", "expires_at", "api_url"?}: the expiry in whole seconds,
// the API endpoint only when it is not the service's own.
void encode(wire::Writer& w, const CloudCredential& c);
// Throws CredentialError "That isn’t a cloud credential." for another type,
// the safety rule's error for an unsafe "api_url", DecodingError for a
// missing or mistyped member.
std::shared_ptr<CloudCredential> decodeCloudCredential(wire::In in);
std::shared_ptr<CloudCredential> cloudCredentialFromJSON(std::string_view json);
// "CloudCredential(app: <id>, tokens: <redacted>)".
std::ostream& operator<<(std::ostream& os, const CloudCredential& c);

}  // namespace quorvane
