#pragma once

// A private temporary folder for a test.

#include <filesystem>
#include <string>
#include <string_view>

namespace quorvane::testing {

// A folder of its own (mode 0700) below the system's temporary folder,
// named "<prefix>-XXXXXX", removed with everything in it when the value
// goes, even what a test made unwritable.
class TemporaryFolder {
 public:
  explicit TemporaryFolder(std::string_view prefix = "quorvane-test");
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  // Without symbolic links, so that it compares with paths the code finds.
  const std::filesystem::path& path() const { return path_; }
  // Writes `text` to the file `name` inside the folder and gives its path.
  std::string write(const std::string& name, std::string_view text) const;

 private:
  std::filesystem::path path_;
};

}  // namespace quorvane::testing
