#pragma once

// A client's own identity for mutual TLS: a P-256 key and a self-signed
// certificate as PEM texts, made on the device; the identity a TLS
// connection presents, imported from such texts; and the reading of an API
// key's PEM bundle into mutual-TLS material.

#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

#include "QuorvaneKit/Transport/TLS/Certificates.hpp"
#include "QuorvaneKit/Transport/TLS/MutualTLS.hpp"

// OpenSSL's own types, named without including OpenSSL.
struct x509_st;
struct evp_pkey_st;

namespace quorvane {

struct ClientIdentity {
  std::string certificate;  // PEM, the certificate label
  std::string privateKey;   // PEM, PKCS #8; a secret

  // A new key pair and a self-signed certificate whose common name is
  // `name`, unchanged. Throws CredentialError (reason unavailable) only when
  // the key library fails.
  static ClientIdentity named(std::string_view name);

  bool operator==(const ClientIdentity&) const = default;
};

// JSON form {"certificate", "private_key"}, both required.
void encode(wire::Writer& w, const ClientIdentity& i);
void decode(wire::In in, ClientIdentity& i);
void hashInto(wire::Hasher& h, const ClientIdentity& i);
// The private key prints as "<redacted>".
std::ostream& operator<<(std::ostream& os, const ClientIdentity& i);

// A certificate bound to its private key: what a TLS connection presents
// when the server asks for a client certificate.
class TLSIdentity {
 public:
  x509_st* certificate() const { return state_->certificate; }
  evp_pkey_st* privateKey() const { return state_->privateKey; }
  // The certificate's public key.
  const P256PublicKey& publicKey() const { return state_->publicKey; }

  struct State {
    x509_st* certificate = nullptr;
    evp_pkey_st* privateKey = nullptr;
    P256PublicKey publicKey;
    ~State();
  };
  explicit TLSIdentity(std::shared_ptr<const State> state) : state_(std::move(state)) {}

 private:
  std::shared_ptr<const State> state_;
};

// The identity of a certificate text and a private-key text: the first PEM
// block of each, whatever its label; the key P-256 (PKCS #8 or SEC1) and
// the certificate's own. Throws CredentialError invalid "The certificate
// and private key can’t be used.".
TLSIdentity importIdentity(std::string_view certificate, std::string_view privateKey);

// The mutual-TLS material of an API key's PEM text (its private key, its
// certificate, and the server's certificates): the client certificate, the
// private key, and the fingerprints of every other certificate's key, in
// text order. Throws CredentialError invalid with the first failing check's
// message.
MutualTLS parseKeyBundle(std::string_view text);

}  // namespace quorvane

template <>
struct std::hash<quorvane::ClientIdentity> {
  std::size_t operator()(const quorvane::ClientIdentity& i) const noexcept;
};
