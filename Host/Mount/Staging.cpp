/*
 * Holds a file being edited behind an unlinked descriptor and decides, by counting changes, when
 * it is to be sent. Each counted change raises change_, and the other counters remember which
 * number was asked for, tried, saved or failed. A sender takes a number from beginSend and hands
 * the same one to sendSucceeded or sendFailed. mutex_ guards the counters and the failure state,
 * while read, size and path use the descriptor without it.
 */
#include "Host/Mount/Staging.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

namespace quorvane::host::mount {

namespace {

// An unlinked file: O_TMPFILE where the file system has it, else a new
// file of a random name removed at once.
int unlinkedFile(const std::filesystem::path& folder, int& error) {
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  // These three errnos can mean that O_TMPFILE itself isn't supported here, so the named file is
  // tried; another errno goes straight to the caller.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    error = errno;
    return -1;
  }
  std::random_device random;
  for (int attempt = 0; attempt < 8; ++attempt) {
    auto path = folder / ("staged-" + std::to_string(random()) + std::to_string(random()));
    fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      ::unlink(path.c_str());
      return fd;
    }
    if (errno != EEXIST) break;
  }
  error = errno;
  return -1;
}

}  // namespace

StagedFile::StagedFile(const std::filesystem::path& folder, int& error) {
  error = platform::makePrivateFolder(folder, true);
  if (error) return;
  int fd = unlinkedFile(folder, error);
  if (fd >= 0) fd_ = platform::Fd(fd);
}

// Touches neither change_ nor ready_, so the caller marks the copy ready itself. An error midway
// leaves the part copied so far.
int StagedFile::fill(int from) {
  std::lock_guard lock(mutex_);
  if (::ftruncate(fd_.get(), 0) != 0) return errno;
  char buffer[1 << 16];
  off_t at = 0;
  for (;;) {
    ssize_t n = ::pread(from, buffer, sizeof buffer, at);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      // pwrite may take less than asked: of 65536 bytes it may take 40000, and the next turn
      // writes 25536 at `at` + 40000.
      ssize_t m = ::pwrite(fd_.get(), buffer + done, std::size_t(n - done), at + done);
      if (m < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      done += m;
    }
    at += n;
  }
  return 0;
}

int StagedFile::write(std::uint64_t offset, std::string_view bytes) {
  std::lock_guard lock(mutex_);
  for (std::size_t done = 0; done < bytes.size();) {
    ssize_t n = ::pwrite(fd_.get(), bytes.data() + done, bytes.size() - done, off_t(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += std::size_t(n);
  }
  asked_ = ++change_;
  return 0;
}

int StagedFile::read(std::uint64_t offset, std::size_t size, std::string& out) const {
  out.resize(size);
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::pread(fd_.get(), out.data() + done, size - done, off_t(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) break;
    done += std::size_t(n);
  }
  out.resize(done);
  return 0;
}

int StagedFile::truncate(std::uint64_t size) {
  std::lock_guard lock(mutex_);
  if (::ftruncate(fd_.get(), off_t(size)) != 0) return errno;
  asked_ = ++change_;
  // Written again from the start: nothing of the failed write is left.
  if (size == 0) failure_ = 0;
  return 0;
}

int StagedFile::truncateAtOpen() {
  std::lock_guard lock(mutex_);
  if (::ftruncate(fd_.get(), 0) != 0) return errno;
  ++change_;
  failure_ = 0;
  return 0;
}

void StagedFile::fail(int error) {
  std::lock_guard lock(mutex_);
  if (failure_ || !error) return;
  failure_ = error;
  failureTold_ = false;
}

int StagedFile::failure() const {
  std::lock_guard lock(mutex_);
  return failure_;
}

bool StagedFile::tellFailure() {
  std::lock_guard lock(mutex_);
  if (!failure_ || failureTold_) return false;
  failureTold_ = true;
  return true;
}

std::uint64_t StagedFile::size() const {
  struct stat info {};
  if (::fstat(fd_.get(), &info) != 0) return 0;
  return std::uint64_t(info.st_size);
}

// "self" is whichever process opens the path, so it works only within this one.
std::filesystem::path StagedFile::path() const { return "/proc/self/fd/" + std::to_string(fd_.get()); }

std::uint64_t StagedFile::beginSend(bool last) {
  std::lock_guard lock(mutex_);
  if (change_ == attempted_) return 0;
  // After markChanged on a new copy change_ is 1 and asked_ 0, so a plain call gives 0; a write
  // makes both 2, the next call gives 2 and the one after it 0.
  if (!last && asked_ <= attempted_) return 0;
  // Set before the result is known, so a second close during the send doesn't send the same
  // change.
  attempted_ = change_;
  return change_;
}

void StagedFile::sendSucceeded(std::uint64_t change) {
  std::lock_guard lock(mutex_);
  // Results may come out of order: the success of change 4 after that of 5 leaves saved_ at 5.
  if (change > saved_) saved_ = change;
}

void StagedFile::sendFailed(std::uint64_t change) {
  std::lock_guard lock(mutex_);
  if (change > failed_) failed_ = change;
}

bool StagedFile::lastSendFailed() const {
  std::lock_guard lock(mutex_);
  // Before the first change all the counters are 0, and the second test keeps that from counting
  // as a failure.
  return failed_ == change_ && saved_ != change_;
}

bool StagedFile::unsaved() const {
  std::lock_guard lock(mutex_);
  return saved_ != change_;
}

std::uint64_t StagedFile::lastChange() const {
  std::lock_guard lock(mutex_);
  return change_;
}

void StagedFile::markChanged() {
  std::lock_guard lock(mutex_);
  ++change_;
}

bool StagedFile::ready() const {
  std::lock_guard lock(mutex_);
  return ready_;
}

void StagedFile::setReady() {
  std::lock_guard lock(mutex_);
  ready_ = true;
}

}  // namespace quorvane::host::mount
