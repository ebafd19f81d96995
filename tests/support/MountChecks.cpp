/*
 * Supports tests that mount a FUSE file system: it probes for what a mount needs, looks in the
 * mount table, and runs child programs with their output sent to a file. A Program starts its
 * child on construction. Its pid and stored exit status are shared by the polling, signalling and
 * destruction code, which all depend on the child being reaped just once.
 */
#include "support/MountChecks.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>
#include <utility>

#include "support/Eventually.hpp"

extern char** environ;

namespace quorvane::testing {

std::optional<std::string> fuseUnavailable() {
  // Opening the device also catches a lack of permission, which a test for existence would miss.
  int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (fd < 0) return std::string("/dev/fuse can't be opened: ") + std::strerror(errno);
  ::close(fd);
  if (::access("/usr/bin/fusermount3", X_OK) != 0 && ::access("/bin/fusermount3", X_OK) != 0) return "fusermount3 is missing";
  return std::nullopt;
}

bool fuseRequired() {
  const char* v = std::getenv("QUORVANE_REQUIRE_FUSE");
  return v && std::string_view(v) == "1";
}

bool isMounted(const std::filesystem::path& folder) {
  std::ifstream info("/proc/self/mountinfo");
  std::string line;
  while (std::getline(info, line)) {
    std::istringstream fields(line);
    std::string id, parent, device, root, point;
    fields >> id >> parent >> device >> root >> point;
    // The fifth field is the mount point, compared as text, so `folder` must be absolute and
    // without a trailing slash.
    if (point == folder.string()) return true;
  }
  return false;
}

std::string readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::filesystem::path madeFolder(const std::filesystem::path& folder) {
  // The mode is set afterwards because creation is subject to the umask; parents made on the way
  // keep their default mode.
  std::filesystem::create_directories(folder);
  ::chmod(folder.c_str(), 0700);
  return folder;
}

int exitStatusOf(int waitStatus) {
  if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
  // Follows the shell's convention: a child killed by SIGKILL (9) gives 137.
  if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
  return -1;
}

Program::Program(std::vector<std::string> argv, std::filesystem::path output, const std::vector<std::string>& extraEnv)
    : output_(std::move(output)) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  // Must come after the open on 1, so that errors join the output in the same file.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<std::string> env{"LC_ALL=C"};
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  // These point into the strings of `argv` and `env`, so both must be complete before any pointer
  // is taken.
  std::vector<char*> args, envp;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
}

// The source's pid becomes -1, so its destructor can't kill the child that moved.
Program::Program(Program&& o) noexcept : output_(std::move(o.output_)), pid_(std::exchange(o.pid_, -1)), status_(o.status_) {}

Program::~Program() {
  if (pid_ > 0 && !ended()) {
    ::kill(pid_, SIGKILL);
    int raw = 0;
    ::waitpid(pid_, &raw, 0);
  }
}

bool Program::ended() {
  if (pid_ <= 0 || status_) return true;
  int raw = 0;
  // WNOHANG gives 0 while the child runs. Once reaped, it can't be waited for again, so the status
  // is kept.
  if (::waitpid(pid_, &raw, WNOHANG) == pid_) status_ = exitStatusOf(raw);
  return status_.has_value();
}

bool Program::endsWithin(std::chrono::milliseconds limit) { return eventually([&] { return ended(); }, limit); }

void Program::signal(int s) const {
  // A reaped pid may be reused by another process, hence the check on the status.
  if (pid_ > 0 && !status_) ::kill(pid_, s);
}

}  // namespace quorvane::testing
