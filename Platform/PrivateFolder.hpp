#pragma once

// File descriptors and private folders, as the library's own files and the
// platform's stand-ins keep them. Header-only: the library uses it without
// linking the platform.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <utility>

namespace quorvane::platform {

// An open file descriptor, closed when the value goes.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Hands the descriptor over, for a close whose failure counts.
  int release() { return std::exchange(fd_, -1); }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

namespace detail {

// Makes what is missing of the path, each folder with mode 0700.
inline int makeMissingFolders(const std::filesystem::path& dir) {
  if (dir.empty()) return 0;
  struct stat info {};
  if (::lstat(dir.c_str(), &info) == 0) return 0;
  if (errno != ENOENT) return errno;
  if (int error = makeMissingFolders(dir.parent_path())) return error;
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  return 0;
}

// Holds `dir` to being a folder, not a link, of this user, and gives its
// permission bits in `mode`: 0, or ENOTDIR for a link or a file, EPERM for a
// folder of another user.
inline int ownFolderMode(const std::filesystem::path& dir, mode_t& mode) {
  Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return errno == ELOOP ? ENOTDIR : errno;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return errno;
  if (!S_ISDIR(info.st_mode)) return ENOTDIR;
  if (info.st_uid != ::geteuid()) return EPERM;
  mode = info.st_mode & 07777;
  return 0;
}

}  // namespace detail

// Makes `dir` a folder of mode 0700 (with `parents`, also what is missing
// above it), and holds it to being a folder, not a link, of this user that
// nobody else may change. An existing folder keeps its mode: a host may name
// a folder of the user's own (a home or shared folder), which is never
// narrowed; one that others may write to is refused instead. Checked through
// the opened folder itself, so a link swapped in meanwhile is never
// followed. Gives 0, or the errno: ENOTDIR for a link or a file in its
// place, EPERM for a folder of another user, EACCES for a folder others may
// write to.
inline int makePrivateFolder(const std::filesystem::path& dir, bool parents = false) {
  if (parents) {
    if (int error = detail::makeMissingFolders(dir)) return error;
  } else if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return errno;
  }
  mode_t mode = 0;
  if (int error = detail::ownFolderMode(dir, mode)) return error;
  return (mode & (S_IWGRP | S_IWOTH)) != 0 ? EACCES : 0;
}

// Makes what is missing of `dir`, each new folder with mode 0700, and holds
// `dir` to being a folder, not a link, of this user. An existing folder keeps
// its mode: the library did not make it (a home folder, say), so it is never
// narrowed; `mode` gives its permission bits for the caller to judge. Gives
// 0, or the errno: ENOTDIR for a link or a file in its place, EPERM for a
// folder of another user.
inline int makeOwnFolder(const std::filesystem::path& dir, mode_t& mode) {
  if (int error = detail::makeMissingFolders(dir)) return error;
  return detail::ownFolderMode(dir, mode);
}

}  // namespace quorvane::platform
