#pragma once

// The certificate and key material of the library: a small DER writer, PEM
// texts written and read, P-256 public keys read from certificates, and the
// server key fingerprint by which every server is pinned. Byte strings are
// held in std::string.

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

// ------------------------------------------------------------------ DER

// A DER element: the tag byte, its definite length, the content.
std::string derElement(unsigned char tag, std::string_view content);
// The SEQUENCE (tag 30) of the elements, in order.
std::string derSequence(const std::vector<std::string>& elements);
// The GeneralizedTime element (tag 18) of the time in UTC, "yyyyMMddHHmmssZ".
std::string generalizedTime(std::chrono::system_clock::time_point time);

// ------------------------------------------------------------------ PEM

inline constexpr std::string_view certificateLabel = "CERTIFICATE";
inline constexpr std::string_view privateKeyLabel = "PRIVATE KEY";  // PKCS #8

// The begin line, the Base64 of `der` in lines of 64 characters, the end
// line, each ended by a line feed.
std::string pemText(std::string_view label, std::string_view der);

struct PEMBlock {
  std::string label;
  std::string der;
  bool operator==(const PEMBlock&) const = default;
};

// The well-formed blocks of a text, in order. Lines may end in any line
// break and be indented with spaces or tabs; a block whose body is not
// strict Base64, or whose end line never comes, is left out. Never fails.
std::vector<PEMBlock> pemBlocks(std::string_view text);

// Strict standard Base64 with padding; none for anything else.
std::optional<std::string> base64Decoded(std::string_view text);
std::string base64Encoded(std::string_view bytes);

// ------------------------------------------------------------------ keys

// A public key on P-256 as its uncompressed point: 04, x, y.
struct P256PublicKey {
  std::array<unsigned char, 65> point{};
  // x and y, 64 bytes.
  std::string_view rawRepresentation() const {
    return std::string_view(reinterpret_cast<const char*>(point.data()) + 1, 64);
  }
  std::string_view x963Representation() const {
    return std::string_view(reinterpret_cast<const char*>(point.data()), 65);
  }
  // The DER SubjectPublicKeyInfo (id-ecPublicKey, prime256v1): 91 bytes.
  std::string derRepresentation() const;
  bool operator==(const P256PublicKey&) const = default;
};

// The P-256 public key of a DER certificate; none when the bytes are not
// one certificate or its key is of another type or curve.
std::optional<P256PublicKey> certificateKey(std::string_view certificateDER);

// The server key fingerprint: the SHA-256 of the key's SubjectPublicKeyInfo
// as 64 lowercase hexadecimal digits.
std::string keyFingerprint(const P256PublicKey& key);

}  // namespace quorvane
