/*
 * Makes a private temporary folder for each domain and writes the contents handed to a host as
 * files without a name, reachable through a descriptor path. HandedOverFile::write() asks the
 * manager for the domain's folder and opens an unnamed file in it; when the folder or the write
 * fails, the same bytes go to a memory file. openHandedOver() is the receiving end and also takes
 * named files, which it unlinks. The one piece of shared state is the root override, guarded by
 * its mutex.
 */
#include "Platform/FileProvider/Manager.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "Platform/Container.hpp"
#include "Platform/PrivateFolder.hpp"

namespace fp {

namespace {

std::mutex rootMutex;
std::optional<std::filesystem::path> rootOverride;

// "The file couldn’t be saved." over the system's error, whose description
// names the path and what is wrong with it.
Error writeError(int err, std::string described) {
  return Error::cocoa(CocoaErrorCode::fileWriteUnknown)
      .withUnderlying(std::make_exception_ptr(Error::posix(err).withMessage(std::move(described))));
}

Error fileError(int err, const std::filesystem::path& path) {
  return writeError(err, "The file " + path.string() + " can’t be written: " + Error::posix(err).localizedDescription());
}

Error folderError(int err, const std::filesystem::path& path) {
  const std::string name = path.string();
  struct stat info {};
  // lstat doesn't follow a link, so a dangling one counts as there. It may change errno, which is
  // why the caller's value comes in as `err`.
  bool there = ::lstat(path.c_str(), &info) == 0;
  switch (err) {
    case ENOENT:
      if (!there) return writeError(err, "The folder " + name + " can’t be made: there is no folder " + path.parent_path().string() + ".");
      break;
    case ENOTDIR: return writeError(err, name + " isn’t a folder (a symbolic link isn’t followed).");
    case EPERM: return writeError(err, "The folder " + name + " belongs to another user.");
    // makePrivateFolder() gives EACCES for a folder others may write to, but the system gives it
    // too. The mode bits tell them apart: 0775 has the group write bit and gets the chmod advice,
    // 0700 falls through to the general text.
    case EACCES:
      if (there && S_ISDIR(info.st_mode) && (info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return writeError(err, "The folder " + name + " can be changed by others (chmod 700 " + name + " makes it this user’s alone).");
      break;
  }
  return writeError(err, "The folder " + name + " can’t be made or used: " + Error::posix(err).localizedDescription());
}

}  // namespace

std::shared_ptr<Manager> Manager::forDomain(const Domain& domain) {
  if (!quorvane::platform::isPlainFileName(domain.identifier)) return nullptr;
  return std::make_shared<Manager>(domain.identifier);
}

void Manager::setTemporaryRoot(std::optional<std::filesystem::path> root) {
  std::lock_guard lock(rootMutex);
  rootOverride = std::move(root);
}

std::filesystem::path Manager::temporaryRoot() {
  {
    std::lock_guard lock(rootMutex);
    if (rootOverride) return *rootOverride;
  }
  // An empty or relative value is passed over, so the root doesn't depend on the working
  // directory.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/')
    return std::filesystem::path(runtime) / "quorvane-files";
  std::error_code ec;
  std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
  if (ec) temp = "/tmp";
  // The user id keeps users who share one temporary folder apart: user 1000 gets
  // "/tmp/quorvane-files-1000" below "/tmp".
  return temp / ("quorvane-files-" + std::to_string(getuid()));
}

std::filesystem::path Manager::temporaryDirectory() const {
  std::filesystem::path root = temporaryRoot();
  // The root has to come first: ensurePrivateFolder() makes one level only, and the domain's
  // folder would fail with ENOENT without it.
  ensurePrivateFolder(root);
  std::filesystem::path dir = root / domain_;
  ensurePrivateFolder(dir);
  return dir;
}

void ensurePrivateFolder(const std::filesystem::path& path) {
  if (int error = quorvane::platform::makePrivateFolder(path)) throw folderError(error, path);
}

void writeNewFile(const std::filesystem::path& path, std::string_view bytes) {
  // With O_EXCL an existing name fails here, so the unlinks below can only concern a file this
  // call made.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) throw fileError(errno, path);
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved before close and unlink, which may overwrite errno.
      int err = errno;
      ::close(fd);
      ::unlink(path.c_str());
      throw fileError(err, path);
    }
    done += std::size_t(n);
  }
  // A write error can surface as late as close, so its failure counts and the incomplete file
  // goes.
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(path.c_str());
    throw fileError(err, path);
  }
}

