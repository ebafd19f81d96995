/*
 * Creates client identities, stores and reads them, and turns PEM text into the credentials a TLS
 * connection needs. ClientIdentity::named draws a P-256 key, assembles a self-signed certificate
 * with the DER helpers and returns both as PEM. importIdentity goes the other way, from a PEM pair
 * to OpenSSL handles that a shared TLSIdentity::State owns and frees. parseKeyBundle sorts one
 * text with a key and several certificates into a client identity and the fingerprints of server
 * keys. These three throw CredentialError: `invalid` for unusable input, `unavailable` when
 * OpenSSL fails while making an identity.
 */
#include "QuorvaneKit/Transport/TLS/ClientIdentity.hpp"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <cstring>
#include <ostream>

#include "QuorvaneKit/Errors/Errors.hpp"
#include "QuorvaneKit/Transport/TLS/detail/CertificatesOpenSSL.hpp"
#include "QuorvaneKit/Wire/Coding.hpp"

namespace quorvane {

namespace {

constexpr std::string_view unusableIdentity = "The certificate and private key can’t be used.";
constexpr std::string_view bundleWithoutKey = "The API key has no private key: pass the text of key.pem, not its path.";
constexpr std::string_view bundleWithTwoKeys = "The API key has more than one private key.";
constexpr std::string_view bundleKeyUnreadable = "The API key has a private key that can’t be read.";
constexpr std::string_view bundleCertificateUnreadable = "The API key has a certificate that can’t be read.";
constexpr std::string_view bundleWithoutCertificate =
    "The API key has no certificate for its private key: pass all of key.pem.";
constexpr std::string_view bundleWithoutServer = "The API key has no server certificate: pass the text of server.pem.";

CredentialError invalid(std::string_view message) { return CredentialError(CredentialError::Reason::invalid, std::string(message)); }

// For failures of OpenSSL itself, not of the caller's input. The error queue is emptied first, so
// that later calls on this thread do not meet stale entries.
[[noreturn]] void keyLibraryFailed() {
  ERR_clear_error();
  throw CredentialError(CredentialError::Reason::unavailable, "A client identity couldn’t be made.");
}

// The DER of the ECDSA-with-SHA256 algorithm identifier, without parameters.
std::string algorithmIdentifier() {
  static constexpr unsigned char oid[] = {0x06, 0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x04, 0x03, 0x02};
  return derSequence({std::string(reinterpret_cast<const char*>(oid), sizeof oid)});
}

// A Name of one common name.
std::string commonName(std::string_view name) {
  static constexpr unsigned char oid[] = {0x06, 0x03, 0x55, 0x04, 0x03};
  // Tag 0c declares the text to be UTF-8, so `name` has to be given in it. The pair of identifier
  // and text then goes into a SET (tag 31) inside the outer SEQUENCE.
  std::string attribute = derSequence({std::string(reinterpret_cast<const char*>(oid), sizeof oid), derElement(0x0c, name)});
  return derSequence({derElement(0x31, attribute)});
}

// 16 random bytes, positive and without a leading zero byte.
std::string serialNumber() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) keyLibraryFailed();
  // A clear top bit keeps the INTEGER positive, and a set low bit keeps the first byte from being
  // zero: ff becomes 7f, 00 becomes 01. The length is therefore 16 bytes for every serial number.
  bytes[0] = static_cast<unsigned char>((bytes[0] & 0x7e) | 0x01);
  return derElement(0x02, std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

// A new P-256 key whose public point has the smaller of the two y values,
// so that it also has the compact (x-only) representation.
ossl::KeyPtr compactKey() {
  static constexpr unsigned char halfPrime[32] = {// (p - 1) / 2 of P-256
                                                  0x7f, 0xff, 0xff, 0xff, 0x80, 0x00, 0x00, 0x00, 0x7f, 0xff, 0xff,
                                                  0xff, 0xff, 0xff, 0xff, 0xff, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  // About half of all keys qualify, so two rounds are needed on average. A rejected key is freed
  // at the end of its round.
  for (;;) {
    ossl::KeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    if (!key) keyLibraryFailed();
    // In the point, y starts at offset 33, after the 04 and the 32 bytes of x. With fixed width
    // and the most significant byte first, memcmp orders such values as numbers.
    auto point = ossl::p256PublicKey(key.get());
    if (!point) keyLibraryFailed();
    // y <= (p - 1) / 2 exactly when y <= p - y.
    if (std::memcmp(point->point.data() + 33, halfPrime, 32) <= 0) return key;
  }
}

std::string sign(EVP_PKEY* key, std::string_view data) {
  std::unique_ptr<EVP_MD_CTX, ossl::Free> context(EVP_MD_CTX_new());
  if (!context || EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key) != 1) keyLibraryFailed();
  std::size_t length = 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  // Without an output buffer this call only reports the largest possible size; the second call
  // signs and sets the real length.
  if (EVP_DigestSign(context.get(), nullptr, &length, bytes, data.size()) != 1) keyLibraryFailed();
  std::string signature(length, '\0');
  if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length, bytes, data.size()) != 1)
    keyLibraryFailed();
  // A DER-encoded ECDSA signature varies in length, and unused bytes left at its end would spoil
  // the certificate's BIT STRING.
  signature.resize(length);
  return signature;
}

