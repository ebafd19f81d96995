#pragma once

// What the tests that mount the presenter's folder share: whether FUSE can
// be used here and must be, whether a folder is mounted, and small file
// and process helpers.

#include <filesystem>
#include <optional>
#include <string>

namespace quorvane::testing {

// Why FUSE cannot be used here (no /dev/fuse to open, no fusermount3), or
// nothing.
std::optional<std::string> fuseUnavailable();
// Set by CI where /dev/fuse exists: a test that cannot mount fails
// instead of reporting itself skipped.
bool fuseRequired();
// Whether something is mounted at `folder`, as /proc/self/mountinfo says.
bool isMounted(const std::filesystem::path& folder);

// The whole of a file, or "" where it cannot be read.
std::string readFile(const std::filesystem::path& file);
// `folder`, made with its parents, mode 0700.
std::filesystem::path madeFolder(const std::filesystem::path& folder);
// A wait status as a shell gives it: the exit code, or 128 + the signal.
int exitStatusOf(int waitStatus);

}  // namespace quorvane::testing
