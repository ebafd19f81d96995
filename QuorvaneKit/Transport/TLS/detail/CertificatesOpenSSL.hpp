#pragma once

// The OpenSSL side of the certificate code, for the library's TLS sources
// only: owning pointers and the readers that take and give OpenSSL objects.

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "QuorvaneKit/Transport/TLS/Certificates.hpp"

namespace quorvane::ossl {

struct Free {
  void operator()(X509* p) const { X509_free(p); }
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
  void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
  void operator()(BIGNUM* p) const { BN_free(p); }
};

using X509Ptr = std::unique_ptr<X509, Free>;
using KeyPtr = std::unique_ptr<EVP_PKEY, Free>;

// One DER certificate, all of the bytes; null otherwise.
X509Ptr readCertificate(std::string_view der);
// A P-256 private key from PKCS #8 or SEC1 DER, all of the bytes; null
// for anything else.
KeyPtr readP256PrivateKey(std::string_view der);
// The public point of a P-256 key (public or private); none for a key of
// another type or curve.
std::optional<P256PublicKey> p256PublicKey(const EVP_PKEY* key);
// The P-256 key of a certificate.
std::optional<P256PublicKey> certificateKey(const X509* certificate);
// The DER of a certificate.
std::string derOf(const X509* certificate);

// The texts of the errors OpenSSL has queued on this thread, which it then
// forgets; for diagnostics only.
std::string drainErrors();

}  // namespace quorvane::ossl