std::string pkcs8(EVP_PKEY* key) {
  PKCS8_PRIV_KEY_INFO* info = EVP_PKEY2PKCS8(key);
  if (!info) keyLibraryFailed();
  unsigned char* out = nullptr;
  int n = i2d_PKCS8_PRIV_KEY_INFO(info, &out);
  PKCS8_PRIV_KEY_INFO_free(info);
  if (n <= 0) keyLibraryFailed();
  std::string der(reinterpret_cast<const char*>(out), static_cast<std::size_t>(n));
  // The buffer holds the private key, so it is wiped as it is freed. The returned copy is the
  // caller's to wipe.
  OPENSSL_clear_free(out, static_cast<std::size_t>(n));
  return der;
}

}  // namespace

ClientIdentity ClientIdentity::named(std::string_view name) {
  ossl::KeyPtr key = compactKey();
  auto publicKey = ossl::p256PublicKey(key.get());
  if (!publicKey) keyLibraryFailed();

  const std::string algorithm = algorithmIdentifier();
  const std::string subject = commonName(name);
  static constexpr unsigned char version[] = {0xa0, 0x03, 0x02, 0x01, 0x02};
  // Validity starts a day in the past, so a peer whose clock runs up to 24 hours behind accepts
  // the certificate at once. The end date is the conventional one for a certificate without a set
  // expiry.
  std::string validity = derSequence({generalizedTime(std::chrono::system_clock::now() - std::chrono::seconds(86400)),
                                      derElement(0x18, "99991231235959Z")});
  // X.509 fixes this order. `subject` stands first as issuer and then as subject, since the
  // certificate is signed with its own key, and `algorithm` must equal the one beside the
  // signature.
  std::string tbs = derSequence({std::string(reinterpret_cast<const char*>(version), sizeof version), serialNumber(), algorithm,
                                 subject, validity, subject, publicKey->derRepresentation()});
  // No unused bits, then the DER signature.
  std::string bits(1, '\0');
  // The signature covers these exact bytes, so the same `tbs` must go into the certificate;
  // building it again would draw another serial number.
  bits += sign(key.get(), tbs);
  std::string certificate = derSequence({tbs, algorithm, derElement(0x03, bits)});

  std::string keyDER = pkcs8(key.get());
  ClientIdentity identity{pemText(certificateLabel, certificate), pemText(privateKeyLabel, keyDER)};
  // Wipes the binary copy of the key; the PEM copy lives on in the identity that is returned.
  OPENSSL_cleanse(keyDER.data(), keyDER.size());
  return identity;
}

// ------------------------------------------------------------------ coding

void encode(wire::Writer& w, const ClientIdentity& i) {
  std::size_t level = w.beginObject();
  w.key("certificate");
  w.string(i.certificate);
  w.key("private_key");
  w.secret(i.privateKey);
  w.endObject(level);
}

void decode(wire::In in, ClientIdentity& i) {
  static constexpr std::string_view keys[] = {"certificate", "private_key"};
  // m[0] and m[1] are used as the values of keys[0] and keys[1], so both arrays must keep the same
  // size and order.
  const boost::json::value* m[2];
  wire::collect(in, keys, m);
  qstring certificate, privateKey;
  wire::required(in, m[0], keys[0], certificate);
  wire::required(in, m[1], keys[1], privateKey);
  // Assigned only once both fields have been read, so an exception before this leaves `i` as it
  // was.
  i = ClientIdentity{std::move(certificate).str(), std::move(privateKey).str()};
}

void hashInto(wire::Hasher& h, const ClientIdentity& i) {
  h.bytes(i.certificate);
  h.bytes(i.privateKey);
}

// Prints the same text for every identity, so neither the key nor the certificate reaches a log
// this way.
std::ostream& operator<<(std::ostream& os, const ClientIdentity&) { return os << "ClientIdentity(privateKey: <redacted>)"; }

// ------------------------------------------------------------------ import

