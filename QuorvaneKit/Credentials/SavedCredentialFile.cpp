#include "QuorvaneKit/Credentials/SavedCredentialFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>
#include <vector>

#include "Platform/PrivateFolder.hpp"
#include "QuorvaneKit/Credentials/SavedCredential.hpp"
#include "QuorvaneKit/Errors/Errors.hpp"
#include "QuorvaneKit/Wire/Coding.hpp"

namespace quorvane {

namespace {

using platform::Fd;

constexpr std::string_view notSaved = "The credential couldn’t be saved.";
constexpr std::string_view notRead = "The credential couldn’t be read.";
constexpr std::string_view openFolder = "The credential couldn’t be saved: others can change the folder it would be saved in.";
constexpr std::string_view notPrivate = "The credential file can be read or changed by others, so it isn’t used.";
// Far more than any credential; a larger file is not one.
constexpr std::size_t maxFileSize = 1 << 20;

// Names what could not be made or written.
[[noreturn]] void failSaving(int error, const std::filesystem::path& what) {
  throw CredentialError(CredentialError::Reason::unavailable, std::string(notSaved),
                        std::make_exception_ptr(std::system_error(error, std::generic_category(), what.string())));
}

// The file's own folder must be a directory (not a link) of this user that
// nobody else may change: another user could replace or remove the secret
// there. What is missing of its path is made 0700; an existing folder's mode
// is left as it is.
void prepareFolder(const std::filesystem::path& dir) {
  mode_t mode = 0;
  std::filesystem::path folder = dir.empty() ? std::filesystem::path(".") : dir;
  if (int error = platform::makeOwnFolder(folder, mode)) failSaving(error, folder);
  if ((mode & (S_IWGRP | S_IWOTH)) != 0)
    throw CredentialError(CredentialError::Reason::unavailable, std::string(openFolder),
                          std::make_exception_ptr(std::system_error(
                              EACCES, std::generic_category(),
                              folder.string() + " can be changed by others; chmod 700 " + folder.string() + " makes it this user’s alone")));
}

}  // namespace

void writeSecretFile(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::path dir = path.parent_path();
  prepareFolder(dir);
  // ".name.XXXXXX", appended piece by piece: g++ 12 misreads a string
  // inserted before another (`"." + name`) as a copy that may overlap.
  std::string hidden = ".";
  hidden += path.filename().string();
  hidden += ".XXXXXX";
  std::string temp = (dir / hidden).string();
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  // mkostemp makes the file 0600 whatever the umask.
  Fd fd(::mkostemp(name.data(), O_CLOEXEC));
  if (fd.get() < 0) failSaving(errno, dir);
  auto abandon = [&](int error) {
    ::unlink(name.data());
    failSaving(error, path);
  };
  if (::fchmod(fd.get(), 0600) != 0) abandon(errno);
  std::string_view rest = bytes;
  while (!rest.empty()) {
    ssize_t n = ::write(fd.get(), rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) abandon(errno);
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::fsync(fd.get()) != 0) abandon(errno);
  if (::close(fd.release()) != 0) abandon(errno);
  if (::rename(name.data(), path.c_str()) != 0) abandon(errno);
}

namespace {

constexpr std::string_view openFolderRead = "The credential file’s folder can be changed by others, so the credential isn’t used.";

// Why a file or folder is not read, naming it: the underlying error of the
// CredentialError, with the system's code.
std::exception_ptr because(int error, const std::filesystem::path& what, const std::string& problem) {
  return std::make_exception_ptr(std::system_error(error, std::generic_category(), what.string() + problem));
}

[[noreturn]] void cannotRead(int error, const std::filesystem::path& what) {
  throw CredentialError(CredentialError::Reason::unavailable, std::string(notRead), because(error, what, ""));
}

// The folders from `from` down to the file's own: "from" first, then each
// name below it. Without `from`, or for a `from` that does not hold the
// file, the file's own folder alone.
std::pair<std::filesystem::path, std::vector<std::filesystem::path>> foldersOf(const std::filesystem::path& file,
                                                                             const std::filesystem::path& from) {
  std::filesystem::path own = file.parent_path();
  if (own.empty()) own = ".";
  if (from.empty()) return {own, {}};
  std::filesystem::path below = own.lexically_normal().lexically_relative(from.lexically_normal());
  if (below.empty() || *below.begin() == "..") return {own, {}};
  std::vector<std::filesystem::path> names;
  for (const auto& name : below)
    if (name != "." && !name.empty()) names.push_back(name);
  return {from, names};
}

// Opens a folder on the way to the file and holds it to the writer's rule:
// a folder (a link below the first one is not followed) of this user that
// neither group nor others may write to, since whoever may could remove the
// file or put another in its place.
Fd openCheckedFolder(int at, const std::filesystem::path& name, bool follow, const std::filesystem::path& shown) {
  int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW);
  Fd fd(::openat(at, name.c_str(), flags));
  if (!fd) {
    int error = errno;
    if (error == ELOOP || error == ENOTDIR)
      throw CredentialError(CredentialError::Reason::invalid, std::string(notPrivate),
                            because(ENOTDIR, shown, " isn’t a folder (a symbolic link isn’t followed)"));
    cannotRead(error, shown);
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) cannotRead(errno, shown);
  if (info.st_uid != ::geteuid())
    throw CredentialError(CredentialError::Reason::invalid, std::string(openFolderRead),
                          because(EPERM, shown, " belongs to another user"));
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    throw CredentialError(CredentialError::Reason::invalid, std::string(openFolderRead),
                          because(EACCES, shown, " can be changed by others; chmod 700 " + shown.string() + " makes it this user’s alone"));
  return fd;
}

}  // namespace

