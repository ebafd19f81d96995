/*
 * Starts child processes for tests and reads the state of processes from /proc. A child is held by
 * its pid and a pidfd: signals and the timed wait go through the pidfd, while waitpid on the pid
 * reaps it. The stored wait status marks a child as reaped, which both later waits and the
 * destructor check first. The /proc lookups share one stat parser, and small file helpers prepare
 * what the tests run.
 */
#include "TestProcesses.hpp"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

extern "C" {
#include <sys/pidfd.h>
}

namespace quorvane::helper::testing {

TestProcess::TestProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
  // The spawn call wants mutable char pointers, so they point into these copies, which must not
  // change until it returns. argv needs at least one element, a path, since PATH is not searched.
  std::vector<std::string> args = argv;
  std::vector<std::string> env = environment;
  std::vector<char*> argp;
  std::vector<char*> envp;
  for (auto& a : args) argp.push_back(a.data());
  for (auto& e : env) envp.push_back(e.data());
  argp.push_back(nullptr);
  envp.push_back(nullptr);
  if (posix_spawn(&pid_, args.front().c_str(), nullptr, nullptr, argp.data(), envp.data()) != 0)
    throw std::runtime_error("cannot start " + args.front());
  pidfd_ = ::pidfd_open(pid_, 0);
  // A throwing constructor never runs the destructor, so the child is killed and reaped here.
  if (pidfd_ < 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    throw std::runtime_error("pidfd_open failed");
  }
}

TestProcess::~TestProcess() {
  if (!status_) {
    ::pidfd_send_signal(pidfd_, SIGKILL, nullptr, 0);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  ::close(pidfd_);
}

void TestProcess::signal(int signo) const { ::pidfd_send_signal(pidfd_, signo, nullptr, 0); }

std::optional<int> TestProcess::waitForExit(std::chrono::milliseconds timeout) {
  // A child can be reaped only once, so later calls get the stored status.
  if (status_) return status_;
  pollfd fd{pidfd_, POLLIN, 0};
  // A pidfd turns readable when its process ends, so the waitpid below does not block.
  if (::poll(&fd, 1, static_cast<int>(timeout.count())) <= 0) return std::nullopt;
  int status = 0;
  if (::waitpid(pid_, &status, 0) != pid_) return std::nullopt;
  status_ = status;
  return status_;
}

// Signal 0 only checks; EPERM means the process exists but may not be signalled.
bool processExists(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

namespace {

struct StatLine {
  char state;
  pid_t parent;
};

std::optional<StatLine> readStat(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  // The command name is in parentheses and may itself contain them.
  const auto close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  // For "17 (a) b) Z 5" this leaves " Z 5": state 'Z', parent 5.
  std::istringstream rest(line.substr(close + 1));
  StatLine stat{};
  if (!(rest >> stat.state >> stat.parent)) return std::nullopt;
  return stat;
}

}  // namespace

std::optional<char> processState(pid_t pid) {
  auto stat = readStat(pid);
  if (!stat) return std::nullopt;
  return stat->state;
}

std::vector<pid_t> zombieChildrenOf(pid_t parent) {
  std::vector<pid_t> zombies;
  std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), &::closedir);
  while (const dirent* entry = ::readdir(proc.get())) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    auto stat = readStat(static_cast<pid_t>(pid));
    // A process may vanish after being listed; it is then skipped.
    if (stat && stat->parent == parent && stat->state == 'Z') zombies.push_back(static_cast<pid_t>(pid));
  }
  return zombies;
}

std::optional<unsigned long long> signalSet(const std::string& statusText, const std::string& name) {
  const auto at = statusText.find(name + ":\t");
  if (at == std::string::npos) return std::nullopt;
  // Skips the name, colon and tab, then reads 16 hex digits: 0000000000000200 has bit 9 set,
  // signal 10.
  return std::stoull(statusText.substr(at + name.size() + 2, 16), nullptr, 16);
}

std::string readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  // A missing file gives an empty string, just like an empty one.
  text << in.rdbuf();
  return text.str();
}

void writeFile(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

void copyExecutable(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::filesystem::create_directories(to.parent_path());
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(to, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
}

}  // namespace quorvane::helper::testing
