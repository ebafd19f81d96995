/*
 * Turns file errors into plain false answers through the non-throwing calls, and reads the user's
 * home directory from the password database with the reentrant lookup.
 */
#include "Quorvane_Helper/Linux/PosixSystem.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace quorvane::helper {

bool PosixFiles::exists(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool PosixFiles::remove(const std::filesystem::path& path) {
  std::error_code ec;
  // A path that does not exist also gives false, although no error is set.
  return std::filesystem::remove(path, ec) && !ec;
}

std::optional<std::filesystem::path> homeDirectoryOfRealUser() {
  long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::size_t size = hint > 0 ? static_cast<std::size_t>(hint) : 1024;
  constexpr std::size_t limit = 1 << 20;
  // ERANGE means the entry did not fit, so the buffer doubles, say from 1024 to 2048, up to 1 MiB.
  while (size <= limit) {
    std::vector<char> buffer(size);
    passwd entry{};
    passwd* result = nullptr;
    const int rc = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result);
    if (rc == ERANGE) {
      size *= 2;
      continue;
    }
    if (rc != 0 || result == nullptr || result->pw_dir == nullptr) return std::nullopt;
    // Copied here because pw_dir points into the buffer, which ends with this iteration.
    std::filesystem::path home(result->pw_dir);
    // A relative home would put the markers under whatever the working directory is.
    if (!home.is_absolute()) return std::nullopt;
    return home;
  }
  return std::nullopt;
}

}  // namespace quorvane::helper
