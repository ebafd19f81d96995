#pragma once

// The product's app-group container: a folder shared by the containing
// application and the extension. Its place is a build setting
// (QUORVANE_APP_GROUP_CONTAINER, by default "$XDG_DATA_HOME/<group>" or
// "~/.local/share/<group>"), which a command line may override.

#include <filesystem>
#include <optional>
#include <string_view>

namespace quorvane::platform {

// The app group's identifier (QUORVANE_APP_GROUP).
std::string_view appGroupIdentifier();

// The container folder; none when no place can be found for it. The
// folder itself may not exist yet.
std::optional<std::filesystem::path> appGroupContainer();

// Replaces the container folder for the rest of the process (none: back
// to the build setting).
void setAppGroupContainer(std::optional<std::filesystem::path> folder);

// Whether `name` may stand as one file name in a path: only ASCII letters,
// digits, ".", "_" and "-", not starting with ".", 1 to 200 bytes.
bool isPlainFileName(std::string_view name);

}  // namespace quorvane::platform
