#include "Host/ContentsFile.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>

#include "Platform/FileProvider/Error.hpp"
#include "Platform/FileProvider/Manager.hpp"

namespace quorvane::host {

namespace {

// The live contents files, for the signal handler: fixed buffers, so that
// it never reads memory that is being freed.
enum SlotState : int { freeSlot, claimedSlot, liveSlot };
struct Slot {
  std::atomic<int> state{freeSlot};
  char path[4096] = {};
};
std::array<Slot, 16> slots;

extern "C" void removeContentsAndEnd(int signo) {
  removeLiveContentsFiles();
  ::signal(signo, SIG_DFL);
  ::raise(signo);
}

int claimSlot(const std::string& path) {
  if (path.size() >= sizeof(Slot::path)) return -1;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    int expected = freeSlot;
    if (!slots[i].state.compare_exchange_strong(expected, claimedSlot)) continue;
    std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
    slots[i].state.store(liveSlot, std::memory_order_release);
    return int(i);
  }
  return -1;
}

void releaseSlot(int i) {
  if (i < 0) return;
  slots[std::size_t(i)].state.store(claimedSlot, std::memory_order_release);
  slots[std::size_t(i)].state.store(freeSlot, std::memory_order_release);
}

std::filesystem::path hostFolder() { return fp::Manager::temporaryRoot() / "host"; }

// Names the file beneath "The file couldn’t be saved.".
fp::Error writeFailure(int error, const std::filesystem::path& file) {
  fp::Error why = fp::Error::posix(error);
  why.withMessage("The file " + file.string() + " can\u2019t be written: " + why.localizedDescription());
  return fp::Error::cocoa(fp::CocoaErrorCode::fileWriteUnknown).withUnderlying(std::make_exception_ptr(std::move(why)));
}

fp::Error readFailure(int error, const std::filesystem::path& file) {
  fp::Error why = fp::Error::posix(error);
  why.withMessage("The file " + file.string() + " can\u2019t be read: " + why.localizedDescription());
  return fp::Error::cocoa(fp::CocoaErrorCode::fileReadUnknown).withUnderlying(std::make_exception_ptr(std::move(why)));
}

// The process that made a contents file: its name begins "<pid>-".
std::optional<pid_t> makerOf(std::string_view name) {
  std::size_t dash = name.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash > 9) return std::nullopt;
  pid_t pid = 0;
  for (char c : name.substr(0, dash)) {
    if (c < '0' || c > '9') return std::nullopt;
    pid = pid * 10 + (c - '0');
  }
  return pid > 0 ? std::optional<pid_t>(pid) : std::nullopt;
}

}  // namespace

ContentsFile::ContentsFile(Form form) : form_(form) {
  std::filesystem::path folder = hostFolder();
  fp::ensurePrivateFolder(fp::Manager::temporaryRoot());
  fp::ensurePrivateFolder(folder);
  name_ = folder / (std::to_string(::getpid()) + "-" + fp::uuidString());
  // Listed for the signal handler before it exists, so that no moment
  // leaves it behind. An unlinked one is gone before a signal could matter
  // (and a process killed in between leaves a name the sweep knows).
  if (form_ == Form::named) slot_ = claimSlot(name_.string());
  fd_ = ::open(name_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd_ < 0) {
    int error = errno;
    releaseSlot(slot_);
    throw writeFailure(error, name_);
  }
  if (form_ == Form::named) {
    path_ = name_;
    return;
  }
  if (::unlink(name_.c_str()) != 0) {
    int error = errno;
    ::close(fd_);
    throw writeFailure(error, name_);
  }
  // The extension opens what it is handed by path: this one's path is its
  // descriptor, which opens the file afresh from its start.
  path_ = "/proc/self/fd/" + std::to_string(fd_);
}

ContentsFile::~ContentsFile() {
  if (fd_ >= 0) ::close(fd_);
  if (form_ == Form::named) ::unlink(name_.c_str());
  releaseSlot(slot_);
}

void ContentsFile::append(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw writeFailure(errno, name_);
    bytes.remove_prefix(std::size_t(n));
  }
}

void ContentsFile::writeAt(std::uint64_t offset, std::string_view bytes) {
  while (!bytes.empty()) {
    if (offset > std::uint64_t(std::numeric_limits<off_t>::max())) throw writeFailure(EFBIG, name_);
    ssize_t n = ::pwrite(fd_, bytes.data(), bytes.size(), off_t(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw writeFailure(errno, name_);
    bytes.remove_prefix(std::size_t(n));
    offset += std::uint64_t(n);
  }
}

void ContentsFile::truncate(std::uint64_t size) {
  if (size > std::uint64_t(std::numeric_limits<off_t>::max())) throw writeFailure(EFBIG, name_);
  int result;
  do result = ::ftruncate(fd_, off_t(size));
  while (result != 0 && errno == EINTR);
  if (result != 0) throw writeFailure(errno, name_);
}

std::size_t ContentsFile::readAt(std::uint64_t offset, std::span<char> buffer) const {
  std::size_t got = 0;
  while (got < buffer.size()) {
    if (offset > std::uint64_t(std::numeric_limits<off_t>::max())) break;
    ssize_t n = ::pread(fd_, buffer.data() + got, buffer.size() - got, off_t(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw readFailure(errno, name_);
    if (n == 0) break;
    got += std::size_t(n);
    offset += std::uint64_t(n);
  }
  return got;
}

std::uint64_t ContentsFile::size() const {
  struct stat info {};
  if (::fstat(fd_, &info) != 0) throw readFailure(errno, name_);
  return std::uint64_t(info.st_size);
}

void ContentsFile::finish() {
  // An unlinked file is its descriptor: it stays open until destroyed.
  if (fd_ < 0 || form_ == Form::unlinked) return;
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) throw writeFailure(errno, name_);
}

void removeLiveContentsFiles() noexcept {
  // Called from signal handlers, which must leave errno as they found it
  // (a file removed already is no failure here).
  const int saved = errno;
  for (auto& s : slots)
    if (s.state.load(std::memory_order_acquire) == liveSlot) ::unlink(s.path);
  errno = saved;
}

void sweepContentsFiles() {
  std::filesystem::path folder = hostFolder();
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  const uid_t me = ::geteuid();
  const pid_t self = ::getpid();
  while (dirent* entry = ::readdir(dir)) {
    auto maker = makerOf(entry->d_name);
    if (!maker || *maker == self) continue;
    struct stat info {};
    if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(info.st_mode) || info.st_uid != me) continue;
    // A process that still runs may still be handing its file over.
    if (::kill(*maker, 0) == 0 || errno != ESRCH) continue;
    ::unlinkat(::dirfd(dir), entry->d_name, 0);
  }
  ::closedir(dir);
}

void removeContentsOnSignals() {
  struct sigaction action {};
  action.sa_handler = removeContentsAndEnd;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  for (int signo : {SIGINT, SIGTERM}) {
    // One the process was started to ignore (a script's background job)
    // ends nothing, so it leaves nothing to remove.
    struct sigaction now {};
    ::sigaction(signo, nullptr, &now);
    if (!(now.sa_flags & SA_SIGINFO) && now.sa_handler == SIG_IGN) continue;
    ::sigaction(signo, &action, nullptr);
  }
}

}  // namespace quorvane::host