namespace {

// Where the extension's own descriptors are handed over: this process's
// descriptor table, which only an unnamed file is opened through.
constexpr std::string_view ownDescriptors = "/proc/self/fd/";

bool writeAll(int fd, std::string_view bytes, int& error) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return false;
    }
    done += std::size_t(n);
  }
  return true;
}

}  // namespace

HandedOverFile::HandedOverFile(quorvane::platform::Fd fd) : fd_(std::move(fd)) {
  // Descriptor 7 gives "/proc/self/fd/7". Moving the value keeps the number, so the path stays
  // right.
  path_ = std::string(ownDescriptors) + std::to_string(fd_.get());
}

HandedOverFile HandedOverFile::write(const Manager& manager, std::string_view bytes) {
  // On disk where the folder takes it: large contents stay out of memory.
  std::optional<Error> folderFailure;
  try {
    const std::filesystem::path dir = manager.temporaryDirectory();
    quorvane::platform::Fd fd(::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    // Holds the reason of a failed open; writeAll() replaces it when a write fails instead.
    int error = errno;
    if (fd && writeAll(fd.get(), bytes, error)) return HandedOverFile(std::move(fd));
    folderFailure = writeError(error, "A file in " + dir.string() + " can’t be written: " + Error::posix(error).localizedDescription());
  } catch (const Error& e) {
    folderFailure = e;
  }
  // Else in memory, which no folder stands in the way of. Should that fail
  // too, the folder's reason is the one to tell.
  quorvane::platform::Fd fd(::memfd_create("quorvane-contents", MFD_CLOEXEC));
  int ignored = 0;
  if (fd && ::fchmod(fd.get(), 0600) == 0 && writeAll(fd.get(), bytes, ignored)) return HandedOverFile(std::move(fd));
  throw *folderFailure;
}

quorvane::platform::Fd openHandedOver(const std::filesystem::path& file) {
  const std::string& name = file.native();
  // Digits alone may follow the prefix: "/proc/self/fd/7" passes, "/proc/self/fd/7/x" is treated
  // as a named file. O_NOFOLLOW is left out in this branch because the entries there are links
  // themselves.
  if (name.starts_with(ownDescriptors) && name.size() > ownDescriptors.size() &&
      name.find_first_not_of("0123456789", ownDescriptors.size()) == std::string::npos)
    return quorvane::platform::Fd(::open(name.c_str(), O_RDONLY | O_CLOEXEC));
  quorvane::platform::Fd fd(::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  // The unlink may change errno, and the caller is to see the one from open.
  const int error = errno;
  ::unlink(name.c_str());
  errno = error;
  return fd;
}

std::string uuidString() {
  unsigned char b[16];
  std::size_t got = 0;
  while (got < sizeof b) {
    ssize_t n = ::getrandom(b + got, sizeof b - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw Error::posix(errno);
    }
    got += std::size_t(n);
  }
  // Sets the version and variant bits and keeps the rest random: 0xAB becomes 0x4B in byte 6, 0xFF
  // becomes 0xBF in byte 8.
  b[6] = (b[6] & 0x0F) | 0x40;
  b[8] = (b[8] & 0x3F) | 0x80;
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string s;
  s.reserve(36);
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
    s += hex[b[i] >> 4];
    s += hex[b[i] & 0x0F];
  }
  return s;
}

}  // namespace fp
