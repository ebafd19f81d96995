#pragma once

// The one-time setup code a server issues for pairing a new client: its
// setup key, the server's address and the fingerprint of the server's key.

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

class SetupCode {
 public:
  // Parses the text a user enters: surrounding white space, then strict
  // standard base64 of "KEY|HOST:PORT|FINGERPRINT". Throws CredentialError
  // (invalid, "That isn’t a setup code.") for anything else.
  explicit SetupCode(std::string_view text);

  const std::string& key() const { return key_; }  // a secret
  const std::string& host() const { return host_; }  // an IPv6 address without brackets
  std::int64_t port() const { return port_; }
  const std::string& fingerprint() const { return fingerprint_; }

  bool operator==(const SetupCode&) const = default;

 private:
  std::string key_;
  std::string host_;
  std::int64_t port_ = 0;
  std::string fingerprint_;
};

// "SetupCode(host:port, key: <redacted>)".
std::ostream& operator<<(std::ostream& os, const SetupCode& code);

namespace detail {

struct HostAndPort {
  std::string host;  // without brackets
  std::optional<std::int64_t> port;
};

// The host-and-port rule: "[IPv6]" or a host without ":", "[", "]", "/" and
// spaces, then optionally ":" and 1 to 5 digits for a port of 1 to 65535.
// None for any other text.
std::optional<HostAndPort> hostAndPort(std::string_view text);

// Whether the whole text is an IPv6 address.
bool isIPv6Address(std::string_view text);

}  // namespace detail

}  // namespace quorvane

template <>
struct std::hash<quorvane::SetupCode> {
  std::size_t operator()(const quorvane::SetupCode& code) const noexcept;
};
