#pragma once

// Where a local socket is and how to be admitted to it.

#include <chrono>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

// Handshake deadlines of the two kinds of local socket.
inline constexpr std::chrono::seconds serverHandshakeDeadline{30};
inline constexpr std::chrono::seconds desktopHandshakeDeadline{300};

struct SocketIdentity {
  std::string path;                           // the socket's file-system path
  std::map<std::string, std::string> fields;  // handshake members besides "use"; "key" is a secret
  std::chrono::nanoseconds within{0};         // how long the connect and handshake may take
  bool operator==(const SocketIdentity&) const = default;
};

// Prints the path, the field names and the deadline; field values other
// than "name" and "device_name" are redacted.
std::ostream& operator<<(std::ostream& os, const SocketIdentity& identity);

// The current user's home directory followed by "/Library/Application
// Support"; none when the home directory's path is empty.
std::optional<std::string> applicationSupportFolder();
// The server daemon's usual socket.
std::optional<std::string> defaultSocket();
// The desktop application's socket.
std::optional<std::string> defaultDesktopSocket();
// The name this machine gives itself, without a ".local" suffix;
// "Unknown device" when it has none.
std::string defaultDeviceName();

namespace detail {
// The device name a host name gives.
std::string deviceNameFrom(std::string_view hostName);
}  // namespace detail

}  // namespace quorvane
