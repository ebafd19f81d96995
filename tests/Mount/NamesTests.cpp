// Names made through the mount are there once the call that made them
// returned: `quorvane-files mount` runs as a process over the fake server
// with the kernel keeping names for its usual second, and the shell,
// coreutils, Python and git make files and read them back at once, as they
// do on a disk. Where FUSE cannot be used the tests are skipped with the
// reason; with QUORVANE_REQUIRE_FUSE=1 they fail instead.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/Eventually.hpp"
#include "support/FakeServer.hpp"
#include "support/MountChecks.hpp"
#include "support/TemporaryFolder.hpp"

extern char** environ;

namespace {

using namespace quorvane::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::vector<char*> pointers(std::vector<std::string>& words) {
  std::vector<char*> out;
  for (auto& w : words) out.push_back(w.data());
  out.push_back(nullptr);
  return out;
}

std::vector<std::string> environment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    bool replaced = false;
    for (const auto& x : extra)
      if (entry.substr(0, entry.find('=') + 1) == x.substr(0, x.find('=') + 1)) replaced = true;
    if (!replaced) env.push_back(entry);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

struct Ran {
  int status = -1;  // the exit status; 128 + the signal that ended it
  std::string out, err;
  bool finished = false;  // within its limit (else it was killed)
};

// Runs a program to its end in `folder` (killed after `limit`), with what
// it writes.
Ran run(std::vector<std::string> argv, const fs::path& folder, const std::vector<std::string>& extraEnv,
        std::chrono::milliseconds limit = 60s) {
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  // Into the folder after the start: a mount that stops answering holds the
  // program, which its limit ends, never this process.
  if (!folder.empty()) argv.insert(argv.begin(), {"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", folder.string()});
  auto env = environment(extraEnv);
  auto args = pointers(argv);
  auto envp = pointers(env);
  pid_t pid = -1;
  int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  Ran r;
  if (spawned != 0) {
    ::close(out[0]);
    ::close(err[0]);
    r.err = "could not start " + argv[0];
    return r;
  }
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open = 2;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (open > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    if (::poll(fds, 2, int(std::min<long>(left.count(), 1000))) <= 0) continue;
    for (auto& f : fds) {
      if (f.fd < 0 || !(f.revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[8192];
      ssize_t n = ::read(f.fd, buffer, sizeof buffer);
      if (n <= 0) {
        ::close(f.fd);
        f.fd = -1;
        --open;
      } else {
        (&f == &fds[0] ? r.out : r.err).append(buffer, std::size_t(n));
      }
    }
  }
  r.finished = open == 0;
  if (!r.finished) ::kill(pid, SIGKILL);
  for (auto& f : fds)
    if (f.fd >= 0) ::close(f.fd);
  int raw = 0;
  ::waitpid(pid, &raw, 0);
  r.status = exitStatusOf(raw);
  return r;
}

// Holds the fake server's answers to one method until let go: the server
// has done the work, the mount has not heard of it yet.
class Hold {
 public:
  void install(FakeServer& server) {
    server.afterAnswer([this](std::string_view method) {
      std::unique_lock lock(mutex_);
      if (!holding_ || method != method_) return;
      ++waiting_;
      changed_.notify_all();
      changed_.wait_for(lock, 60s, [this] { return !holding_; });
      --waiting_;
    });
  }
  void hold(std::string method) {
    std::lock_guard lock(mutex_);
    method_ = std::move(method);
    holding_ = true;
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      holding_ = false;
    }
    changed_.notify_all();
  }
  int waiting() {
    std::lock_guard lock(mutex_);
    return waiting_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string method_;
  bool holding_ = false;
  int waiting_ = 0;
};

class NamesTest : public ::testing::Test {
 protected:
  NamesTest() : server(std::make_unique<FakeServer>((sockets / "quorvaned.sock").string())) {
    w = server->addWorkspace("Work");
    server->writeCredential(group, "default");
    hold.install(*server);
  }
  ~NamesTest() override {
    hold.release();
    stopMount();
  }

  // Mounted with the kernel keeping names and attributes for its default
  // second, and the changes polled often: what a program reads right after
  // a call must come from that call's answer, not from names expiring.
  std::optional<std::string> mount() {
    if (auto why = fuseUnavailable()) return why;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<std::string> argv{QUORVANE_FILES_COMMAND, "--group", group.string(), "mount", "--poll-interval", "0.2",
                                  mnt.string()};
    auto env = environment({"XDG_RUNTIME_DIR=" + runtime.string()});
    auto args = pointers(argv);
    auto envp = pointers(env);
    if (posix_spawn(&mounter, args[0], &actions, nullptr, args.data(), envp.data()) != 0) mounter = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (mounter <= 0) return "quorvane-files could not be started";
    const std::string said = "the workspaces are at " + mnt.string();
    bool up = eventually([&] {
      int raw = 0;
      if (::waitpid(mounter, &raw, WNOHANG) == mounter) {
        mounter = -1;
        return true;
      }
      return readFile(log).find(said) != std::string::npos && isMounted(mnt);
    }, 30s);
    if (up && mounter > 0) return std::nullopt;
    std::string logged = readFile(log);
    if (logged.find("fusermount3:") != std::string::npos || logged.find("not permitted") != std::string::npos ||
        logged.find("Permission denied") != std::string::npos)
      return "mounting is not allowed here: " + logged;
    ADD_FAILURE() << "the mount did not start: " << logged;
    return "the mount did not start";
  }

  // SIGTERM, as a user stops it; the folder is unmounted whatever happened.
  void stopMount() {
    if (mounter > 0) {
      ::kill(mounter, SIGTERM);
      int raw = 0;
      bool ended = eventually([&] { return ::waitpid(mounter, &raw, WNOHANG) == mounter; }, 20s);
      if (!ended) {
        ADD_FAILURE() << "the mount did not end on SIGTERM";
        ::kill(mounter, SIGKILL);
        ::waitpid(mounter, &raw, 0);
      }
      mounter = -1;
    }
    if (isMounted(mnt)) run({"fusermount3", "-u", mnt.string()}, {}, {}, 10s);
    if (isMounted(mnt)) run({"fusermount3", "-uz", mnt.string()}, {}, {}, 10s);
  }

  fs::path work() const { return mnt / "Work"; }
  std::string mountLog() const { return readFile(log); }
  Ran sh(const std::string& script, const fs::path& in, std::chrono::milliseconds limit = 60s) {
    return run({"/bin/sh", "-c", script}, in, gitEnvironment(), limit);
  }
  // git as a user runs it, with no settings but the test's.
  std::vector<std::string> gitEnvironment() const {
    return {"HOME=" + home.string(),       "GIT_CONFIG_NOSYSTEM=1",        "GIT_AUTHOR_NAME=Test",
            "GIT_AUTHOR_EMAIL=t@example.org", "GIT_COMMITTER_NAME=Test", "GIT_COMMITTER_EMAIL=t@example.org",
            "LC_ALL=C"};
  }
  Ran git(std::vector<std::string> args, const fs::path& in) {
    args.insert(args.begin(), {"git", "-c", "init.defaultBranch=main", "-c", "gc.auto=0", "-c", "maintenance.auto=false"});
    return run(std::move(args), in, gitEnvironment(), 120s);
  }
  bool haveGit() { return run({"git", "--version"}, {}, {}, 10s).status == 0; }

  TemporaryFolder root{"quorvane-names"};
  fs::path group = madeFolder(root.path() / "group");
  fs::path runtime = madeFolder(root.path() / "run");
  fs::path sockets = madeFolder(root.path() / "sock");
  fs::path mnt = madeFolder(root.path() / "mnt");
  fs::path home = madeFolder(root.path() / "home");
  fs::path log = root.path() / "mount.log";
  Hold hold;  // outlives the server, whose answers it may hold
  std::unique_ptr<FakeServer> server;
  std::int64_t w = 0;
  pid_t mounter = -1;
};

#define MOUNT_OR_SKIP(...) QUORVANE_MOUNT_OR_SKIP(mount(__VA_ARGS__))

// Each script makes a name and reads it at once, many times in a row; each
// stops at the first round whose read fails.
TEST_F(NamesTest, ANameIsThereAsSoonAsTheCallThatMadeItReturned) {
  MOUNT_OR_SKIP();
  struct Case {
    std::string what, script;
  } cases[] = {
      {"a lock file renamed onto its name, as git writes every file",
       "for i in $(seq 100); do printf \"$i\" > a.lock && mv a.lock a && [ \"$(cat a)\" = \"$i\" ] || { echo \"round $i\"; "
       "exit 1; }; done"},
      {"kept names renamed onto kept names that exist, in another folder too",
       "mkdir -p sub && printf old > HEAD && printf old > sub/config && for i in $(seq 20); do printf \"$i\" > index.new && "
       "mv index.new HEAD && [ \"$(cat HEAD)\" = \"$i\" ] && printf \"$i\" > c.lock && mv c.lock sub/config && "
       "[ \"$(cat sub/config)\" = \"$i\" ] || { echo \"round $i\"; exit 1; }; done"},
      {"Python's os.replace",
       "python3 -c \"\nimport os\nfor i in range(30):\n  open('b.tmp', 'w').write(str(i))\n  os.replace('b.tmp', 'b')\n"
       "  assert open('b').read() == str(i), i\n\""},
      {"an empty new document read before the server made it, and renamed before it is closed",
       "for i in $(seq 10); do touch new$i.md && cat new$i.md && [ -f new$i.md ] || { echo \"round $i\"; exit 1; }; done && "
       "python3 -c \"\nimport os\nf = open('draft.md', 'w')\nf.write('text')\nf.flush()\nos.rename('draft.md', 'final.md')\n"
       "assert open('final.md').read() == 'text'\nf.close()\nassert open('final.md').read() == 'text'\n\""},
      {"a removed name is gone, a name made again is the new file",
       "for i in $(seq 20); do printf \"$i\" > r.lock && rm r.lock && ! [ -e r.lock ] && printf \"x$i\" > r.lock && "
       "[ \"$(cat r.lock)\" = \"x$i\" ] || { echo \"round $i\"; exit 1; }; done"},
  };
  for (const auto& c : cases) {
    auto r = sh(c.script, work());
    EXPECT_EQ(r.status, 0) << c.what << ": " << r.out << r.err << mountLog();
  }
  auto listed = sh("ls", work(), 30s);
  EXPECT_EQ(listed.out,
            "Automations\nHEAD\na\nb\nfinal.md\nnew1.md\nnew10.md\nnew2.md\nnew3.md\nnew4.md\nnew5.md\nnew6.md\nnew7.md\nnew8.md\nnew9.md\n"
            "r.lock\nsub\n")
      << listed.err;
  ASSERT_TRUE(eventually([&] { return server->findDocument(w, "final").has_value(); }, 20s));
  EXPECT_EQ(server->text(*server->findDocument(w, "final")), "text");
}

// A new file is a file of the mount from its create: read, listed and
// looked at while the server's answer to its creation is still on its way.
TEST_F(NamesTest, ANewFileIsThereBeforeTheServerAnswersItsCreation) {
  MOUNT_OR_SKIP();
  hold.hold("saveDocumentFile");
  auto touched = sh("touch waiting.md", work());
  ASSERT_EQ(touched.status, 0) << touched.err;
  ASSERT_TRUE(eventually([&] { return hold.waiting() == 1; }, 20s)) << "the creation is sent when touch ends" << mountLog();
  auto seen = sh("cat waiting.md && stat -c '%s %F' waiting.md && ls", work(), 20s);
  EXPECT_EQ(seen.status, 0) << seen.err;
  EXPECT_EQ(seen.out, "0 regular empty file\nAutomations\nwaiting.md\n");
  hold.release();
  ASSERT_TRUE(eventually([&] { return server->findDocument(w, "waiting").has_value(); }, 20s));
  auto after = sh("cat waiting.md && stat -c '%s %F' waiting.md", work(), 20s);
  EXPECT_EQ(after.status, 0) << after.err;
  EXPECT_EQ(after.out, "0 regular empty file\n");
}

// A folder made here is the current folder of what runs in it while the
// polls list the folders again: news of the folder itself must not take it
// from under that program (getcwd fails in a folder whose name the kernel
// dropped), as git needs at each start.
TEST_F(NamesTest, AFolderMadeHereStaysTheCurrentFolderOfWhatRunsInIt) {
  MOUNT_OR_SKIP();
  auto r = sh("python3 -c \"\nimport os\nos.mkdir('made')\nos.chdir('made')\nfor i in range(100):\n"
              "  with open('n%d.md' % i, 'w') as f:\n    f.write(str(i))\n    os.fsync(f.fileno())\n"
              "  assert os.getcwd().endswith('/Work/made'), i\n\"",
              work());
  EXPECT_EQ(r.status, 0) << r.out << r.err << mountLog();
  ASSERT_TRUE(eventually([&] { return server->findDocument(w, "n99").has_value(); }, 20s));
}

TEST_F(NamesTest, GitMakesARepositoryAndWorksInIt) {
  if (!haveGit()) GTEST_SKIP() << "git is not installed";
  MOUNT_OR_SKIP();
  const fs::path repo = work() / "repo";
  ASSERT_EQ(run({"mkdir", repo.string()}, {}, {}, 20s).status, 0);
  auto step = [&](std::vector<std::string> args) {
    auto r = git(args, repo);
    EXPECT_EQ(r.status, 0) << "git " << args[0] << ": " << r.out << r.err << mountLog();
    return r;
  };
  step({"init", "-q"});
  step({"status"});
  for (int i = 1; i <= 3; ++i) {
    ASSERT_EQ(sh("printf 'line " + std::to_string(i) + "\\n' >> notes.txt", repo).status, 0);
    step({"add", "notes.txt"});
    step({"commit", "-q", "-m", "Change " + std::to_string(i)});
  }
  EXPECT_EQ(step({"status", "--porcelain"}).out, "");
  EXPECT_EQ(step({"log", "--format=%s"}).out, "Change 3\nChange 2\nChange 1\n");
  step({"branch", "side"});
  step({"checkout", "-q", "side"});
  ASSERT_EQ(sh("printf 'side\\n' > side.txt", repo).status, 0);
  step({"add", "side.txt"});
  step({"commit", "-q", "-m", "On the side"});
  step({"checkout", "-q", "main"});
  EXPECT_EQ(sh("ls", repo, 20s).out, "notes.txt\n");
  EXPECT_EQ(step({"branch", "--format=%(refname:short)"}).out, "main\nside\n");
  step({"gc", "-q"});
  step({"fsck", "--no-progress"});
  EXPECT_EQ(step({"log", "--format=%s", "side"}).out, "On the side\nChange 3\nChange 2\nChange 1\n");
  EXPECT_EQ(step({"config", "--get", "core.bare"}).out, "false\n") << "git's rewrite of its config is kept";
}

TEST_F(NamesTest, GitClonesARepositoryOfAFewHundredCommitsIntoIt) {
  if (!haveGit()) GTEST_SKIP() << "git is not installed";
  // The source, made outside the mount in one fast-import: 300 commits
  // over 20 small files.
  const fs::path source = madeFolder(root.path() / "source");
  ASSERT_EQ(git({"init", "-q"}, source).status, 0);
  std::string stream;
  for (int i = 0; i < 300; ++i) {
    std::string message = "Commit " + std::to_string(i), text = "line " + std::to_string(i) + "\n";
    stream += "commit refs/heads/main\nmark :" + std::to_string(i + 1) + "\ncommitter Test <t@example.org> " +
              std::to_string(1700000000 + i) + " +0000\ndata " + std::to_string(message.size()) + "\n" + message + "\n";
    if (i > 0) stream += "from :" + std::to_string(i) + "\n";
    stream += "M 100644 inline f" + std::to_string(i % 20) + ".txt\ndata " + std::to_string(text.size()) + "\n" + text + "\n";
  }
  std::ofstream(root.path() / "commits") << stream;
  auto imported = sh("git fast-import --quiet < '" + (root.path() / "commits").string() + "'", source);
  ASSERT_EQ(imported.status, 0) << imported.err;
  auto expected = git({"log", "--format=%H %s"}, source);
  ASSERT_EQ(std::count(expected.out.begin(), expected.out.end(), '\n'), 300);

  MOUNT_OR_SKIP();
  // Through git's own transport (packs, their indexes, renames) and as a
  // local copy of the files.
  for (std::string how : {"--no-local", ""}) {
    const std::string name = how.empty() ? "copied" : "fetched";
    std::vector<std::string> args{"clone", "-q", source.string(), name};
    if (!how.empty()) args.insert(args.begin() + 1, how);
    auto cloned = git(args, work());
    ASSERT_EQ(cloned.status, 0) << how << ": " << cloned.err << mountLog();
    EXPECT_EQ(git({"log", "--format=%H %s"}, work() / name).out, expected.out) << how;
    auto status = git({"status", "--porcelain"}, work() / name);
    EXPECT_EQ(status.status, 0) << how << ": " << status.err;
    EXPECT_EQ(status.out, "") << how;
    EXPECT_EQ(sh("cat f19.txt", work() / name, 20s).out, "line 299\n") << how;
  }
}

}  // namespace
