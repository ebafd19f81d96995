/*
 * Stores local-only files and folders on disk, addressing each by a parent identifier and a name.
 * Operations on an entry check its name with usableName, have subfolder turn the parent into an
 * open directory descriptor, then make one *at() system call relative to it, so no full path is
 * rebuilt after construction. Everything hangs off root_, which the constructor opens and which
 * must be valid before other calls. subfolder reports failure through errno, which its callers
 * return as their own result, except list, which gives an empty vector.
 */
#include "Host/Mount/Overlay.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

namespace quorvane::host::mount {

// root_ is set only when both steps succeed, so a caller must check error before using the object.
// O_NOFOLLOW refuses a folder whose last path component is a symbolic link.
Overlay::Overlay(std::filesystem::path folder, int& error) : folder_(std::move(folder)) {
  error = platform::makePrivateFolder(folder_, true);
  if (error) return;
  int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return;
  }
  root_ = platform::Fd(fd);
}

// Escaping "%" itself keeps the mapping reversible: "a/b" becomes "a%2Fb", while "a%2Fb" becomes
// "a%252Fb". Only a leading dot is escaped, which is enough to keep "." and ".." from coming out;
// ".." becomes "%2E.".
std::string Overlay::subfolderName(std::string_view parent) {
  std::string name;
  for (std::size_t i = 0; i < parent.size(); ++i) {
    char c = parent[i];
    if (c == '%')
      name += "%25";
    else if (c == '/')
      name += "%2F";
    else if (c == '.' && i == 0)
      name += "%2E";
    else if (c == '\0')
      name += "%00";
    else
      name += c;
  }
  // An empty identifier still needs a name. A lone "%" cannot clash, since a real "%" is written
  // "%25".
  return name.empty() ? "%" : name;
}

// Undoes subfolderName in one left-to-right pass, so decoded text is never decoded again:
// "a%252Fb" gives "a%2Fb", not "a/b". A "%" that starts none of the four known sequences is copied
// as it is.
std::string Overlay::parentOf(std::string_view subfolder) {
  if (subfolder == "%") return {};
  std::string parent;
  for (std::size_t i = 0; i < subfolder.size(); ++i) {
    std::string_view rest = subfolder.substr(i);
    if (rest.starts_with("%25")) {
      parent += '%';
    } else if (rest.starts_with("%2F")) {
      parent += '/';
    } else if (rest.starts_with("%2E")) {
      parent += '.';
    } else if (rest.starts_with("%00")) {
      parent += '\0';
    } else {
      parent += subfolder[i];
      continue;
    }
    // Skips the two digits; the loop's own increment passes the "%".
    i += 2;
  }
  return parent;
}

bool Overlay::usableName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.size() <= 255 && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// The prefix alone is not enough: a "/" must follow it, as in "local:workspace%2F1/.git".
// "local:x" counts as a tree identifier and is escaped like one.
bool Overlay::isKeptFolder(std::string_view parent) {
  return parent.starts_with(keptPrefix) && parent.find('/', keptPrefix.size()) != std::string_view::npos;
}

// For a tree folder, "workspace/1" with ".git" gives "local:workspace%2F1/.git". For a kept folder
// the parent is already escaped, so adding "refs" just appends "/refs"; escaping it again would
// break the walk in subfolder.
std::string Overlay::identifierOf(std::string_view parent, std::string_view name) {
  if (isKeptFolder(parent)) return std::string(parent) + "/" + std::string(name);
  return std::string(keptPrefix) + subfolderName(parent) + "/" + std::string(name);
}

