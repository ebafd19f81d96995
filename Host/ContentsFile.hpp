#pragma once

#include <filesystem>
#include <string_view>

namespace quorvane::host {

// A contents file written in place, so that large contents are never
// held in memory here: new, 0600, in the host's private folder, named
// after this process so that a copy left by a process that is gone can
// be swept (sweepContentsFiles). Removed when destroyed, and on SIGINT or
// SIGTERM once removeContentsOnSignals() was called.
class ContentsFile {
 public:
  // Throws fp::Error (Cocoa domain) when it cannot be made.
  ContentsFile();
  ~ContentsFile();
  ContentsFile(const ContentsFile&) = delete;
  ContentsFile& operator=(const ContentsFile&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Appends; throws fp::Error (Cocoa write error) on failure.
  void append(std::string_view bytes);
  // Closes it for writing; throws as append.
  void finish();

 private:
  std::filesystem::path path_;
  int fd_ = -1;
  int slot_ = -1;
};

// Removes the contents files of this user's processes that have ended.
void sweepContentsFiles();
// From now on SIGINT and SIGTERM remove the live contents files first,
// then end the process as the signal would have.
void removeContentsOnSignals();

}  // namespace quorvane::host
