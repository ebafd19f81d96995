#pragma once
// Just enough of the XML property list format to read a bundle's Info.plist: the
// string values of the root dictionary.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane::helper {

// The root dictionary's keys with <string> values; other values and nested
// dictionaries are skipped. Nothing when the text has no root dictionary or is
// not well formed.
std::optional<std::map<std::string, std::string>> readInfoPlistStrings(std::string_view xml);

// The same, from a file; nothing when it cannot be read.
std::optional<std::map<std::string, std::string>> readInfoPlistFile(const std::filesystem::path& file);

}  // namespace quorvane::helper
