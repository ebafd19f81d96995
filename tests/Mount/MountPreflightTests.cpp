// What a mount needs and refuses, mounted: `quorvane-files mount` over the
// fake server as a process, with the local storage it uses taken away or
// in the way. Reading needs no folder it can write in; a mount that cannot
// work (no usable credential, a folder that holds files or is mounted
// already) does not start and says why; a credential the server stops
// taking is explained once in the log. Skipped with the reason where FUSE
// cannot be used (failed instead with QUORVANE_REQUIRE_FUSE=1).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/Eventually.hpp"
#include "support/FakeServer.hpp"
#include "support/MountChecks.hpp"
#include "support/TemporaryFolder.hpp"

extern char** environ;

// Named, not anonymous: the test sources of this program may be compiled
// as one unit.
namespace mount_preflight {

using namespace quorvane::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A process with its output in a file; killed (SIGKILL) if it still runs
// when the value goes.
class Process {
 public:
  Process(std::vector<std::string> argv, const fs::path& output, const std::vector<std::string>& extraEnv) {
    std::vector<std::string> env{"LC_ALL=C"};
    for (char** e = environ; *e; ++e) {
      std::string entry = *e;
      bool replaced = entry.rfind("LC_ALL=", 0) == 0;
      for (const auto& x : extraEnv) replaced = replaced || entry.substr(0, entry.find('=') + 1) == x.substr(0, x.find('=') + 1);
      if (!replaced) env.push_back(entry);
    }
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    auto pointers = [](std::vector<std::string>& words) {
      std::vector<char*> out;
      for (auto& w : words) out.push_back(w.data());
      out.push_back(nullptr);
      return out;
    };
    auto args = pointers(argv);
    auto envp = pointers(env);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process() { kill(); }

  bool ended() {
    if (pid_ <= 0 || status_) return true;
    int raw = 0;
    if (::waitpid(pid_, &raw, WNOHANG) == pid_) status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return status_.has_value();
  }
  bool endsWithin(std::chrono::milliseconds limit) { return eventually([&] { return ended(); }, limit); }
  std::optional<int> status() const { return status_; }
  void signal(int s) {
    if (!ended()) ::kill(pid_, s);
  }
  void kill() {
    if (ended()) return;
    ::kill(pid_, SIGKILL);
    int raw = 0;
    ::waitpid(pid_, &raw, 0);
    status_ = 128 + SIGKILL;
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

struct Ran {
  int status = -1;  // 128 + SIGKILL when it did not end within its limit
  std::string output;  // standard output and error, as they came
};

Ran run(std::vector<std::string> argv, const fs::path& scratch, const std::vector<std::string>& extraEnv = {},
        std::chrono::milliseconds limit = 30s) {
  static int serial = 0;
  const fs::path output = scratch / ("ran-" + std::to_string(++serial) + ".out");
  Process p(std::move(argv), output, extraEnv);
  if (!p.endsWithin(limit)) p.kill();
  return Ran{*p.status(), readFile(output)};
}

std::vector<std::string> mountsAt(const fs::path& folder) {
  std::vector<std::string> ids;
  std::ifstream info("/proc/self/mountinfo");
  std::string line;
  while (std::getline(info, line)) {
    std::istringstream fields(line);
    std::string id, parent, device, root, point;
    fields >> id >> parent >> device >> root >> point;
    if (point == folder.string()) ids.push_back(id);
  }
  return ids;
}


// A folder (with subfolders) that nothing can be written in: a read-only
// file system where this user may mount one (EROFS, as a read-only disk
// gives), else folders of mode 0500 (EACCES). Made writable again when the
// value goes.
class ReadOnlyFolder {
 public:
  ReadOnlyFolder(fs::path folder, std::vector<std::string> subfolders, const fs::path& scratch)
      : folder_(std::move(folder)), scratch_(scratch) {
    madeFolder(folder_);
    if (::geteuid() == 0) {
      mounted_ = run({"mount", "-t", "tmpfs", "-o", "size=1m,mode=0700", "tmpfs", folder_.string()}, scratch_).status == 0;
    }
    for (const auto& s : subfolders) madeFolder(folder_ / s);
    if (mounted_) {
      if (run({"mount", "-o", "remount,ro", folder_.string()}, scratch_).status != 0) why_ = "a tmpfs can't be made read-only here";
      return;
    }
    if (::geteuid() == 0) {
      why_ = "root may not mount a tmpfs here, and folder modes don't stop root";
      return;
    }
    for (auto s = subfolders.rbegin(); s != subfolders.rend(); ++s) ::chmod((folder_ / *s).c_str(), 0500);
    locked_ = std::move(subfolders);
  }
  ~ReadOnlyFolder() {
    if (mounted_ && run({"umount", folder_.string()}, scratch_).status != 0) run({"umount", "-l", folder_.string()}, scratch_);
    for (const auto& s : locked_) ::chmod((folder_ / s).c_str(), 0700);
  }
  // Why it could not be made, for a skip.
  const std::optional<std::string>& unavailable() const { return why_; }

 private:
  fs::path folder_, scratch_;
  bool mounted_ = false;
  std::vector<std::string> locked_;
  std::optional<std::string> why_;
};

class MountPreflightTest : public ::testing::Test {
 protected:
  MountPreflightTest() : server(std::make_unique<FakeServer>((sockets / "quorvaned.sock").string())) {
    server->seedSample();
    server->writeCredential(group, "default");
  }
  ~MountPreflightTest() override { stopMount(); }

  std::vector<std::string> environment() const { return {"XDG_RUNTIME_DIR=" + runtime.string()}; }

  // quorvane-files mount with these options at `at`, in the background,
  // waiting until it is mounted. Why not, for a skip.
  std::optional<std::string> mount(std::vector<std::string> options = {}, std::optional<fs::path> at = std::nullopt) {
    if (auto why = fuseUnavailable()) return why;
    std::vector<std::string> argv{QUORVANE_FILES_COMMAND, "--group", group.string(), "mount", "--poll-interval", "0.2"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(at.value_or(mnt).string());
    mounted = at.value_or(mnt);
    const std::string said = "the workspaces are at " + mounted.string();
    const std::size_t before = occurrences(mountLog(), said);
    mountProcess = std::make_unique<Process>(std::move(argv), log, environment());
    auto up = [&] { return occurrences(mountLog(), said) > before && isMounted(mounted); };
    eventually([&] { return up() || mountProcess->ended(); }, 30s);
    if (up()) return std::nullopt;
    const std::string logged = mountLog();
    if (logged.find("fusermount3:") != std::string::npos || logged.find("not permitted") != std::string::npos)
      return "mounting is not allowed here: " + logged;
    ADD_FAILURE() << "the mount did not start: " << logged;
    return "the mount did not start";
  }

  // SIGTERM, as a user stops it; unmounted whatever happened.
  void stopMount() {
    if (mountProcess && !mountProcess->ended()) {
      mountProcess->signal(SIGTERM);
      if (!mountProcess->endsWithin(20s)) ADD_FAILURE() << "the mount did not end on SIGTERM";
    }
    mountProcess.reset();
    for (const auto& folder : {mnt, mounted}) {
      if (folder.empty()) continue;
      if (isMounted(folder)) run({"fusermount3", "-u", folder.string()}, scratch);
      if (isMounted(folder)) run({"fusermount3", "-uz", folder.string()}, scratch);
    }
  }

  Ran files(std::vector<std::string> args, std::chrono::milliseconds limit = 30s) {
    args.insert(args.begin(), {QUORVANE_FILES_COMMAND, "--group", group.string()});
    return run(std::move(args), scratch, environment(), limit);
  }
  Ran program(std::vector<std::string> argv) { return run(std::move(argv), scratch); }
  std::string at(const std::string& path) const { return (mnt / path).string(); }
  std::string mountLog() const { return readFile(log); }
  std::string text(std::string_view title) const {
    for (std::int64_t w = 1; w < 64; ++w)
      if (auto d = server->findDocument(w, title)) return server->text(*d);
    throw std::runtime_error("no document " + std::string(title));
  }

  TemporaryFolder root{"quorvane-preflight"};
  fs::path group = madeFolder(root.path() / "group");
  fs::path runtime = madeFolder(root.path() / "run");
  fs::path sockets = madeFolder(root.path() / "sock");
  fs::path scratch = madeFolder(root.path() / "scratch");
  fs::path mnt = madeFolder(root.path() / "mnt");
  fs::path log = root.path() / "mount.log";
  fs::path mounted;
  std::unique_ptr<FakeServer> server;
  std::unique_ptr<Process> mountProcess;
  std::unique_ptr<ReadOnlyFolder> readOnly;  // given back after the mount stopped
};

#define SKIP_UNLESS(why)                      \
  do {                                        \
    if (auto reason = (why)) {                \
      if (fuseRequired()) FAIL() << *reason;  \
      GTEST_SKIP() << *reason;                \
    }                                         \
  } while (0)

// ------------------------------------------------------------------ reading

TEST_F(MountPreflightTest, ReadingNeedsNoFolderItCanWriteIn) {
  // The presenter's whole temporary folder, where contents were handed
  // over and writes are staged, can take nothing.
  readOnly = std::make_unique<ReadOnlyFolder>(runtime / "quorvane-files", std::vector<std::string>{"default", "default/staged"}, scratch);
  SKIP_UNLESS(readOnly->unavailable());
  SKIP_UNLESS(mount());
  for (const char* document : {"Work/Notes/Plan.md", "Work/Welcome.md", "Home/Shopping list.md"}) {
    auto read = program({"cat", at(document)});
    EXPECT_EQ(read.status, 0) << document << ": " << read.output;
    EXPECT_EQ(read.output, text(fs::path(document).stem().string())) << document;
  }
  auto copied = program({"cp", "-r", at("Work"), (scratch / "Work").string()});
  EXPECT_EQ(copied.status, 0) << copied.output;
  EXPECT_EQ(readFile(scratch / "Work/Notes/Archive/Old ideas.md"), text("Old ideas"));
  // The command's own host reads the same way.
  auto command = files({"cat", "Work/Notes/Plan.md"});
  EXPECT_EQ(command.status, 0) << command.output;
  EXPECT_EQ(command.output, text("Plan"));
  EXPECT_EQ(mountLog().find("couldn\u2019t be saved"), std::string::npos) << mountLog();
}

// ------------------------------------------------------------------ refusals

TEST_F(MountPreflightTest, AMountWithoutAUsableCredentialDoesNotStart) {
  SKIP_UNLESS(fuseUnavailable());
  const fs::path file = group / "Files" / "default.json";
  struct Case {
    std::string what;
    std::function<void()> make;
    std::string said;
  } cases[] = {
      {"none", [&] { fs::remove(file); }, "There is no credential file " + file.string() + "."},
      {"open to others", [&] { ::chmod(file.c_str(), 0644); },
       "The credential file " + file.string() + " can be read or changed by others, so it isn\u2019t used."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    server->writeCredential(group, "default");
    c.make();
    auto r = files({"mount", mnt.string()}, 20s);
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("mount " + mnt.string() + ": " + c.said + "\n"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("the workspaces are at"), std::string::npos) << r.output;
    EXPECT_FALSE(isMounted(mnt));
    stopMount();
  }
}

TEST_F(MountPreflightTest, AFolderThatHoldsFilesOrIsMountedAlreadyIsRefused) {
  SKIP_UNLESS(fuseUnavailable());
  std::ofstream(mnt / "mine.txt") << "the user's notes\n";
  auto full = files({"mount", mnt.string()}, 20s);
  EXPECT_EQ(full.status, 1) << full.output;
  EXPECT_NE(full.output.find("The folder " + mnt.string() +
                             " isn\u2019t empty, and a mount would hide what it holds: give an empty folder, or --nonempty to mount over it.\n"),
            std::string::npos)
      << full.output;
  EXPECT_FALSE(isMounted(mnt));
  // Asked for, it mounts over them, and they are there again afterwards.
  SKIP_UNLESS(mount({"--nonempty"}));
  EXPECT_EQ(program({"ls", mnt.string()}).output, "Home\nWork\n");
  stopMount();
  EXPECT_EQ(readFile(mnt / "mine.txt"), "the user's notes\n");

  // A second mount on the first one is refused, with or without
  // --nonempty, and the first one goes on serving.
  fs::remove(mnt / "mine.txt");
  SKIP_UNLESS(mount());
  for (std::vector<std::string> options : {std::vector<std::string>{}, std::vector<std::string>{"--nonempty"}}) {
    options.insert(options.begin(), "mount");
    options.push_back(mnt.string());
    auto again = files(options, 20s);
    EXPECT_EQ(again.status, 1) << again.output;
    EXPECT_NE(again.output.find("Something is mounted at " + mnt.string() + " already: unmount it (fusermount3 -u " +
                                mnt.string() + " for a mount of this program), or give another folder.\n"),
              std::string::npos)
        << again.output;
  }
  EXPECT_EQ(mountsAt(mnt).size(), 1u);
  EXPECT_EQ(program({"cat", at("Work/Notes/Plan.md")}).output, text("Plan"));
}

TEST_F(MountPreflightTest, ACredentialTheServerStopsTakingIsExplainedOnce) {
  // No poll meanwhile: only the requests made here meet the refusal.
  SKIP_UNLESS(mount({"--poll-interval", "600"}));
  ASSERT_EQ(program({"cat", at("Work/Notes/Plan.md")}).output, text("Plan"));
  // A writer opens a document while the credential is good, and saves
  // after the server started again with a key of its own (as the demo's
  // does): its save is the first request refused.
  const fs::path opened = scratch / "opened", go = scratch / "go";
  Process writer({"python3", "-c",
                  "import os, sys, time\n"
                  "f = open(sys.argv[1], 'w')\n"
                  "open(sys.argv[2], 'w').close()\n"
                  "while not os.path.exists(sys.argv[3]): time.sleep(0.01)\n"
                  "f.write('# Welcome\\n')\n"
                  "try:\n"
                  "    f.close()\n"
                  "except OSError as e:\n"
                  "    print('close:', os.strerror(e.errno))\n",
                  at("Work/Welcome.md"), opened.string(), go.string()},
                 scratch / "writer.out", {});
  ASSERT_TRUE(eventually([&] { return fs::exists(opened); }, 20s)) << readFile(scratch / "writer.out");
  server->requireKey("a-new-key");
  server->stopListening();
  server->listenAgain();
  std::ofstream{go};
  ASSERT_TRUE(writer.endsWithin(20s));
  EXPECT_EQ(readFile(scratch / "writer.out"), "close: Permission denied\n");
  const std::string advice = "the credential in " + (group / "Files" / "default.json").string() +
                             " is refused, so nothing can be read or saved here until the folder is mounted again with a new one.";
  EXPECT_TRUE(eventually([&] { return occurrences(mountLog(), advice) > 0; }, 10s)) << mountLog();
  // Every later request fails alike, and is not explained again.
  for (const char* document : {"Work/Notes/Plan.md", "Work/Welcome.md", "Home/Shopping list.md", "Work/Notes/Plan.md"}) {
    auto refused = program({"cat", at(document)});
    EXPECT_NE(refused.status, 0) << document;
    EXPECT_NE(refused.output.find("Permission denied"), std::string::npos) << refused.output;
  }
  const std::string logged = mountLog();
  EXPECT_EQ(occurrences(logged, advice), 1u) << logged;
  EXPECT_EQ(occurrences(logged, "pair this computer again in the Quorvane app"), 1u) << logged;
  EXPECT_EQ(occurrences(logged, "Then stop this mount and mount again.\n"), 1u) << logged;
  EXPECT_LT(logged.find("Welcome.md"), logged.find(advice)) << logged;
}

}  // namespace mount_preflight