TLSIdentity::State::~State() {
  // Frees the handles that importIdentity released into the state; with a shared_ptr this runs
  // when the last holder lets go.
  X509_free(certificate);
  EVP_PKEY_free(privateKey);
}

TLSIdentity importIdentity(std::string_view certificate, std::string_view privateKey) {
  auto certificates = pemBlocks(certificate);
  auto keys = pemBlocks(privateKey);
  // Labels are not looked at here, and only the first block of each text is used. A key labelled
  // EC PRIVATE KEY can therefore be imported, while parseKeyBundle passes it over.
  if (certificates.empty() || keys.empty()) throw invalid(unusableIdentity);
  ossl::X509Ptr cert = ossl::readCertificate(certificates.front().der);
  ossl::KeyPtr key = ossl::readP256PrivateKey(keys.front().der);
  // Wiped before the checks below can throw, and in all blocks, not just the one used. The parsed
  // key no longer needs these bytes.
  for (auto& b : keys) OPENSSL_cleanse(b.der.data(), b.der.size());
  if (!cert || !key) throw invalid(unusableIdentity);
  auto certificateKey = ossl::certificateKey(cert.get());
  auto ownKey = ossl::p256PublicKey(key.get());
  // A certificate of some other key cannot be presented with this one.
  if (!certificateKey || !ownKey || *certificateKey != *ownKey) throw invalid(unusableIdentity);
  // The state is allocated before the handles are released, so if the allocation throws, `cert`
  // and `key` still free them.
  auto state = std::make_shared<TLSIdentity::State>();
  state->certificate = cert.release();
  state->privateKey = key.release();
  state->publicKey = *certificateKey;
  return TLSIdentity(std::move(state));
}

// ------------------------------------------------------------------ bundles

MutualTLS parseKeyBundle(std::string_view text) {
  auto blocks = pemBlocks(text);
  // The private key's DER is wiped however the parse ends.
  struct Wipe {
    // Declared after `blocks`, the guard is destroyed before it and so wipes bytes that the vector
    // still owns. On success the result has been built by then.
    std::vector<PEMBlock>& blocks;
    ~Wipe() {
      for (auto& b : blocks) OPENSSL_cleanse(b.der.data(), b.der.size());
    }
  } wipe{blocks};
  // Points into `blocks`, as clientCertificate does below, so the vector must not be changed from
  // here on.
  const PEMBlock* keyBlock = nullptr;
  for (const auto& b : blocks) {
    if (b.label != privateKeyLabel) continue;
    // A second key is refused even when it repeats the first.
    if (keyBlock) throw invalid(bundleWithTwoKeys);
    keyBlock = &b;
  }
  if (!keyBlock) throw invalid(bundleWithoutKey);
  ossl::KeyPtr key = ossl::readP256PrivateKey(keyBlock->der);
  if (!key) throw invalid(bundleKeyUnreadable);
  auto ownKey = ossl::p256PublicKey(key.get());
  if (!ownKey) throw invalid(bundleKeyUnreadable);

  const PEMBlock* clientCertificate = nullptr;
  std::vector<qstring> fingerprints;
  for (const auto& b : blocks) {
    if (b.label != certificateLabel) continue;
    auto publicKey = certificateKey(b.der);
    // One unreadable certificate fails the whole bundle, and so does one whose key is not on
    // P-256.
    if (!publicKey) throw invalid(bundleCertificateUnreadable);
    // Certificates are told apart by key, not by position. With the key K and certificates for S,
    // K, T and K again, the first K becomes the client's, the second is ignored, and S and T are
    // kept as fingerprints in that order.
    if (publicKey->rawRepresentation() == ownKey->rawRepresentation()) {
      if (!clientCertificate) clientCertificate = &b;
    } else {
      fingerprints.emplace_back(keyFingerprint(*publicKey));
    }
  }
  // Checked before the server certificates, so a bundle with a key and no certificate at all is
  // reported as lacking the client's.
  if (!clientCertificate) throw invalid(bundleWithoutCertificate);
  if (fingerprints.empty()) throw invalid(bundleWithoutServer);
  // Both texts are encoded afresh from the DER, which drops indentation, odd line breaks and any
  // text around the blocks.
  return MutualTLS{qstring(pemText(certificateLabel, clientCertificate->der)), qstring(pemText(privateKeyLabel, keyBlock->der)),
                   std::move(fingerprints)};
}

}  // namespace quorvane

std::size_t std::hash<quorvane::ClientIdentity>::operator()(const quorvane::ClientIdentity& i) const noexcept {
  // The operator is noexcept, so an exception from hashOf would end the program.
  return quorvane::wire::hashOf(i);
}
