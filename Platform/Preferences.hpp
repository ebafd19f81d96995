#pragma once

// The app group's user defaults: a JSON object in "preferences.json" of the
// app-group container, read again on every use.

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane::platform {

inline constexpr std::string_view preferencesFileName = "preferences.json";

class Preferences {
 public:
  // The defaults as they are now. None when they cannot be opened: there
  // is no container, or the file exists but cannot be read or holds
  // something other than a JSON object. A missing file is an empty set.
  static std::optional<Preferences> appGroup();

  // True only for a JSON true; absent or of another kind reads false.
  bool boolean(std::string_view key) const;

 private:
  Preferences() = default;
  std::map<std::string, bool, std::less<>> booleans_;  // the members that are true or false
};

}  // namespace quorvane::platform
