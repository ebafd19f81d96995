#pragma once
// Small tools for tests that start real processes: a child
// that is always killed and reaped, and a look at other processes through /proc.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/Eventually.hpp"
#include "support/TemporaryFolder.hpp"

namespace quorvane::helper::testing {

using namespace std::chrono_literals;

using quorvane::testing::eventually;
using quorvane::testing::TemporaryFolder;

// A child process of the test. The destructor kills and reaps it if needed.
class TestProcess {
 public:
  TestProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment);
  ~TestProcess();
  TestProcess(const TestProcess&) = delete;
  TestProcess& operator=(const TestProcess&) = delete;

  [[nodiscard]] pid_t pid() const { return pid_; }
  void signal(int signo) const;
  // The wait status once it has ended within `timeout`; nothing otherwise.
  std::optional<int> waitForExit(std::chrono::milliseconds timeout);

 private:
  pid_t pid_ = -1;
  int pidfd_ = -1;
  std::optional<int> status_;
};

// Whether a process with this pid exists, zombies included.
bool processExists(pid_t pid);
// The one-letter state from /proc/<pid>/stat ('Z' for a zombie); nothing when gone.
std::optional<char> processState(pid_t pid);
// Children of `parent` that have ended but were not reaped.
std::vector<pid_t> zombieChildrenOf(pid_t parent);

// A signal set line ("SigBlk", "SigIgn", ...) of a /proc/<pid>/status text; bit n-1 is signal n.
std::optional<unsigned long long> signalSet(const std::string& statusText, const std::string& name);
// The standard signals 1 to 31, without the real-time ones the C library keeps for itself.
inline constexpr unsigned long long standardSignals = 0x7fffffffULL;
inline constexpr unsigned long long signalBit(int signo) { return 1ULL << (signo - 1); }

std::string readFile(const std::filesystem::path& file);
void writeFile(const std::filesystem::path& file, const std::string& text);
void copyExecutable(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace quorvane::helper::testing
