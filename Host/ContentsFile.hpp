#pragma once

// The files a host hands contents to the extension in, written in place so
// that large contents are never held in memory: new, 0600, in the host's
// private folder, named after this process so that a copy left by a
// process that is gone can be swept (sweepContentsFiles).

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

namespace quorvane::host {

class ContentsFile {
 public:
  enum class Form {
    // Kept under its name until destroyed; removed on SIGINT or SIGTERM
    // too once the host asked for it (removeContentsOnSignals).
    named,
    // Removed from its folder as soon as it is open, so that nothing is
    // left behind however the process ends, without a signal handler. It
    // is handed over as /proc/self/fd/N, which the extension opens as any
    // path, and lives as long as this object.
    unlinked,
  };

  // Throws fp::Error (Cocoa write error) when it cannot be made.
  explicit ContentsFile(Form form = Form::named);
  ~ContentsFile();
  ContentsFile(const ContentsFile&) = delete;
  ContentsFile& operator=(const ContentsFile&) = delete;

  Form form() const { return form_; }
  // What the extension is handed.
  const std::filesystem::path& path() const { return path_; }

  // The writes throw fp::Error (Cocoa write error, the POSIX reason
  // beneath) on failure. Appends where the last append ended.
  void append(std::string_view bytes);
  // Writes at `offset`, leaving a hole of zeros past the end.
  void writeAt(std::uint64_t offset, std::string_view bytes);
  // Cuts the file to `size` bytes, or extends it with zeros.
  void truncate(std::uint64_t size);
  // Reads up to the buffer's size at `offset`; fewer only at the end.
  // Throws fp::Error (Cocoa read error).
  std::size_t readAt(std::uint64_t offset, std::span<char> buffer) const;
  std::uint64_t size() const;
  // Done writing: a named file is closed, so that a failure of a delayed
  // write shows here, and takes no more writes; an unlinked one stays open.
  void finish();

 private:
  Form form_;
  std::filesystem::path name_;  // in the private folder; messages name it
  std::filesystem::path path_;
  int fd_ = -1;
  int slot_ = -1;
};

// Removes the contents files of this user's processes that have ended.
void sweepContentsFiles();
// Removes this process's live named contents files now (they stay open
// where they are open); safe in a signal handler, for a host whose own
// handler must not leave them behind should it never finish.
void removeLiveContentsFiles() noexcept;
// From now on SIGINT and SIGTERM remove the live named contents files
// first, then end the process as the signal would have (one the process
// was started to ignore stays ignored). Only a host that
// owns its signals asks for this: a mount leaves them to libfuse, which
// installs its own handlers only where the default ones still stand, and
// hands over unlinked files instead.
void removeContentsOnSignals();

}  // namespace quorvane::host
