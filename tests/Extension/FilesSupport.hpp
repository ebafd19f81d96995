#pragma once

// What the tests of the file presenter share.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Extension/FileProviderExtension.hpp"
#include "Extension/FilesError.hpp"
#include "Extension/Library.hpp"
#include "Platform/Container.hpp"
#include "Platform/FileProvider/Manager.hpp"
#include "support/Eventually.hpp"
#include "support/FakeServer.hpp"
#include "support/TemporaryFolder.hpp"

extern char** environ;

namespace quorvane::testing {

// Clocks that move only when a test says so.
struct FakeClocks {
  std::atomic<std::int64_t> nanoseconds{1'000'000'000'000};
  std::atomic<double> seconds{1'750'000'000.0};

  void advance(std::chrono::duration<double> d) {
    nanoseconds += std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
    seconds = seconds + d.count();
  }
};

inline Library::Clocks clocksOf(const std::shared_ptr<FakeClocks>& c) {
  return Library::Clocks{[c] { return Library::Instant(c->nanoseconds.load()); }, [c] { return c->seconds.load(); }};
}

// What every test of the extension stands on: an app-group folder and the
// host's temporary root, both its own, and neither left set behind it.
class ExtensionFixture : public ::testing::Test {
 protected:
  ExtensionFixture() {
    platform::setAppGroupContainer(group.path());
    fp::Manager::setTemporaryRoot(temporary.path() / "fp");
  }
  ~ExtensionFixture() override {
    platform::setAppGroupContainer(std::nullopt);
    fp::Manager::setTemporaryRoot(std::nullopt);
  }

  TemporaryFolder group, temporary;
};

// A fake server, an app-group folder holding its credential for the domain
// "test", and a library made from that credential on fake clocks.
class LibraryFixture {
 public:
  LibraryFixture() {
    platform::setAppGroupContainer(group.path());
    server.writeCredential(group.path(), "test");
  }
  ~LibraryFixture() { platform::setAppGroupContainer(std::nullopt); }

  std::shared_ptr<Library> makeLibrary() {
    auto credential = FileProviderExtension::readCredential(fp::Domain{"test", "Test"});
    if (!credential) throw std::runtime_error("no credential");
    return std::make_shared<Library>(std::move(credential), clocksOf(clocks));
  }

  TemporaryFolder group;
  FakeServer server;
  std::shared_ptr<FakeClocks> clocks = std::make_shared<FakeClocks>();
};

// Runs one library operation on the library's actor and waits for it.
template <class T>
T on(const std::shared_ptr<Library>& library, awaitable<T> operation) {
  return runTask(library->perform(std::move(operation)));
}

// The kind of FilesError `f` throws, or none.
template <class F>
std::optional<FilesError::Kind> filesErrorOf(F&& f) {
  try {
    f();
  } catch (const FilesError& e) {
    return e.kind();
  }
  return std::nullopt;
}

// The platform error `f` throws, or none.
inline std::optional<fp::Error> errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const fp::Error& e) {
    return e;
  }
  return std::nullopt;
}

// Starts `argv` (the program's path first) with this process's environment
// and `environment` after it, its descriptors arranged by `actions`; -1 when
// it could not be started.
inline pid_t spawnProgram(std::vector<std::string> argv, const std::vector<std::string>& environment = {},
                          const posix_spawn_file_actions_t* actions = nullptr) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  std::vector<std::string> envStrings;
  for (char** e = environ; *e; ++e) envStrings.emplace_back(*e);
  envStrings.insert(envStrings.end(), environment.begin(), environment.end());
  std::vector<char*> envp;
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0], actions, nullptr, args.data(), envp.data()) != 0) return -1;
  return pid;
}

// Waits at most `limit` for `pid` to end, its wait status in `status`. One
// that has not ended by then is described in `stuck` (what each of its
// threads waits in), killed and reaped: a hung command fails its test
// instead of holding the whole run.
inline bool endsWithin(pid_t pid, int& status, std::chrono::milliseconds limit, std::string* stuck = nullptr) {
  auto ended = [&] {
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    return r == pid || (r < 0 && errno != EINTR);
  };
  if (eventually(ended, limit)) return true;
  std::string where;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::string name, channel;
    std::getline(std::ifstream(task.path() / "comm"), name);
    std::getline(std::ifstream(task.path() / "wchan"), channel);
    where += "thread " + task.path().filename().string() + " " + name + " waits in " + channel + "\n";
  }
  if (stuck) *stuck = where;
  ::kill(pid, SIGKILL);
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return false;
}

// Every field of two items, as the platform reads them.
inline void expectSameItem(const fp::ItemPtr& a, const fp::ItemPtr& b) {
  ASSERT_TRUE(a);
  ASSERT_TRUE(b);
  EXPECT_EQ(a->itemIdentifier(), b->itemIdentifier());
  EXPECT_EQ(a->parentItemIdentifier(), b->parentItemIdentifier());
  EXPECT_EQ(a->filename(), b->filename());
  EXPECT_EQ(a->capabilities(), b->capabilities());
  EXPECT_EQ(a->itemVersion().contentVersion, b->itemVersion().contentVersion);
  EXPECT_EQ(a->itemVersion().metadataVersion, b->itemVersion().metadataVersion);
  EXPECT_EQ(a->documentSize(), b->documentSize());
  EXPECT_EQ(a->contentModificationDate(), b->contentModificationDate());
  EXPECT_EQ(a->creationDate(), b->creationDate());
}

}  // namespace quorvane::testing