// make affects tree folders only; a kept folder must already exist, or the walk fails with the
// errno of openat. fd is assigned only on success.
int Overlay::subfolder(std::string_view parent, bool make, platform::Fd& fd) const {
  if (isKeptFolder(parent)) {
    // Down from the tree folder's subfolder, one plain name at a time and
    // never through a link: an identifier can name nothing outside.
    std::string_view rest = parent.substr(keptPrefix.size());
    platform::Fd at;
    bool first = true;
    while (!rest.empty() || first) {
      std::size_t slash = rest.find('/');
      std::string part(rest.substr(0, slash));
      rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
      if (!usableName(part)) {
        errno = ENOENT;
        return -1;
      }
      // The first part is opened from root_, each later one from the folder just opened. For
      // "local:workspace%2F1/.git/refs" that means "workspace%2F1", then ".git", then "refs".
      int d = ::openat(first ? root_.get() : at.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (d < 0) return -1;
      at = platform::Fd(d);
      first = false;
    }
    fd = std::move(at);
    return 0;
  }
  std::string name = subfolderName(parent);
  // EEXIST is the usual case after the first use. The openat below still refuses an existing entry
  // that is a link or not a directory.
  if (make && ::mkdirat(root_.get(), name.c_str(), 0700) != 0 && errno != EEXIST) return -1;
  int d = ::openat(root_.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (d < 0) return -1;
  fd = platform::Fd(d);
  return 0;
}

// A subfolder that was never made gives the same empty result as one with nothing in it.
std::vector<Overlay::Entry> Overlay::list(std::string_view parent) const {
  std::vector<Entry> entries;
  platform::Fd dir;
  if (subfolder(parent, false, dir) != 0) return entries;
  // fdopendir takes over the descriptor it is given and closedir closes it, so a duplicate is
  // handed over and dir stays usable for fstatat.
  int listing = ::dup(dir.get());
  if (listing < 0) return entries;
  DIR* d = ::fdopendir(listing);
  if (!d) {
    ::close(listing);
    return entries;
  }
  while (dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    Entry entry{std::string(name), {}};
    // An entry removed since readdir returned it fails here and is left out, without ending the
    // listing.
    if (::fstatat(dir.get(), e->d_name, &entry.info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(entry.info.st_mode) && !S_ISDIR(entry.info.st_mode)) continue;
    entries.push_back(std::move(entry));
  }
  ::closedir(d);
  return entries;
}

int Overlay::stat(std::string_view parent, std::string_view name, struct stat& info) const {
  if (!usableName(name)) return ENOENT;
  platform::Fd dir;
  if (subfolder(parent, false, dir) != 0) return errno;
  std::string n(name);
  if (::fstatat(dir.get(), n.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  // Links, sockets and other special files are reported as absent, matching what list leaves out.
  return S_ISREG(info.st_mode) || S_ISDIR(info.st_mode) ? 0 : ENOENT;
}

// Any error counts as not held, not just ENOENT.
bool Overlay::holds(std::string_view parent, std::string_view name) const {
  struct stat info {};
  return stat(parent, name, info) == 0;
}

int Overlay::open(std::string_view parent, std::string_view name, int flags, mode_t mode, platform::Fd& fd) {
  if (!usableName(name)) return EINVAL;
  platform::Fd dir;
  // Only a creating open makes the tree folder's subfolder; opening for reading leaves nothing
  // behind on disk.
  if (subfolder(parent, (flags & O_CREAT) != 0, dir) != 0) return errno;
  std::string n(name);
  // Kept files are this user's alone, whatever mode the writer asked.
  int f = ::openat(dir.get(), n.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode & 0700);
  if (f < 0) return errno;
  fd = platform::Fd(f);
  return 0;
}

int Overlay::unlink(std::string_view parent, std::string_view name) {
  if (!usableName(name)) return ENOENT;
  platform::Fd dir;
  if (subfolder(parent, false, dir) != 0) return errno;
  std::string n(name);
  // Without AT_REMOVEDIR this refuses directories, which go through rmdir.
  if (::unlinkat(dir.get(), n.c_str(), 0) != 0) return errno;
  return 0;
}

int Overlay::mkdir(std::string_view parent, std::string_view name) {
  if (!usableName(name)) return EINVAL;
  platform::Fd dir;
  // The first folder kept under a tree folder also creates that tree folder's subfolder.
  if (subfolder(parent, true, dir) != 0) return errno;
  std::string n(name);
  if (::mkdirat(dir.get(), n.c_str(), 0700) != 0) return errno;
  return 0;
}

int Overlay::rmdir(std::string_view parent, std::string_view name) {
  if (!usableName(name)) return ENOENT;
  platform::Fd dir;
  if (subfolder(parent, false, dir) != 0) return errno;
  std::string n(name);
  if (::unlinkat(dir.get(), n.c_str(), AT_REMOVEDIR) != 0) return errno;
  return 0;
}

int Overlay::rename(std::string_view fromParent, std::string_view fromName, std::string_view toParent, std::string_view toName,
                    unsigned flags) {
  if (!usableName(fromName)) return ENOENT;
  if (!usableName(toName)) return EINVAL;
  platform::Fd from, to;
  if (subfolder(fromParent, false, from) != 0) return errno;
  // The target's subfolder may not exist yet, so it is made; the source must already be there.
  if (subfolder(toParent, true, to) != 0) return errno;
  std::string a(fromName), b(toName);
  if (::renameat2(from.get(), a.c_str(), to.get(), b.c_str(), flags) != 0) return errno;
  return 0;
}

int Overlay::truncate(std::string_view parent, std::string_view name, std::uint64_t size) {
  platform::Fd fd;
  // Without O_CREAT, a missing file gives ENOENT instead of being made, and the mode of 0 goes
  // unused.
  if (int error = open(parent, name, O_WRONLY, 0, fd)) return error;
  if (::ftruncate(fd.get(), off_t(size)) != 0) return errno;
  return 0;
}

int Overlay::chmod(std::string_view parent, std::string_view name, mode_t mode) {
  if (!usableName(name)) return ENOENT;
  platform::Fd dir;
  if (subfolder(parent, false, dir) != 0) return errno;
  std::string n(name);
  // Group and other bits are dropped as in open, so 0644 is stored as 0600.
  if (::fchmodat(dir.get(), n.c_str(), mode & 0700, 0) != 0) return errno;
  return 0;
}

int Overlay::setTimes(std::string_view parent, std::string_view name, const struct timespec times[2]) {
  if (!usableName(name)) return ENOENT;
  platform::Fd dir;
  if (subfolder(parent, false, dir) != 0) return errno;
  std::string n(name);
  // AT_SYMLINK_NOFOLLOW puts the times on the entry itself, never on a link's target.
  if (::utimensat(dir.get(), n.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  return 0;
}

}  // namespace quorvane::host::mount
