// Folders that stay on this computer, mounted: `quorvane-files mount` over
// the fake server as a process, with git, the shell, mkdir, mv, rm and
// Python making, using and removing folders whose names begin with "."
// (.git, .vscode) in it. What is made in them never reaches the server, is
// shown only through the mount and is there again after a remount; a folder
// of such a name that the server has is the server's as before. And the
// words of the README beside them: names that are not UTF-8 are refused
// with EILSEQ, and fusermount3 unmounts as it says. Skipped with the reason
// where FUSE cannot be used (failed instead with QUORVANE_REQUIRE_FUSE=1).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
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
namespace dot_folders {

using namespace quorvane::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

struct Ran {
  int status = -1;
  std::string out, err;
};

// Started with the environment and these additions; -1 when it could not be.
pid_t spawn(std::vector<std::string> argv, const std::vector<std::string>& extra, posix_spawn_file_actions_t* actions) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.insert(env.end(), extra.begin(), extra.end());
  env.emplace_back("LC_ALL=C");
  std::vector<char*> args, envp;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  return posix_spawnp(&pid, args[0], actions, nullptr, args.data(), envp.data()) == 0 ? pid : -1;
}

// Whether it ended within the limit (its status then in `status`).
bool endsWithin(pid_t pid, int& status, std::chrono::milliseconds limit) {
  return eventually([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, limit);
}

class DotFoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = fuseUnavailable()) {
      if (fuseRequired()) FAIL() << *why;
      GTEST_SKIP() << *why;
    }
    w = server.addWorkspace("Work");
    notes = server.addFolder(w, "Notes");
    plan = server.addDocument(w, "Plan", "# Plan\n\nOne.\n", notes);
    server.writeCredential(group.path(), "default");
    mountPoint = scratch.path() / "mnt";
    fs::create_directory(mountPoint);
  }

  void TearDown() override { stopMount(); }

  // Mounts; why it could not, for a skip. The kernel keeps no names: what
  // is shown here is what the mount answers at once.
  std::optional<std::string> startMount() {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, (scratch.path() / "mount.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    mounter = spawn({QUORVANE_FILES_COMMAND, "--group", group.path().string(), "mount", "--attr-timeout", "0", "--poll-interval",
                     "0.2", mountPoint.string()},
                    {"XDG_RUNTIME_DIR=" + runtime.path().string()}, &actions);
    posix_spawn_file_actions_destroy(&actions);
    if (mounter <= 0) return "quorvane-files could not be started";
    bool up = eventually(
        [&] {
          struct stat info {};
          if (::waitpid(mounter, nullptr, WNOHANG) == mounter) {
            mounter = -1;
            return true;
          }
          return isMounted(mountPoint) && ::stat((mountPoint / "Work").c_str(), &info) == 0;
        },
        30s);
    if (!up || mounter == -1) {
      std::string logged = mountLog();
      if (logged.find("fusermount3:") != std::string::npos || logged.find("not permitted") != std::string::npos)
        return "mounting is not allowed here: " + logged;
      ADD_FAILURE() << "the mount did not start: " << logged;
      return "the mount did not start";
    }
    server.resetCalls();
    return std::nullopt;
  }

  // SIGTERM, as a user stops it; the folder is unmounted whatever happened.
  void stopMount() {
    if (mounter > 0) {
      ::kill(mounter, SIGTERM);
      int status = 0;
      if (!endsWithin(mounter, status, 20s)) {
        ADD_FAILURE() << "the mount did not end on SIGTERM";
        ::kill(mounter, SIGKILL);
        ::waitpid(mounter, &status, 0);
      }
      mounter = -1;
    }
    if (!mountPoint.empty() && isMounted(mountPoint)) {
      run({"fusermount3", "-u", mountPoint.string()});
      if (isMounted(mountPoint)) run({"fusermount3", "-uz", mountPoint.string()});
    }
  }

  // Runs a program to its end (killed past two minutes), in `cwd`.
  Ran run(std::vector<std::string> argv, const fs::path& cwd = {}) {
    auto out = scratch.path() / "out", err = scratch.path() / "err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    const std::string name = argv.empty() ? std::string() : argv[0];
    // git's own settings only: none of this machine's user.
    pid_t pid = spawn(std::move(argv),
                      {"HOME=" + scratch.path().string(), "GIT_CONFIG_NOSYSTEM=1", "GIT_AUTHOR_NAME=A", "GIT_AUTHOR_EMAIL=a@example.org",
                       "GIT_COMMITTER_NAME=A", "GIT_COMMITTER_EMAIL=a@example.org"},
                      &actions);
    posix_spawn_file_actions_destroy(&actions);
    if (pid == -1) return {};
    int status = 0;
    if (!endsWithin(pid, status, 120s)) {
      ADD_FAILURE() << name << " did not end; killed";
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
    }
    return Ran{WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(out), readFile(err)};
  }
  Ran sh(const std::string& script, const fs::path& cwd = {}) { return run({"/bin/sh", "-c", script}, cwd); }
  Ran python(const std::string& code, const fs::path& cwd) { return run({"python3", "-c", code}, cwd); }

  fs::path at(const std::string& path) const { return mountPoint / path; }
  std::string mountLog() const { return readFile(scratch.path() / "mount.log"); }
  // The calls that change something on the server.
  std::vector<std::string> writes() const {
    std::vector<std::string> found;
    for (const auto& m : server.callOrder())
      if (!m.starts_with("list") && m != "getDocumentFile" && m != "documentation") found.push_back(m);
    return found;
  }
  using Calls = std::vector<std::string>;

  TemporaryFolder group, runtime, scratch;
  FakeServer server;
  fs::path mountPoint;
  pid_t mounter = -1;
  std::int64_t w = 0, notes = 0, plan = 0;
};

