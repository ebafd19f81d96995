/*
 * Builds the per-user paths of two local sockets and a display name for this machine, and prints a
 * socket identity for logs. Both socket paths extend one support folder, which rests on the home
 * directory, so an empty home leaves all three without a value. Nothing here checks that a path
 * exists.
 */
#include "QuorvaneKit/Transport/Socket/SocketIdentity.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <ostream>
#include <vector>

#include "QuorvaneKit/Transport/detail/TextTrim.hpp"

namespace quorvane {

std::ostream& operator<<(std::ostream& os, const SocketIdentity& identity) {
  os << "SocketIdentity(" << identity.path << ", fields: [";
  bool first = true;
  for (const auto& [name, value] : identity.fields) {
    if (!first) os << ", ";
    first = false;
    // An allow list: a field with any other name prints as redacted, so a new secret stays hidden
    // by default.
    os << name << ": " << (name == "name" || name == "device_name" ? value : "<redacted>");
  }
  return os << "], within: " << std::chrono::duration<double>(identity.within).count() << " s)";
}

static std::string homeDirectory() {
  // A HOME that is set but empty is returned as it is, without trying the password database.
  if (const char* home = std::getenv("HOME")) return home;
  std::vector<char> buffer(16384);
  passwd pw{};
  passwd* found = nullptr;
  // The entry's strings live in `buffer`, so the path is copied into the returned string before
  // that goes.
  if (getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir) return found->pw_dir;
  return {};
}

std::optional<std::string> applicationSupportFolder() {
  std::string home = homeDirectory();
  if (home.empty()) return std::nullopt;
  return home + "/Library/Application Support";
}

std::optional<std::string> defaultSocket() {
  auto folder = applicationSupportFolder();
  if (!folder) return std::nullopt;
  return *folder + "/quorvaned/quorvaned.sock";
}

std::optional<std::string> defaultDesktopSocket() {
  auto folder = applicationSupportFolder();
  if (!folder) return std::nullopt;
  return *folder + "/Quorvane/desktop.sock";
}

std::string defaultDeviceName() {
  char buffer[256] = {};
  // The zeroed last byte, kept out of the call's reach, ends even a truncated name.
  if (gethostname(buffer, sizeof buffer - 1) != 0) buffer[0] = 0;
  return detail::deviceNameFrom(buffer);
}

std::string detail::deviceNameFrom(std::string_view hostName) {
  std::string name(text::trimWhitespaceAndNewlines(hostName));
  // A bare ".local" has just six scalars and stays whole, while "Mac.LOCAL" becomes "Mac".
  if (text::scalarCount(name) > 6 && name.size() >= 6) {
    std::string tail = name.substr(name.size() - 6);
    for (char& c : tail)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (tail == ".local") name = std::string(text::trimSpacesAndTabs(std::string_view(name).substr(0, name.size() - 6)));
  }
  if (name.empty()) return "Unknown device";
  return name;
}

}  // namespace quorvane
