/*
 * Converts keys and certificates between raw bytes, DER, Base64 and PEM text, and reduces them to
 * P-256 points. Writing nests: derSequence and generalizedTime both end in derElement, which puts
 * the tag and length before finished content. Reading goes from text through lines and pemBlocks
 * to base64Decoded, and the resulting DER goes to the ossl functions, which parse it with OpenSSL
 * into owned handles. Keys pass only if they are on P-256; p256PublicKey then copies their
 * coordinates into the 65-byte point on which comparisons and fingerprints rest. Parsing reports
 * bad input by an empty result, not by an exception.
 */
#include "QuorvaneKit/Transport/TLS/Certificates.hpp"

#include <openssl/core_names.h>
#include <openssl/decoder.h>
#include <openssl/err.h>
#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <ctime>

#include "QuorvaneKit/Transport/TLS/detail/CertificatesOpenSSL.hpp"
#include "QuorvaneKit/Transport/detail/TextTrim.hpp"

namespace quorvane {

namespace {
// Set up before main, ahead of the library's threads, so that OpenSSL's
// clean-up at exit comes after they have ended.
const bool cryptoReady = OPENSSL_init_crypto(0, nullptr) == 1;
}  // namespace

// ------------------------------------------------------------------ DER

std::string derElement(unsigned char tag, std::string_view content) {
  std::string out;
  out.reserve(content.size() + 6);
  out += static_cast<char>(tag);
  std::size_t n = content.size();
  // A length below 128 is its own single byte. A longer one is written as 80 plus the count of
  // length bytes, then those bytes, most significant first. For 300 bytes of content the loop
  // stores 2c and 01, and the output gets 82 01 2c.
  if (n < 128) {
    out += static_cast<char>(n);
  } else {
    unsigned char bytes[sizeof(std::size_t)];
    int count = 0;
    for (std::size_t v = n; v != 0; v >>= 8) bytes[count++] = static_cast<unsigned char>(v & 0xff);
    out += static_cast<char>(0x80 | count);
    while (count > 0) out += static_cast<char>(bytes[--count]);
  }
  out.append(content);
  return out;
}

std::string derSequence(const std::vector<std::string>& elements) {
  std::string content;
  for (const auto& e : elements) content += e;
  return derElement(0x30, content);
}

std::string generalizedTime(std::chrono::system_clock::time_point time) {
  std::time_t t = std::chrono::system_clock::to_time_t(time);
  std::tm utc{};
  gmtime_r(&t, &utc);
  char text[32];
  // The Z is literal text and holds because gmtime_r broke the time down in UTC. Fractions of a
  // second are already gone; a four-digit year gives 15 characters.
  std::size_t n = std::strftime(text, sizeof text, "%Y%m%d%H%M%SZ", &utc);
  return derElement(0x18, std::string_view(text, n));
}

// ------------------------------------------------------------------ Base64

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Returns -1 for anything outside the alphabet, '=' included, so the decoder rejects padding that
// is not at the very end.
int sextet(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string base64Encoded(std::string_view bytes) {
  std::string out;
  // Every started group of three bytes becomes four characters, so this is the exact size: 4 bytes
  // give (4 + 2) / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  for (; i + 3 <= bytes.size(); i += 3) {
    unsigned v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += alphabet[v & 63];
  }
  std::size_t rest = bytes.size() - i;
  // One leftover byte fills two characters, the second ending in four zero bits: 4d gives the
  // values 19 and 16, hence "TQ==".
  if (rest == 1) {
    unsigned v = p[i] << 16;
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += "==";
  } else if (rest == 2) {
    unsigned v = (p[i] << 16) | (p[i + 1] << 8);
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

std::optional<std::string> base64Decoded(std::string_view text) {
  // Empty text passes and decodes to an empty string, so a PEM block without a body is returned
  // with empty DER and fails only when that is parsed.
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  if (!text.empty() && text.back() == '=') padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    bool last = i + 4 == text.size();
    // Padding counts in the last group alone. Its missing characters enter v as zero bits and the
    // bytes they would have completed are not output: "TQ==" has pad 2 and yields just 4d.
    std::size_t pad = last ? padding : 0;
    unsigned v = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      int s = 0;
      if (j < 4 - pad) {
        s = sextet(static_cast<unsigned char>(text[i + j]));
        if (s < 0) return std::nullopt;
      }
      v = (v << 6) | static_cast<unsigned>(s);
    }
    // Bits after the last whole byte are not required to be zero.
    out += static_cast<char>((v >> 16) & 0xff);
    if (pad < 2) out += static_cast<char>((v >> 8) & 0xff);
    if (pad < 1) out += static_cast<char>(v & 0xff);
  }
  return out;
}

// ------------------------------------------------------------------ PEM

std::string pemText(std::string_view label, std::string_view der) {
  std::string body = base64Encoded(der);
  std::string out;
  out.reserve(body.size() + body.size() / 64 + 2 * label.size() + 40);
  out += "-----BEGIN ";
  out += label;
  out += "-----\n";
  // The break goes before each line but the first, since the end line brings its own. A body of
  // 100 characters becomes lines of 64 and 36; append stops at the end of the body.
  for (std::size_t i = 0; i < body.size(); i += 64) {
    if (i != 0) out += '\n';
    out.append(body, i, 64);
  }
  out += "\n-----END ";
  out += label;
  out += "-----\n";
  return out;
}

namespace {

// The lines of a text, split at every line break Unicode knows (LF, CR,
// CR LF, VT, FF, NEL, LS, PS), empty ones dropped.
std::vector<std::string_view> lines(std::string_view text) {
  // The views point into `text`, so they are valid only as long as its bytes are.
  std::vector<std::string_view> out;
  std::size_t start = 0, i = 0;
  // Ends the current line at `end` and moves both the line's start and the scan to `next`, the
  // first byte after the break.
  auto cut = [&](std::size_t end, std::size_t next) {
    if (end > start) out.push_back(text.substr(start, end - start));
    start = i = next;
  };
  while (i < text.size()) {
    // Compared as unsigned, because char may be signed and c2 or e2 would then never match. A
    // multi-byte break cut short by the end of the text stays part of the line.
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n' || c == '\v' || c == '\f') {
      cut(i, i + 1);
    } else if (c == '\r') {
      cut(i, i + 1 < text.size() && text[i + 1] == '\n' ? i + 2 : i + 1);
    } else if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) {
      cut(i, i + 2);
    } else if (c == 0xe2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(text[i + 2]) == 0xa8 || static_cast<unsigned char>(text[i + 2]) == 0xa9)) {
      cut(i, i + 3);
    } else {
      ++i;
    }
  }
  // Without this, a last line that has no break after it would be lost.
  cut(text.size(), text.size());
  return out;
}