#define MOUNT_KEEPING_OR_SKIP()           \
  do {                                    \
    if (auto why = startMount()) {        \
      if (fuseRequired()) FAIL() << *why; \
      GTEST_SKIP() << *why;               \
    }                                     \
  } while (0)

TEST_F(DotFoldersTest, NewDotFoldersAndAllInThemStayOnThisComputer) {
  MOUNT_KEEPING_OR_SKIP();
  const fs::path work = at("Work");
  auto made = sh("mkdir -p .vscode/sub && echo x > .vscode/sub/settings.json && git init -q && git add Notes/Plan.md && "
                 "git commit -q -m first && git status --short",
                 work);
  ASSERT_EQ(made.status, 0) << made.err << mountLog();
  // Nothing of them reached the server: no folder, no file.
  EXPECT_EQ(writes(), Calls{}) << mountLog();
  for (const char* name : {".vscode", "sub", ".git", "hooks", "refs", "objects", "info"}) EXPECT_FALSE(server.findFolder(w, name)) << name;
  // Shown and read through the mount, and git uses its repository.
  EXPECT_EQ(readFile(work / ".vscode/sub/settings.json"), "x\n");
  EXPECT_EQ(run({"ls", "-A", work.string()}).out, ".git\n.vscode\nAutomations\nNotes\n");
  EXPECT_EQ(run({"find", ".vscode"}, work).out, ".vscode\n.vscode/sub\n.vscode/sub/settings.json\n");
  auto shown = run({"stat", "-c", "%F", (work / ".git").string(), (work / ".git/HEAD").string()});
  EXPECT_EQ(shown.out, "directory\nregular file\n") << shown.err;
  EXPECT_EQ(run({"git", "log", "--format=%s"}, work).out, "first\n");
  EXPECT_EQ(run({"git", "ls-files"}, work).out, "Notes/Plan.md\n");
  // One line for each folder, none for what git made in its own.
  std::string logged = mountLog();
  EXPECT_EQ(occurrences(logged, "\u201cWork/.vscode\u201d is kept only on this computer"), 1u) << logged;
  EXPECT_EQ(occurrences(logged, "\u201cWork/.git\u201d is kept only on this computer"), 1u) << logged;
  EXPECT_EQ(occurrences(logged, "kept only on this computer"), 2u) << logged;
  // Kept across mounts, as the files kept here are.
  stopMount();
  MOUNT_KEEPING_OR_SKIP();
  EXPECT_EQ(readFile(work / ".vscode/sub/settings.json"), "x\n");
  EXPECT_EQ(run({"git", "log", "--format=%s"}, work).out, "first\n");
  auto status = run({"git", "status", "--porcelain"}, work);
  EXPECT_EQ(status.status, 0) << status.err;
  EXPECT_EQ(status.out, "?? .vscode/\n?? Automations/\n");
  EXPECT_EQ(writes(), Calls{});
}

