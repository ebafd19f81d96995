/*
 * Writes each copy given to keep into a folder tree made for one stop. The first keep has
 * openFolder make the stamped folder, and dir_ then serves the later ones. From there keep walks
 * down one name at a time by descriptor, makes a file under a free name, copies, syncs and closes
 * it, and removes it again if one of those steps fails.
 */
#include "Host/Mount/Unsent.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>
#include <vector>

namespace quorvane::host::mount {

namespace {

// "Work//../Plan.md" gives "Work" and "Plan.md": a ".." is dropped, not followed upward. A name
// with a NUL is left out, since c_str() would cut it there.
std::vector<std::string> plainNames(std::string_view path) {
  std::vector<std::string> names;
  while (!path.empty()) {
    std::size_t slash = path.find('/');
    std::string_view name = path.substr(0, slash);
    if (!name.empty() && name != "." && name != ".." && name.size() <= 255 && name.find('\0') == std::string_view::npos)
      names.emplace_back(name);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return names;
}

// "Plan.md" as the n-th copy of its name: "Plan (2).md".
std::string nth(const std::string& name, int n) {
  if (n == 1) return name;
  std::size_t dot = name.rfind('.');
  // A leading dot starts no extension: ".profile" becomes ".profile (2)", while "a.tar.gz" becomes
  // "a.tar (2).gz".
  if (dot == 0 || dot == std::string::npos) dot = name.size();
  return name.substr(0, dot) + " (" + std::to_string(n) + ")" + name.substr(dot);
}

int copyAll(int from, int to) {
  char buffer[1 << 16];
  off_t at = 0;
  for (;;) {
    ssize_t n = ::pread(from, buffer, sizeof buffer, at);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return 0;
    for (ssize_t done = 0; done < n;) {
      ssize_t m = ::write(to, buffer + done, std::size_t(n - done));
      if (m < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      done += m;
    }
    at += n;
  }
}

}  // namespace

UnsentFolder::UnsentFolder(std::filesystem::path kept, std::chrono::system_clock::time_point stopped)
    : kept_(std::move(kept)), stopped_(stopped) {}

int UnsentFolder::openFolder() {
  // The first error is kept as well: each later keep gets it again without another try.
  if (dir_ || error_) return error_;
  const std::filesystem::path all = kept_ / folderName;
  if ((error_ = platform::makePrivateFolder(all, true))) return error_;
  platform::Fd parent(::open(all.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!parent) return error_ = errno;
  std::time_t t = std::chrono::system_clock::to_time_t(stopped_);
  std::tm utc{};
  ::gmtime_r(&t, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H%M%SZ", &utc);
  // Two stops in one second each have their own folder.
  for (int n = 1; n <= 100; ++n) {
    std::string name = n == 1 ? std::string(stamp) : std::string(stamp) + "-" + std::to_string(n);
    // mkdirat both tests and claims the name, so two processes can't take one folder.
    if (::mkdirat(parent.get(), name.c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;
      return error_ = errno;
    }
    dir_ = platform::Fd(::openat(parent.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir_) return error_ = errno;
    folder_ = all / name;
    ::fsync(parent.get());
    return 0;
  }
  return error_ = EEXIST;
}

UnsentFolder::Kept UnsentFolder::keep(std::string_view path, int from) {
  if (int error = openFolder()) return {error, kept_ / folderName};
  std::vector<std::string> names = plainNames(path);
  if (names.empty()) names.push_back("unnamed");
  std::filesystem::path where = folder_;
  // A duplicate, because the walk replaces `at` at each level while dir_ must stay open for the
  // next keep.
  platform::Fd at(::dup(dir_.get()));
  if (!at) return {errno, where};
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    // EEXIST is fine, as an earlier copy may have made the folder; the openat after it refuses a
    // link or a file of that name.
    if (::mkdirat(at.get(), names[i].c_str(), 0700) != 0 && errno != EEXIST) return {errno, where};
    platform::Fd inner(::openat(at.get(), names[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!inner) return {errno, where};
    at = std::move(inner);
    where /= names[i];
  }
  platform::Fd file;
  std::string name;
  for (int n = 1; n <= 100 && !file; ++n) {
    name = nth(names.back(), n);
    file = platform::Fd(::openat(at.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file && errno != EEXIST) return {errno, where};
  }
  if (!file) return {EEXIST, where};
  where /= name;
  int error = copyAll(from, file.get());
  if (!error && ::fsync(file.get()) != 0) error = errno;
  // Some file systems report a failed write only at close, so its result decides too.
  if (!error && ::close(file.release()) != 0) error = errno;
  if (error) {
    // A cut copy would pass for the text: none rather than that.
    ::unlinkat(at.get(), name.c_str(), 0);
    return {error, where};
  }
  ::fsync(at.get());
  return {0, where};
}

}  // namespace quorvane::host::mount
