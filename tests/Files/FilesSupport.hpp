#pragma once

// What the tests of the file presenter share: private temporary folders.

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <string>

namespace quorvane::testing {

// A folder of its own below the system's temporary folder, removed with
// everything in it when the value goes.
class TemporaryFolder {
 public:
  TemporaryFolder();
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline TemporaryFolder::TemporaryFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quorvane-files-test-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::filesystem::filesystem_error("mkdtemp", std::error_code(errno, std::generic_category()));
  path_ = pattern;
}

inline TemporaryFolder::~TemporaryFolder() {
  std::error_code ec;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

}  // namespace quorvane::testing
