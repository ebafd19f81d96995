/*
 * Turns the text a user enters into a setup code, and gives a code back as redacted text or a
 * hash. The constructor undoes the base64, cuts the result at its two bars and passes the middle
 * part to hostAndPort, which checks a bracketed host with isIPv6Address. Members are set only once
 * each part has passed, and a failed check throws the same error, so the message doesn't tell
 * which part was wrong.
 */
#include "QuorvaneKit/Credentials/SetupCode.hpp"

#include <arpa/inet.h>

#include <ostream>

#include "QuorvaneKit/Errors/Errors.hpp"
#include "QuorvaneKit/Transport/TLS/Certificates.hpp"
#include "QuorvaneKit/Transport/detail/TextTrim.hpp"
#include "QuorvaneKit/Wire/Hash.hpp"
#include "QuorvaneKit/Wire/Text.hpp"

namespace quorvane {

namespace {

constexpr std::string_view notASetupCode = "That isn’t a setup code.";

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool detail::isIPv6Address(std::string_view text) {
  // inet_pton stops at the first NUL, so without the search "::1" followed by a NUL and more text
  // would pass as "::1". The copy supplies the terminator a view may lack.
  std::string s(text);
  in6_addr address{};
  return s.find('\0') == std::string::npos && ::inet_pton(AF_INET6, s.c_str(), &address) == 1;
}

std::optional<detail::HostAndPort> detail::hostAndPort(std::string_view text) {
  HostAndPort out;
  std::string_view rest;
  if (!text.empty() && text.front() == '[') {
    std::size_t close = text.find(']');
    // close == 1 is "[]", an empty host.
    if (close == std::string_view::npos || close == 1) return std::nullopt;
    std::string_view inside = text.substr(1, close - 1);
    for (char c : inside) {
      bool allowed = isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
      if (!allowed) return std::nullopt;
    }
    if (!isIPv6Address(inside)) return std::nullopt;
    out.host = std::string(inside);
    rest = text.substr(close + 1);
  } else {
    // An IPv6 address without brackets fails: "::1" gives an empty host, and "fe80::1" gives the
    // host "fe80" and then ":1" as its port, which isn't all digits.
    std::size_t end = 0;
    while (end < text.size() && std::string_view(":[]/ ").find(text[end]) == std::string_view::npos) ++end;
    if (end == 0) return std::nullopt;
    out.host = std::string(text.substr(0, end));
    rest = text.substr(end);
  }
  // A missing port is accepted here; the SetupCode constructor is what insists on one.
  if (rest.empty()) return out;
  if (rest.front() != ':') return std::nullopt;
  rest.remove_prefix(1);
  // Five digits keep the sum below at 99999 or less, so it can't overflow before the range check.
  // Leading zeros count as digits: "00443" is 443, "000443" is refused.
  if (rest.empty() || rest.size() > 5) return std::nullopt;
  std::int64_t port = 0;
  for (char c : rest) {
    if (!isDigit(c)) return std::nullopt;
    port = port * 10 + (c - '0');
  }
  if (port < 1 || port > 65535) return std::nullopt;
  out.port = port;
  return out;
}

SetupCode::SetupCode(std::string_view text) {
  auto fail = [] { return CredentialError(CredentialError::Reason::invalid, std::string(notASetupCode)); };
  auto bytes = base64Decoded(text::trimWhitespaceAndNewlines(text));
  if (!bytes || !isValidUTF8(*bytes)) throw fail();
  // The views below look into `bytes`, so the members take copies.
  std::string_view decoded = *bytes;
  std::size_t first = decoded.find('|');
  if (first == std::string_view::npos) throw fail();
  std::size_t second = decoded.find('|', first + 1);
  // Exactly two bars are allowed. In "K|h:443|F" they are at 1 and 7, so the address is the 5
  // characters from 2, "h:443".
  if (second == std::string_view::npos || decoded.find('|', second + 1) != std::string_view::npos) throw fail();
  std::string_view key = decoded.substr(0, first);
  std::string_view address = decoded.substr(first + 1, second - first - 1);
  std::string_view fingerprint = decoded.substr(second + 1);
  if (key.empty() || fingerprint.empty()) throw fail();
  auto hp = detail::hostAndPort(address);
  if (!hp || !hp->port) throw fail();
  key_ = std::string(key);
  host_ = std::move(hp->host);
  port_ = *hp->port;
  fingerprint_ = std::string(fingerprint);
}

std::ostream& operator<<(std::ostream& os, const SetupCode& code) {
  return os << "SetupCode(" << code.host() << ':' << code.port() << ", key: <redacted>)";
}

}  // namespace quorvane

// Hashes the same four members that the defaulted == compares, so equal codes hash equally; a
// member added to the class can be left out here but must not be hashed if == ignores it.
std::size_t std::hash<quorvane::SetupCode>::operator()(const quorvane::SetupCode& code) const noexcept {
  quorvane::wire::Hasher h;
  h.bytes(code.key());
  h.bytes(code.host());
  h.combine(static_cast<std::uint64_t>(code.port()));
  h.bytes(code.fingerprint());
  return static_cast<std::size_t>(h.finish());
}
