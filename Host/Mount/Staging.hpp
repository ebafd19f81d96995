#pragma once

// The private copy of a file that is open for writing. Every write, append
// and truncation changes only this copy; the mount sends it whole when the
// writer closes or syncs (the only places an error reaches the writer on
// Linux), once per change. The copy lives in the domain's private folder and
// is unlinked from the start, so a crash leaves nothing behind; the
// extension reads it through the descriptor's /proc path.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include "Platform/PrivateFolder.hpp"

namespace quorvane::host::mount {

class StagedFile {
 public:
  // A new, empty copy in `folder` (made 0700 where missing). Gives the errno
  // in `error` and an invalid copy when it cannot be made.
  StagedFile(const std::filesystem::path& folder, int& error);
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  explicit operator bool() const { return bool(fd_); }

  // Replaces the copy's bytes with the whole of the open file `from` (the
  // fetched contents), counting as unchanged: nothing is to be sent for it.
  int fill(int from);

  // The usual calls, each giving 0 or an errno. A write or truncation marks
  // the copy changed, even when it leaves the same bytes: the writer asked
  // for a save.
  int write(std::uint64_t offset, std::string_view bytes);
  int read(std::uint64_t offset, std::size_t size, std::string& out) const;
  int truncate(std::uint64_t size);
  std::uint64_t size() const;
  // The descriptor, for reading the whole copy.
  int fd() const { return fd_.get(); }
  // A path that opens this copy (while it is open here).
  std::filesystem::path path() const;

  // Sending, once per change. begin() gives the change to send, or 0 when
  // the last change was sent or tried already: a second close of an
  // unchanged handle sends nothing, and a send that failed is not tried
  // again until the copy changes (the writer was told at that close).
  // A change that only opening made (a new file, O_TRUNC) waits for a
  // write or for the last close (`last`): a shell closes the descriptor it
  // opened before it writes through the copy it made of it, and that first
  // close must not save an empty text.
  std::uint64_t beginSend(bool last = false);
  // The send of `change` was saved. One that failed leaves the copy
  // unsaved, though it is not sent again unless the copy changes.
  void sendSucceeded(std::uint64_t change);
  void sendFailed(std::uint64_t change);
  // Whether the copy as it stands was sent and that send failed: it will
  // not be sent again, and what it holds is nowhere else.
  bool lastSendFailed() const;
  // Whether changes made here have not reached the server (never sent, or
  // the last send failed).
  bool unsaved() const;
  // The last change made, as beginSend numbers it.
  std::uint64_t lastChange() const;
  // Marks the copy changed by opening alone (a new file, which is to be
  // created even when nothing is written; a truncation at open).
  void markChanged();
  // The truncation of an open with O_TRUNC: a change by opening alone.
  int truncateAtOpen();

  // A write or truncation that failed (ENOSPC, EIO, EFBIG) leaves the copy
  // short of what the program wrote, so it is never sent: failure() gives
  // that errno until the program writes the copy again from the start (a
  // truncation to nothing, at open or after). Only the first failure is
  // kept: it is the one the program saw first.
  void fail(int error);
  int failure() const;
  // True once per failure: whether it is still to be told in the log.
  bool tellFailure();

  // Whether the copy holds the file's bytes: made empty (a new file, or
  // opened with O_TRUNC) or filled. A copy of an existing file is filled
  // only when its bytes are first needed, so that an open that reads and
  // writes nothing (touch) costs no call.
  bool ready() const;
  void setReady();

 private:
  platform::Fd fd_;
  mutable std::mutex mutex_;
  std::uint64_t change_ = 0;     // counts the changes made
  std::uint64_t attempted_ = 0;  // the change last sent or tried
  std::uint64_t saved_ = 0;      // the change last saved
  std::uint64_t failed_ = 0;     // the change whose send last failed
  std::uint64_t asked_ = 0;      // the change last made by a write or truncate
  bool ready_ = false;
  int failure_ = 0;
  bool failureTold_ = false;
};

}  // namespace quorvane::host::mount
