#pragma once
// The small platform services of the keeper: the monotonic clock, marker files and
// the user's home directory.

#include "Quorvane_Helper/HelperPorts.hpp"

#include <filesystem>
#include <optional>

namespace quorvane::helper {

class SteadyTimeSource final : public TimeSource {
 public:
  TimePoint now() override { return Clock::now(); }
};

class PosixFiles final : public FileSystem {
 public:
  // stat, so a symlink counts when its target exists.
  bool exists(const std::filesystem::path& path) override;
  // Not recursive: a non-empty directory is left in place and the removal fails.
  bool remove(const std::filesystem::path& path) override;
};

// The home directory of the real user from the password database (never $HOME,
// which whoever starts the keeper controls). Nothing without an entry or without
// an absolute home directory.
std::optional<std::filesystem::path> homeDirectoryOfRealUser();

}  // namespace quorvane::helper
