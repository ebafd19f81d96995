#include "Quorvane_Helper/Linux/PosixLauncher.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

// glibc 2.36 declares these without C++ linkage guards.
extern "C" {
#include <sys/pidfd.h>
}

extern char** environ;

namespace quorvane::helper {
namespace {

// Owns the posix_spawn attribute objects for one launch.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  bool ok = false;

  SpawnSetup() {
    if (posix_spawn_file_actions_init(&actions) != 0) return;
    if (posix_spawnattr_init(&attributes) != 0) {
      posix_spawn_file_actions_destroy(&actions);
      return;
    }
    ok = true;
  }
  ~SpawnSetup() {
    if (!ok) return;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  bool prepare() {
    if (!ok) return false;
    // Only the null device on the standard streams; nothing else of the keeper's.
    if (posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) != 0) return false;
    if (posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0) != 0) return false;
    if (posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0) != 0) return false;
    if (posix_spawn_file_actions_addclosefrom_np(&actions, 3) != 0) return false;
    // The keeper blocks SIGTERM for its signalfd; an agent inheriting that mask
    // could never be stopped. Start it with an empty mask and default dispositions.
    sigset_t empty;
    sigset_t all;
    sigemptyset(&empty);
    sigfillset(&all);
    if (posix_spawnattr_setsigmask(&attributes, &empty) != 0) return false;
    if (posix_spawnattr_setsigdefault(&attributes, &all) != 0) return false;
    return posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
  }
};

}  // namespace

bool endCountsAsFailure(int siCode, int siStatus) {
  return !(siCode == CLD_EXITED && siStatus == 0);
}

PosixLauncher::PosixLauncher(EventLoop& loop) : loop_(loop) {}

PosixLauncher::~PosixLauncher() {
  for (auto& [agent, child] : children_) {
    loop_.unwatch(child.pidfd);
    ::close(child.pidfd);
  }
}

std::optional<AgentID> PosixLauncher::launch(const std::filesystem::path& executable,
                                             const std::vector<std::string>& arguments) {
  SpawnSetup setup;
  if (!setup.prepare()) return std::nullopt;

  std::vector<std::string> strings;
  strings.reserve(arguments.size() + 1);
  strings.push_back(executable.string());
  strings.insert(strings.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  // Not posix_spawnp: the executable is a path, never looked up in PATH. An exec
  // failure comes back here as an error, with the child already reaped.
  if (posix_spawn(&pid, strings.front().c_str(), &setup.actions, &setup.attributes, argv.data(), environ) != 0)
    return std::nullopt;

  const int pidfd = ::pidfd_open(pid, 0);
  if (pidfd < 0) {
    // An agent we cannot follow could never be stopped safely; take it back and
    // treat this as a failed launch.
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return std::nullopt;
  }
  const AgentID agent = nextID_++;
  children_.emplace(agent, Child{pid, pidfd});
  loop_.watchReadable(pidfd, [this, agent] { reapIfEnded(agent); });
  return agent;
}

bool PosixLauncher::reapIfEnded(AgentID agent) {
  auto it = children_.find(agent);
  if (it == children_.end()) return true;

  siginfo_t info{};
  bool failed = true;
  int rc;
  do {
    rc = ::waitid(P_PIDFD, static_cast<id_t>(it->second.pidfd), &info, WEXITED | WNOHANG);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) {
    if (info.si_pid == 0) return false;  // still running
    failed = endCountsAsFailure(info.si_code, info.si_status);
  }
  // rc != 0 (ECHILD: someone else reaped it): gone, with no status to read; counted as a failure.

  loop_.unwatch(it->second.pidfd);
  ::close(it->second.pidfd);
  children_.erase(it);
  loop_.post([this, agent, failed] {
    if (endHandler_) endHandler_(agent, failed);
  });
  return true;
}

bool PosixLauncher::isRunning(AgentID agent) { return !reapIfEnded(agent); }

void PosixLauncher::terminate(AgentID agent) {
  auto it = children_.find(agent);
  if (it == children_.end()) return;
  ::pidfd_send_signal(it->second.pidfd, SIGTERM, nullptr, 0);
}

void PosixLauncher::waitForEnd(AgentID agent, Duration upTo) {
  auto it = children_.find(agent);
  if (it == children_.end()) return;
  pollfd fd{it->second.pidfd, POLLIN, 0};
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(upTo).count();
  if (ns <= 0) return;
  const timespec timeout{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
  ::ppoll(&fd, 1, &timeout, nullptr);
}

std::optional<pid_t> PosixLauncher::pidOf(AgentID agent) const {
  auto it = children_.find(agent);
  if (it == children_.end()) return std::nullopt;
  return it->second.pid;
}

}  // namespace quorvane::helper
