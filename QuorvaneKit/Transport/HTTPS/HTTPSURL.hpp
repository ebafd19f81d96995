#pragma once

// The parts of a URL as the HTTP layer and the credential rules read them:
// scheme, user information, host, port, path, query and fragment, each as
// written (percent escapes kept). A small reader of our own: the one of
// Boost.URL 1.81 ends a host at anything that looks like an IPv4 address,
// so that "http://127.0.0.1.5" would name 127.0.0.1.

#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

struct URLComponents {
  std::string scheme;                   // as written; empty for a relative reference
  bool hasAuthority = false;            // "//" after the scheme
  std::optional<std::string> userinfo;  // before an "@", even an empty one
  std::string host;                     // percent-encoded; an IPv6 address keeps its brackets
  std::optional<std::string> port;      // the digits after ":", possibly none
  std::string path;
  std::optional<std::string> query;     // after "?", even an empty one
  std::optional<std::string> fragment;  // after "#", even an empty one

  // The host without brackets and with percent escapes decoded.
  std::string hostName() const;
  // The port as a number; none when absent, empty or above 65535.
  std::optional<unsigned> portNumber() const;
};

// None for text that is not a URL or a reference: characters outside the
// URL alphabet, a bad percent escape, a bracketed host that is no IPv6
// address, a port that is not digits.
std::optional<URLComponents> parseURL(std::string_view text);

// The text with the user information of its authority (a user and password
// before an "@") shown as "<redacted>", for printing. Any text is taken: one
// that is no URL is cut up the same way.
std::string redactingUserInfo(std::string_view text);

// Whether a character stands in a path component as it is (RFC 3986 pchar
// without "%"); every other byte travels as a percent escape.
bool isPathCharacter(char c);

}  // namespace quorvane