constexpr std::string_view beginStart = "-----BEGIN ";
constexpr std::string_view lineEnd = "-----";

}  // namespace

std::vector<PEMBlock> pemBlocks(std::string_view text) {
  std::vector<PEMBlock> blocks;
  std::optional<std::string> label;
  std::string body;
  for (std::string_view raw : lines(text)) {
    std::string_view line = text::trimSpacesAndTabs(raw);
    // The shortest begin line, "-----BEGIN -----", has 16 characters and gives an empty label. A
    // begin line inside an open block discards what was gathered, so a block without its end line
    // does not swallow the next one.
    if (line.size() >= beginStart.size() + lineEnd.size() && line.starts_with(beginStart) && line.ends_with(lineEnd)) {
      label = std::string(line.substr(beginStart.size(), line.size() - beginStart.size() - lineEnd.size()));
      body.clear();
      continue;
    }
    if (!label) continue;
    // The end line must repeat the label exactly; for CERTIFICATE it has 9 + 11 + 5 = 25
    // characters. An end line with another label falls through into the body, where its dashes
    // make the Base64 decoding fail and the block is dropped.
    if (line.size() == 9 + label->size() + 5 && line.starts_with("-----END ") && line.ends_with(lineEnd) &&
        line.substr(9, label->size()) == *label) {
      if (auto der = base64Decoded(body)) blocks.push_back(PEMBlock{std::move(*label), std::move(*der)});
      label.reset();
      body.clear();
      continue;
    }
    body += line;
  }
  return blocks;
}

// ------------------------------------------------------------------ keys

namespace {

// id-ecPublicKey with the named curve prime256v1, and the BIT STRING's start.
constexpr unsigned char spkiPrefix[26] = {0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, 0x01,
                                          0x06, 0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00};

bool isP256(const EVP_PKEY* key) {
  if (!key || EVP_PKEY_get_base_id(key) != EVP_PKEY_EC) return false;
  char group[64] = {0};
  std::size_t length = 0;
  if (EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, &length) != 1) return false;
  // OpenSSL reports P-256 under this name, also for a key generated as "P-256".
  return std::string_view(group, length) == "prime256v1";
}

}  // namespace

std::string P256PublicKey::derRepresentation() const {
  // The prefix already contains the final lengths, so the point can simply be appended: 59 is 89,
  // the 24 prefix bytes after it plus the 65 of the point. A point of another size would make the
  // DER invalid.
  std::string out(reinterpret_cast<const char*>(spkiPrefix), sizeof spkiPrefix);
  out.append(x963Representation());
  return out;
}