TEST_F(DotFoldersTest, InsideAKeptFolderNamesAreMadeRenamedAndRemovedAsOnADisk) {
  MOUNT_KEEPING_OR_SKIP();
  const fs::path work = at("Work");
  ASSERT_EQ(sh("mkdir -p .cache/a/b && printf one > .cache/a/b/f.md && printf two > .cache/a/g", work).status, 0) << mountLog();
  // A shell inside a folder that is renamed goes on working in it.
  auto inside = sh("cd .cache/a && mv ../a ../c && cat b/f.md g", work);
  EXPECT_EQ(inside.out, "onetwo") << inside.err << mountLog();
  EXPECT_EQ(run({"find", ".cache"}, work).out, ".cache\n.cache/c\n.cache/c/b\n.cache/c/b/f.md\n.cache/c/g\n");
  EXPECT_FALSE(fs::exists(work / ".cache/a"));
  // A kept folder renamed to another name the server does not take.
  ASSERT_EQ(run({"mv", ".cache", ".cache2"}, work).status, 0) << mountLog();
  EXPECT_EQ(readFile(work / ".cache2/c/b/f.md"), "one");
  struct Case {
    std::string what, code;
    int error;
  } cases[] = {
      {"rmdir of a folder that holds files", "os.rmdir('.cache2/c')", ENOTEMPTY},
      {"unlink of a folder", "os.unlink('.cache2/c')", EISDIR},
      {"rmdir of a file", "os.rmdir('.cache2/c/g')", ENOTDIR},
      {"a kept folder made again", "os.mkdir('.cache2/c')", EEXIST},
      {"a document moved into a kept folder", "os.rename('Notes/Plan.md', '.cache2/Plan.md')", EXDEV},
      {"a kept folder given a name the server takes", "os.rename('.cache2', 'Cache')", EXDEV},
      {"a kept folder renamed onto a synced one", "os.rename('.cache2', 'Notes')", EEXIST},
      {"a document renamed onto a kept folder", "os.rename('Notes/Plan.md', '.cache2')", EISDIR},
  };
  for (const auto& c : cases) {
    auto r = python("import errno, os\ntry:\n  " + c.code + "\n  print(0)\nexcept OSError as e:\n  print(e.errno)", work);
    EXPECT_EQ(r.out, std::to_string(c.error) + "\n") << c.what << ": " << r.err;
  }
  // rm -r takes it all; the folder can be made again.
  ASSERT_EQ(run({"rm", "-r", ".cache2"}, work).status, 0) << mountLog();
  EXPECT_EQ(run({"ls", "-A", work.string()}).out, "Automations\nNotes\n");
  EXPECT_EQ(run({"mkdir", ".cache2"}, work).status, 0);
  EXPECT_EQ(writes(), Calls{}) << mountLog();
  EXPECT_EQ(server.text(plan), "# Plan\n\nOne.\n");
}

TEST_F(DotFoldersTest, ADotFolderTheServerHasIsTheServersAsBefore) {
  std::int64_t dot = server.addFolder(w, ".git", notes);
  std::int64_t head = server.addDocument(w, "HEAD", "ref\n", dot);
  MOUNT_KEEPING_OR_SKIP();
  const fs::path folder = at("Work/Notes/.git");
  EXPECT_EQ(readFile(folder / "HEAD.md"), "ref\n");
  EXPECT_EQ(run({"mkdir", folder.string()}).status, 1);
  EXPECT_EQ(writes(), Calls{});
  ASSERT_EQ(sh("mkdir Sub && printf 'new\\n' > New.md && printf 'more\\n' >> HEAD.md", folder).status, 0) << mountLog();
  EXPECT_EQ(writes(), (Calls{"createDocumentFolder", "saveDocumentFile", "saveDocumentFile"})) << mountLog();
  EXPECT_EQ(server.text(head), "ref\nmore\n");
  auto made = server.findDocument(w, "New");
  ASSERT_TRUE(made);
  EXPECT_EQ(server.documentRecord(*made).at("folder_id").as_int64(), dot);
  EXPECT_TRUE(server.findFolder(w, "Sub"));
  EXPECT_EQ(occurrences(mountLog(), "kept only on this computer"), 0u) << mountLog();
}

