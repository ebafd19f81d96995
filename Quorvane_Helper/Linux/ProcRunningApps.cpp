/*
 * Finds out whether a given executable is running by comparing its resolved path with the /proc
 * exe link of each numeric entry. The last matching pid is remembered between calls, so the full
 * scan of /proc runs only when that process no longer matches.
 */
#include "Quorvane_Helper/Linux/ProcRunningApps.hpp"

#include <dirent.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <memory>

namespace quorvane::helper {

std::optional<std::string> readExecutableLink(const std::string& link) {
  std::array<char, 4096> buffer{};
  // Other users' processes fail with EACCES: only the user's own instances count.
  const ssize_t n = ::readlink(link.c_str(), buffer.data(), buffer.size());
  // readlink cuts a long target silently, so a result that fills all 4096 bytes may be incomplete
  // and is refused.
  if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) return std::nullopt;
  std::string target(buffer.data(), static_cast<std::size_t>(n));
  constexpr std::string_view deleted = " (deleted)";
  // "/opt/a (deleted)" becomes "/opt/a", which lets it still equal the stored path.
  if (target.size() > deleted.size() && target.ends_with(deleted)) target.resize(target.size() - deleted.size());
  return target;
}

std::optional<std::string> executableOfProcess(pid_t pid) {
  return readExecutableLink("/proc/" + std::to_string(pid) + "/exe");
}

ProcRunningApps::ProcRunningApps(std::optional<std::string> bundleIdentifier,
                                 std::optional<std::filesystem::path> executable, pid_t excludedPid)
    : bundleIdentifier_(std::move(bundleIdentifier)), excludedPid_(excludedPid) {
  if (executable) {
    std::error_code ec;
    // The kernel reports resolved paths; compare like with like.
    auto canonical = std::filesystem::weakly_canonical(*executable, ec);
    executable_ = (ec ? executable->lexically_normal() : canonical).string();
  }
}

bool ProcRunningApps::runsExecutable(pid_t pid) const {
  // Zero stands for no remembered match. The caller has already checked that executable_ is set,
  // which the dereference below relies on.
  if (pid <= 0 || pid == excludedPid_) return false;
  auto target = executableOfProcess(pid);
  return target && *target == *executable_;
}

bool ProcRunningApps::anyRunning(std::string_view bundleIdentifier) {
  if (!bundleIdentifier_ || !executable_ || bundleIdentifier != *bundleIdentifier_) return false;
  // Usually the same instance as a second ago: check it before scanning.
  if (runsExecutable(lastMatch_)) return true;
  lastMatch_ = 0;

  std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), &::closedir);
  if (!proc) return false;
  while (const dirent* entry = ::readdir(proc.get())) {
    const std::string_view name = entry->d_name;
    // Nine digits at most, so 999999999 is the largest value and the conversion to pid_t cannot
    // overflow.
    if (name.empty() || name.size() > 9) continue;
    bool digits = true;
    for (char c : name) digits = digits && std::isdigit(static_cast<unsigned char>(c));
    if (!digits) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(std::string(name)));
    // A process that ended since the listing has no readable link and simply does not match.
    if (runsExecutable(pid)) {
      lastMatch_ = pid;
      return true;
    }
  }
  return false;
}

}  // namespace quorvane::helper