std::string readSecretFile(const std::filesystem::path& path, const std::filesystem::path& from) {
  // Each folder is opened from the one above it, so that what was checked
  // is what the file is read from.
  auto [top, names] = foldersOf(path, from);
  std::filesystem::path shown = top;
  Fd dir = openCheckedFolder(AT_FDCWD, top, true, shown);
  for (const auto& name : names) {
    shown /= name;
    dir = openCheckedFolder(dir.get(), name, false, shown);
  }
  Fd fd(::openat(dir.get(), path.filename().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) {
    int error = errno;
    // A symbolic link in place of the file is refused, not followed.
    if (error == ELOOP)
      throw CredentialError(CredentialError::Reason::invalid, std::string(notPrivate),
                            because(error, path, " is a symbolic link, which isn’t followed"));
    cannotRead(error, path);
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) cannotRead(errno, path);
  if (!S_ISREG(info.st_mode))
    throw CredentialError(CredentialError::Reason::invalid, std::string(notPrivate), because(EINVAL, path, " isn’t a regular file"));
  if (info.st_uid != ::geteuid())
    throw CredentialError(CredentialError::Reason::invalid, std::string(notPrivate), because(EPERM, path, " belongs to another user"));
  if ((info.st_mode & 077) != 0)
    throw CredentialError(CredentialError::Reason::invalid, std::string(notPrivate),
                          because(EACCES, path, " can be read or changed by others; chmod 600 " + path.string() + " makes it this user’s alone"));
  if (static_cast<std::uintmax_t>(info.st_size) > maxFileSize)
    throw CredentialError(CredentialError::Reason::invalid, std::string(notRead), because(EFBIG, path, " is too large to be a credential"));
  std::string out;
  char buffer[8192];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) cannotRead(errno, path);
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
    if (out.size() > maxFileSize)
      throw CredentialError(CredentialError::Reason::invalid, std::string(notRead), because(EFBIG, path, " is too large to be a credential"));
  }
  return out;
}

void saveCredential(const SavedCredential& credential, const std::filesystem::path& path) {
  writeSecretFile(path, toJSON(credential));
}

SavedCredential loadSavedCredential(const std::filesystem::path& path) { return fromJSON<SavedCredential>(readSecretFile(path)); }

}  // namespace quorvane