std::optional<P256PublicKey> certificateKey(std::string_view certificateDER) {
  auto certificate = ossl::readCertificate(certificateDER);
  if (!certificate) return std::nullopt;
  // The result holds copied coordinates, so the certificate can be freed on return.
  return ossl::certificateKey(certificate.get());
}

std::string keyFingerprint(const P256PublicKey& key) {
  // The hash covers the key and nothing else of a certificate, so a certificate renewed with the
  // same key keeps its fingerprint.
  std::string spki = key.derRepresentation();
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(spki.data()), spki.size(), digest);
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(64);
  for (unsigned char b : digest) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

namespace ossl {

X509Ptr readCertificate(std::string_view der) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  const auto* end = p + der.size();
  X509Ptr certificate(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  ERR_clear_error();
  // d2i_X509 moves p past what it parsed; a p short of the end means that other bytes follow the
  // certificate, and the input is refused.
  if (!certificate || p != end) return nullptr;
  return certificate;
}

KeyPtr readP256PrivateKey(std::string_view der) {
  EVP_PKEY* key = nullptr;
  // Any DER structure of an EC key pair: PKCS #8 PrivateKeyInfo or SEC1.
  OSSL_DECODER_CTX* decoder = OSSL_DECODER_CTX_new_for_pkey(&key, "DER", nullptr, "EC", EVP_PKEY_KEYPAIR, nullptr, nullptr);
  if (!decoder) return nullptr;
  const auto* data = reinterpret_cast<const unsigned char*>(der.data());
  std::size_t length = der.size();
  // The decoder lowers `length` by what it consumed, so a remainder other than zero means trailing
  // bytes and is refused below.
  int decoded = OSSL_DECODER_from_data(decoder, &data, &length);
  OSSL_DECODER_CTX_free(decoder);
  ERR_clear_error();
  // Ownership is taken before the result is judged, so that each return below frees the key.
  KeyPtr owned(key);
  if (decoded != 1 || !owned || length != 0 || !isP256(owned.get())) return nullptr;
  // A key pair without its private part is no private key.
  BIGNUM* d = nullptr;
  // The private number is fetched only to prove that it is there; the copy is cleared as it is
  // freed.
  if (EVP_PKEY_get_bn_param(owned.get(), OSSL_PKEY_PARAM_PRIV_KEY, &d) != 1) {
    ERR_clear_error();
    return nullptr;
  }
  BN_clear_free(d);
  return owned;
}

std::optional<P256PublicKey> p256PublicKey(const EVP_PKEY* key) {
  if (!isP256(key)) {
    ERR_clear_error();
    return std::nullopt;
  }
  BIGNUM* x = nullptr;
  BIGNUM* y = nullptr;
  bool ok = EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_EC_PUB_X, &x) == 1 &&
            EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_EC_PUB_Y, &y) == 1;
  // Both numbers are owned before `ok` is looked at, so x is still freed when reading y failed.
  std::unique_ptr<BIGNUM, Free> ox(x), oy(y);
  P256PublicKey out;
  out.point[0] = 0x04;
  // Each coordinate is padded to 32 bytes. One that starts with a zero byte would otherwise come
  // out shorter and break both the point and its fingerprint. Testing `ok` first keeps null
  // numbers away from the conversion.
  ok = ok && BN_bn2binpad(x, out.point.data() + 1, 32) == 32 && BN_bn2binpad(y, out.point.data() + 33, 32) == 32;
  ERR_clear_error();
  if (!ok) return std::nullopt;
  return out;
}

std::optional<P256PublicKey> certificateKey(const X509* certificate) {
  // This key still belongs to the certificate and must not be freed here.
  const EVP_PKEY* key = X509_get0_pubkey(certificate);
  if (!key) {
    ERR_clear_error();
    return std::nullopt;
  }
  return p256PublicKey(key);
}

std::string derOf(const X509* certificate) {
  unsigned char* out = nullptr;
  int n = i2d_X509(certificate, &out);
  // A failure gives an empty string, which callers have to check for. On success OpenSSL has
  // allocated `out`, hence the free after copying.
  if (n <= 0) return {};
  std::string der(reinterpret_cast<const char*>(out), static_cast<std::size_t>(n));
  OPENSSL_free(out);
  return der;
}

std::string drainErrors() {
  std::string text;
  // ERR_get_error removes each entry it returns, oldest first, so the thread's queue is empty
  // afterwards. With nothing queued the text is empty.
  while (unsigned long e = ERR_get_error()) {
    char buffer[256];
    ERR_error_string_n(e, buffer, sizeof buffer);
    if (!text.empty()) text += "; ";
    text += buffer;
  }
  return text;
}

}  // namespace ossl

}  // namespace quorvane