TEST_F(DotFoldersTest, ANameThatIsNotUTF8IsRefusedWithEILSEQ) {
  MOUNT_KEEPING_OR_SKIP();
  const fs::path notesFolder = at("Work/Notes");
  // Each from Python with bytes for names; a name kept here never reaches
  // the server and may be any bytes, as on a disk.
  struct Case {
    std::string what, code, logged;
    int error;
  } cases[] = {
      {"a new document", "open(b'\\xff.md', 'w').close()", "\u201cWork/Notes/\\xff.md\u201d", EILSEQ},
      {"a new folder", "os.mkdir(b'\\xfe')", "\u201cWork/Notes/\\xfe\u201d", EILSEQ},
      {"a rename", "os.rename('Plan.md', b'\\xfc.md')", "\u201cWork/Notes/\\xfc.md\u201d", EILSEQ},
      {"a file kept here", "open(b'.\\xfd', 'w').close()", "", 0},
  };
  for (const auto& c : cases) {
    auto r = python("import errno, os\ntry:\n  " + c.code + "\n  print(0)\nexcept OSError as e:\n  print(e.errno)", notesFolder);
    EXPECT_EQ(r.out, std::to_string(c.error) + "\n") << c.what << ": " << r.err;
    if (!c.logged.empty()) {
      EXPECT_EQ(occurrences(mountLog(), c.logged + " isn\u2019t a name the server can hold: its names are UTF-8 text"), 1u)
          << c.what << ": " << mountLog();
    }
  }
  EXPECT_EQ(writes(), Calls{}) << mountLog();
  EXPECT_EQ(server.text(plan), "# Plan\n\nOne.\n");
}

// What the README says of unmounting with fusermount3, with a program
// inside (its current folder there, a file open) and without.
TEST_F(DotFoldersTest, FusermountUnmountsWhenNothingIsInsideOrLazilyAtOnce) {
  MOUNT_KEEPING_OR_SKIP();
  int go[2];
  ASSERT_EQ(::pipe2(go, O_CLOEXEC), 0);
  const fs::path said = scratch.path() / "inside.out";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, go[0], 0);
  posix_spawn_file_actions_addopen(&actions, 1, said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t inside = spawn({"python3", "-c",
                        "import os, sys\nos.chdir(sys.argv[1])\nf = open('Notes/Plan.md')\nprint('in', flush=True)\nsys.stdin.read()",
                        at("Work").string()},
                       {}, &actions);
  posix_spawn_file_actions_destroy(&actions);
  ::close(go[0]);
  ASSERT_GT(inside, 0);
  struct Ender {
    int& fd;
    pid_t pid;
    ~Ender() {
      if (fd >= 0) ::close(fd);
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  } ender{go[1], inside};
  ASSERT_TRUE(eventually([&] { return readFile(said) == "in\n"; }, 30s)) << mountLog();

  auto busy = run({"fusermount3", "-u", mountPoint.string()});
  EXPECT_NE(busy.status, 0);
  EXPECT_NE(busy.err.find("Device or resource busy"), std::string::npos) << busy.err;
  EXPECT_TRUE(isMounted(mountPoint));
  int status = 0;
  EXPECT_NE(::waitpid(mounter, &status, WNOHANG), mounter) << "the mount goes on";

  auto lazy = run({"fusermount3", "-uz", mountPoint.string()});
  EXPECT_EQ(lazy.status, 0) << lazy.err;
  EXPECT_FALSE(isMounted(mountPoint)) << "taken away at once";
  EXPECT_NE(::waitpid(mounter, &status, WNOHANG), mounter) << "the mount serves the program still inside";
  // The program lets go: the mount ends.
  ::close(go[1]);
  go[1] = -1;
  ASSERT_TRUE(endsWithin(mounter, status, 20s)) << mountLog();
  mounter = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << mountLog();

  // With nothing inside, -u unmounts and ends it.
  MOUNT_KEEPING_OR_SKIP();
  auto plain = run({"fusermount3", "-u", mountPoint.string()});
  EXPECT_EQ(plain.status, 0) << plain.err;
  ASSERT_TRUE(endsWithin(mounter, status, 20s)) << mountLog();
  mounter = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << mountLog();
  EXPECT_FALSE(isMounted(mountPoint));
}

}  // namespace dot_folders

#undef MOUNT_KEEPING_OR_SKIP
