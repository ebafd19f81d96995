#pragma once

// What the tests that mount the presenter's folder share: whether FUSE can
// be used here and must be, whether a folder is mounted, and small file
// and process helpers.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorvane::testing {

// Why FUSE cannot be used here (no /dev/fuse to open, no fusermount3), or
// nothing.
std::optional<std::string> fuseUnavailable();
// Set by CI where /dev/fuse exists: a test that cannot mount fails
// instead of reporting itself skipped.
bool fuseRequired();
// Whether something is mounted at `folder`, as /proc/self/mountinfo says.
bool isMounted(const std::filesystem::path& folder);

// In a test: `mounting` gives why the folder could not be mounted, or
// nothing; then the test fails where FUSE is required, else it is skipped.
#define QUORVANE_MOUNT_OR_SKIP(mounting)                          \
  do {                                                            \
    if (auto whyNot = (mounting)) {                               \
      if (::quorvane::testing::fuseRequired()) FAIL() << *whyNot; \
      GTEST_SKIP() << *whyNot;                                    \
    }                                                             \
  } while (0)

// The whole of a file, or "" where it cannot be read.
std::string readFile(const std::filesystem::path& file);
// `folder`, made with its parents, mode 0700.
std::filesystem::path madeFolder(const std::filesystem::path& folder);
// A wait status as a shell gives it: the exit code, or 128 + the signal.
int exitStatusOf(int waitStatus);

// A program started with its output (both streams) in a file of its own,
// standard input from /dev/null and LC_ALL=C; killed when the value goes,
// should a test end before it.
class Program {
 public:
  Program(std::vector<std::string> argv, std::filesystem::path output, const std::vector<std::string>& extraEnv = {});
  Program(Program&& o) noexcept;
  Program& operator=(Program&&) = delete;
  ~Program();

  bool ended();
  bool endsWithin(std::chrono::milliseconds limit);
  // The exit status; -1 while it runs (or when it never started).
  int status() const { return status_.value_or(-1); }
  std::string output() const { return readFile(output_); }
  void signal(int s) const;

 private:
  std::filesystem::path output_;
  pid_t pid_ = -1;
  std::optional<int> status_;
};

}  // namespace quorvane::testing
