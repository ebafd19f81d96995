#include "QuorvaneKit/Credentials/SavedCredentialFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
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

[[noreturn]] void failSaving(int error) {
  throw CredentialError(CredentialError::Reason::unavailable, std::string(notSaved),
                        std::make_exception_ptr(std::system_error(error, std::generic_category())));
}

// The file's own folder must be a directory (not a link) of this user that
// nobody else may change: another user could replace or remove the secret
// there. What is missing of its path is made 0700; an existing folder's mode
// is left as it is.
void prepareFolder(const std::filesystem::path& dir) {
  mode_t mode = 0;
  if (int error = platform::makeOwnFolder(dir.empty() ? std::filesystem::path(".") : dir, mode)) failSaving(error);
  if ((mode & (S_IWGRP | S_IWOTH)) != 0)
    throw CredentialError(CredentialError::Reason::unavailable, std::string(openFolder),
                          std::make_exception_ptr(std::system_error(EACCES, std::generic_category())));
}

}  // namespace

void writeSecretFile(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::path dir = path.parent_path();
  prepareFolder(dir);
  std::string temp = (dir / ("." + path.filename().string() + ".XXXXXX")).string();
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  // mkostemp makes the file 0600 whatever the umask.
  Fd fd(::mkostemp(name.data(), O_CLOEXEC));
  if (fd.get() < 0) failSaving(errno);
  auto abandon = [&](int error) {
    ::unlink(name.data());
    failSaving(error);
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

std::string readSecretFile(const std::filesystem::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) {
    int error = errno;
    // A symbolic link in place of the file is refused, not followed.
    if (error == ELOOP) throw CredentialError(CredentialError::Reason::invalid, std::string(notPrivate));
    throw CredentialError(CredentialError::Reason::unavailable, std::string(notRead),
                          std::make_exception_ptr(std::system_error(error, std::generic_category())));
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0)
    throw CredentialError(CredentialError::Reason::unavailable, std::string(notRead),
                          std::make_exception_ptr(std::system_error(errno, std::generic_category())));
  if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0)
    throw CredentialError(CredentialError::Reason::invalid, std::string(notPrivate));
  if (static_cast<std::uintmax_t>(info.st_size) > maxFileSize)
    throw CredentialError(CredentialError::Reason::invalid, std::string(notRead));
  std::string out;
  char buffer[8192];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      throw CredentialError(CredentialError::Reason::unavailable, std::string(notRead),
                            std::make_exception_ptr(std::system_error(errno, std::generic_category())));
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
    if (out.size() > maxFileSize) throw CredentialError(CredentialError::Reason::invalid, std::string(notRead));
  }
  return out;
}

void saveCredential(const SavedCredential& credential, const std::filesystem::path& path) {
  writeSecretFile(path, toJSON(credential));
}

SavedCredential loadSavedCredential(const std::filesystem::path& path) { return fromJSON<SavedCredential>(readSecretFile(path)); }

}  // namespace quorvane
