#pragma once

// An API key of the server as a credential: the key's certificate and
// private key are the client's mutual-TLS identity, and the server is
// trusted by the fingerprints of the server certificates that come with it.
// The key never travels as a header.

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "QuorvaneKit/Credentials/APICredential.hpp"

namespace quorvane {

class KeyCredential final : public APICredential {
 public:
  // An empty credential, to be read into; its access goes nowhere.
  KeyCredential() = default;
  // `host` is a server address (host:port, or its https URL with the path
  // "", "/", "/api/invoke", "/api/agent" or "/api/docs"); `key` the key's
  // PEM text; `cert` the server certificate's PEM text, possibly empty.
  // Throws CredentialError invalid.
  KeyCredential(std::string_view host, std::string key, std::string cert);
  // One text holding the private key, its certificate and the server's.
  static KeyCredential secretKey(std::string_view host, std::string secretKey);

  const std::string& host() const { return host_; }  // host:port
  const std::string& key() const { return key_; }    // a secret
  const std::string& cert() const { return cert_; }
  // What every request uses: https://host, no headers, the key's mutual TLS.
  const Access& lent() const { return lent_; }

  // Always `lent`: the key cannot be renewed, so a refusal is final.
  awaitable<Access> access(std::optional<Access> refused) override;
  using APICredential::access;

  bool operator==(const KeyCredential& o) const { return host_ == o.host_ && key_ == o.key_ && cert_ == o.cert_; }

 private:
  std::string host_;
  std::string key_;
  std::string cert_;
  Access lent_;
};

// The stored form {"type": "key", "host", "key", "cert"}; reading makes the
// credential again with every check, and throws CredentialError "That isn’t
// a key credential." for another type.
void encode(wire::Writer& w, const KeyCredential& c);
void decode(wire::In in, KeyCredential& c);
// The key prints as "<redacted>".
std::ostream& operator<<(std::ostream& os, const KeyCredential& c);

// host:port of a server address, the host as written in it. Throws
// CredentialError invalid.
std::string checkServerAddress(std::string_view address);

}  // namespace quorvane
