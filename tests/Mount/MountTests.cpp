// The mount, mounted: `quorvane-files mount` over the fake server in a
// temporary folder, used by the programs a user runs (ls, stat, cat, cp,
// find, grep, df, a shell), as processes. Each test checks what they show
// and what the fake server was asked. Where FUSE cannot be used here the
// tests are skipped with the reason; with QUORVANE_REQUIRE_FUSE=1 (CI sets
// it where /dev/fuse exists) they fail instead.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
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

const std::string referenceLine = "/// <reference path=\"quorvane.d.ts\" />\n";

// ------------------------------------------------------------------ processes

struct Ran {
  int status = -1;  // the exit status; 128 + the signal that ended it
  std::string out, err;
  std::chrono::milliseconds took{0};
  bool finished = false;  // within its limit (else it was killed)
};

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
  env.push_back("LC_ALL=C");
  return env;
}

// Runs a program to its end (killed after `limit`), with what it writes.
Ran run(std::vector<std::string> argv, std::chrono::milliseconds limit = 30s, const std::vector<std::string>& extraEnv = {}) {
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  auto env = environment(extraEnv);
  auto args = pointers(argv);
  auto envp = pointers(env);
  pid_t pid = -1;
  const auto started = std::chrono::steady_clock::now();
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
  const auto deadline = started + limit;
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
  r.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  return r;
}

Ran sh(const std::string& script, std::chrono::milliseconds limit = 30s) { return run({"/bin/sh", "-c", script}, limit); }

std::string shellWord(const fs::path& p) {
  std::string out = "'";
  for (char c : p.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// A program started in the background; ended (SIGKILL) when the value goes.
class Background {
 public:
  Background() = default;
  Background(std::vector<std::string> argv, const fs::path& output, const std::vector<std::string>& extraEnv = {}) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    auto env = environment(extraEnv);
    auto args = pointers(argv);
    auto envp = pointers(env);
    if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  Background(Background&& o) noexcept : pid_(std::exchange(o.pid_, -1)), status_(o.status_) {}
  Background& operator=(Background&& o) noexcept {
    end();
    pid_ = std::exchange(o.pid_, -1);
    status_ = o.status_;
    return *this;
  }
  ~Background() { end(); }

  pid_t pid() const { return pid_; }
  bool running() const { return pid_ > 0 && !status_; }
  // Whether it ended (without waiting); its status then in status().
  bool ended() {
    if (pid_ <= 0) return true;
    if (status_) return true;
    int raw = 0;
    if (::waitpid(pid_, &raw, WNOHANG) == pid_) status_ = exitStatusOf(raw);
    return status_.has_value();
  }
  bool endsWithin(std::chrono::milliseconds limit) { return eventually([&] { return ended(); }, limit); }
  std::optional<int> status() const { return status_; }
  void signal(int s) const {
    if (pid_ > 0 && !status_) ::kill(pid_, s);
  }
  void end() {
    if (pid_ <= 0) return;
    if (!ended()) {
      ::kill(pid_, SIGKILL);
      int raw = 0;
      ::waitpid(pid_, &raw, 0);
      status_ = exitStatusOf(raw);
    }
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};


// Holds the fake server's answers to one method until let go, counting
// those held: a server that is slow on purpose, for as long as a test says.
class Hold {
 public:
  void install(FakeServer& server) {
    server.afterAnswer([this](std::string_view method) {
      std::unique_lock lock(mutex_);
      if (!holding_ || method != method_) return;
      ++waiting_;
      changed_.notify_all();
      changed_.wait_for(lock, 120s, [this] { return !holding_; });
      --waiting_;
      changed_.notify_all();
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

// ------------------------------------------------------------------ fixture

class MountTest : public ::testing::Test {
 protected:
  MountTest() : server(std::make_unique<FakeServer>((sockets / "quorvaned.sock").string())) {
    server->seedSample();
    server->writeCredential(group, "default");
    hold.install(*server);
  }
  ~MountTest() override {
    hold.release();
    stopMount();
    helpers.clear();
  }

  // Mounts with these options (with a short poll for changes unless one
  // is given) and waits until the folder is mounted. Why not, for a skip.
  std::optional<std::string> mount(std::vector<std::string> options = {}) {
    std::vector<std::string> argv{QUORVANE_FILES_COMMAND, "--group", group.string(), "mount"};
    bool polls = false;
    for (const auto& o : options) polls = polls || o == "--poll-interval";
    if (!polls) options.insert(options.end(), {"--poll-interval", "0.2"});
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(mnt.string());
    return startMount(std::move(argv));
  }

  std::optional<std::string> startMount(std::vector<std::string> argv) {
    if (auto why = fuseUnavailable()) return why;
    // Mounted by this process: it says so once the folder is mounted (a
    // dead mount may be there until it clears it).
    const std::string said = "the workspaces are at " + mnt.string();
    auto count = [&] {
      std::string text = readFile(log);
      std::size_t n = 0;
      for (std::size_t at = text.find(said); at != std::string::npos; at = text.find(said, at + 1)) ++n;
      return n;
    };
    const std::size_t before = count();
    auto mountedNow = [&] { return count() > before && isMounted(mnt); };
    mountProcess = Background(std::move(argv), log, {"XDG_RUNTIME_DIR=" + runtime.string()});
    bool up = eventually([&] { return mountedNow() || mountProcess.ended(); }, 30s);
    if (up && mountedNow()) return std::nullopt;
    std::string logged = readFile(log);
    // Mounting may be refused here though /dev/fuse opens (a container).
    if (logged.find("fusermount3:") != std::string::npos || logged.find("not permitted") != std::string::npos ||
        logged.find("Permission denied") != std::string::npos)
      return "mounting is not allowed here: " + logged;
    ADD_FAILURE() << "the mount did not start: " << logged;
    return "the mount did not start";
  }

  // SIGTERM, as a user stops it; the folder is unmounted whatever happened.
  void stopMount() {
    if (mountProcess.running()) {
      mountProcess.signal(SIGTERM);
      if (!mountProcess.endsWithin(20s))
        ADD_FAILURE() << "the mount did not end on SIGTERM";
      else
        EXPECT_EQ(mountProcess.status(), 0) << mountLog();
    }
    mountProcess.end();
    if (isMounted(mnt)) run({"fusermount3", "-u", mnt.string()}, 10s);
    if (isMounted(mnt)) run({"fusermount3", "-uz", mnt.string()}, 10s);
  }

  std::string at(const std::string& path) const { return (mnt / path).string(); }
  Ran cat(const std::string& path, std::chrono::milliseconds limit = 30s) { return run({"cat", at(path)}, limit); }
  std::string mountLog() const { return readFile(log); }
  Ran files(std::vector<std::string> args) {
    args.insert(args.begin(), {QUORVANE_FILES_COMMAND, "--group", group.string()});
    return run(std::move(args), 60s, {"XDG_RUNTIME_DIR=" + runtime.string()});
  }
  // The fake server's document of that title, in whichever workspace.
  std::int64_t id(std::string_view title) const {
    for (std::int64_t w = 1; w < 64; ++w)
      if (auto d = server->findDocument(w, title)) return *d;
    throw std::runtime_error("no document " + std::string(title));
  }

  TemporaryFolder root{"quorvane-mount"};
  fs::path group = madeFolder(root.path() / "group");
  fs::path runtime = madeFolder(root.path() / "run");
  fs::path sockets = madeFolder(root.path() / "sock");
  fs::path mnt = madeFolder(root.path() / "mnt");
  fs::path out = madeFolder(root.path() / "out");
  fs::path log = root.path() / "mount.log";
  Hold hold;  // outlives the server, whose answers it may hold
  std::unique_ptr<FakeServer> server;
  Background mountProcess;
  std::vector<Background> helpers;
};

#define MOUNT_OR_SKIP(...) QUORVANE_MOUNT_OR_SKIP(mount(__VA_ARGS__))

// ------------------------------------------------------------------ listing

TEST_F(MountTest, ListsTheTreeWithWhatMayBeDone) {
  server->setLocked(id("Bread"), true);
  // Names kept long: what is counted below is the listings, not how often
  // a slow machine lets the kernel's names expire.
  MOUNT_OR_SKIP({"--attr-timeout", "60"});
  EXPECT_EQ(run({"ls", mnt.string()}).out, "Home\nWork\n");
  EXPECT_EQ(run({"ls", at("Work")}).out, "Automations\nNotes\nProjects\nWelcome.md\n");
  EXPECT_EQ(run({"ls", at("Work/Automations")}).out, "Daily digest.ts\nTidy up.ts\nquorvane.d.ts\ntsconfig.json\n");
  // Modes from what the presenter allows; the mounting user owns all.
  const std::string me = std::to_string(::getuid());
  struct Case {
    std::string path, expected;
  } cases[] = {
      {"", "555 directory"},
      {"Work", "755 directory"},
      {"Work/Automations", "755 directory"},
      {"Work/Notes/Archive", "755 directory"},
      {"Work/Welcome.md", "644 regular file"},
      {"Work/Automations/Tidy up.ts", "644 regular file"},
      {"Work/Automations/tsconfig.json", "444 regular file"},
      {"Work/Automations/quorvane.d.ts", "444 regular file"},
      {"Home/Recipes/Bread.md", "444 regular file"},
  };
  for (const auto& c : cases) {
    auto r = run({"stat", "-c", "%a %F %u", at(c.path)});
    EXPECT_EQ(r.out, c.expected + " " + me + "\n") << c.path << ": " << r.err;
  }
  auto long_ = run({"ls", "-l", at("Work/Notes")});
  EXPECT_EQ(long_.status, 0) << long_.err;
  EXPECT_NE(long_.out.find("-rw-r--r-- 1 "), std::string::npos) << long_.out;
  EXPECT_NE(long_.out.find(" Plan.md\n"), std::string::npos) << long_.out;
  // One listing per folder, the table folder's sizes once per version.
  server->resetCalls();
  auto tree = run({"ls", "-lR", at("Work")});
  EXPECT_EQ(tree.status, 0) << tree.err;
  EXPECT_NE(tree.out.find("Atlas.md"), std::string::npos);
  EXPECT_LE(server->calls("listDocuments"), 4) << "Work, Notes, Archive and Projects";
  EXPECT_LE(server->calls("getDocumentFile"), 2) << "one per document of the table folder";
  server->resetCalls();
  EXPECT_EQ(run({"ls", "-lR", at("Work")}).out, tree.out);
  EXPECT_EQ(server->calls("getDocumentFile"), 0) << "sizes are kept per version";
  // Within the presenter's freshness a second listing asks nothing.
  run({"ls", "-l", at("Home/Recipes")});
  auto listed = std::chrono::steady_clock::now();
  server->resetCalls();
  run({"ls", "-l", at("Home/Recipes")});
  if (std::chrono::steady_clock::now() - listed < 1500ms) {
    std::vector<std::string> asked = server->callOrder();
    std::erase(asked, "listChanges");  // the poll's own
    EXPECT_EQ(asked, std::vector<std::string>{});
  }
}

TEST_F(MountTest, ALargeFolderIsOneListing) {
  std::int64_t big = server->addFolder(1, "Big");
  for (int i = 0; i < 3000; ++i) server->addDocument(1, "Note " + std::to_string(i), "text " + std::to_string(i) + "\n", big);
  // Names and attributes kept for a minute: however long the listing
  // takes on a busy machine, nothing is asked again per name.
  MOUNT_OR_SKIP({"--attr-timeout", "60"});
  ASSERT_EQ(run({"stat", at("Work/Big")}).status, 0);
  server->resetCalls();
  auto listed = run({"ls", "-l", at("Work/Big")});
  ASSERT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(std::count(listed.out.begin(), listed.out.end(), '\n'), 3001) << "a total line and 3000 files";
  EXPECT_LE(server->calls("listDocuments"), 1);
  EXPECT_EQ(server->calls("getDocumentFile"), 0);
  EXPECT_EQ(cat("Work/Big/Note 2999.md").out, "text 2999\n");
}

TEST_F(MountTest, ANumberNamesOneItemForTheMountsLife) {
  MOUNT_OR_SKIP();
  auto first = run({"stat", "-c", "%i", at("Work/Notes/Plan.md"), at("Work/Welcome.md"), at("Work")});
  ASSERT_EQ(first.status, 0) << first.err;
  // The kernel forgets what it held (as under memory pressure); asked
  // again, each item has its number.
  if (::geteuid() == 0) {
    std::ofstream("/proc/sys/vm/drop_caches") << "2\n";
  }
  EXPECT_EQ(run({"stat", "-c", "%i", at("Work/Notes/Plan.md"), at("Work/Welcome.md"), at("Work")}).out, first.out);
  EXPECT_EQ(run({"stat", "-c", "%i", mnt.string()}).out, "1\n");
  std::istringstream numbers(first.out);
  std::string a, b, c;
  numbers >> a >> b >> c;
  EXPECT_NE(a, b);
  EXPECT_NE(b, c);
}

TEST_F(MountTest, FreeSpaceLinksDevicesAndAttributes) {
  MOUNT_OR_SKIP();
  auto df = run({"df", mnt.string()});
  EXPECT_EQ(df.status, 0) << df.err;
  EXPECT_NE(df.out.find("quorvane"), std::string::npos) << df.out;
  EXPECT_EQ(run({"stat", "-f", "-c", "%l", mnt.string()}).out, "255\n");
  EXPECT_NE(run({"stat", "-f", "-c", "%a", mnt.string()}).out, "0\n");
  server->resetCalls();
  struct Case {
    std::string script, said;
  } cases[] = {
      {"ln -s Welcome.md " + shellWord(at("Work/link")), "Operation not permitted"},
      {"ln " + shellWord(at("Work/Welcome.md")) + " " + shellWord(at("Work/hard")), "Operation not permitted"},
      {"mkfifo " + shellWord(at("Work/fifo")), "Operation not permitted"},
  };
  for (const auto& c : cases) {
    auto r = sh(c.script);
    EXPECT_NE(r.status, 0) << c.script;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << c.script << ": " << r.err;
  }
  char buffer[16];
  for (int round = 0; round < 2; ++round) {
    errno = 0;
    EXPECT_EQ(::getxattr(at("Work/Welcome.md").c_str(), "user.x", buffer, sizeof buffer), -1);
    EXPECT_EQ(errno, EOPNOTSUPP);
    errno = 0;
    EXPECT_EQ(::setxattr(at("Work/Welcome.md").c_str(), "user.x", "1", 1, 0), -1);
    EXPECT_EQ(errno, EOPNOTSUPP);
  }
  for (const char* write : {"saveDocumentFile", "renameDocument", "deleteDocument", "createDocumentFolder", "moveDocument"})
    EXPECT_EQ(server->calls(write), 0) << write;
  EXPECT_EQ(server->text(id("Welcome")), "# Welcome\n\nThis is a sample workspace of the fake server.\n");
}

// ------------------------------------------------------------------ reading

TEST_F(MountTest, ReadsWhatTheListingPromises) {
  MOUNT_OR_SKIP();
  struct Case {
    std::string path, starts;
  } cases[] = {
      {"Work/Notes/Plan.md", "# Plan\n\n- Ship the file presenter."},
      {"Work/Projects/Atlas.md", "# Atlas"},
      {"Work/Automations/Tidy up.ts", referenceLine + "export default"},
      {"Work/Automations/tsconfig.json", "{\n  \"compilerOptions\""},
      {"Work/Automations/quorvane.d.ts", "// The Quorvane scripting interface."},
      {"Home/Shopping list.md", "- Milk\n"},
  };
  for (const auto& c : cases) {
    auto read = cat(c.path);
    EXPECT_EQ(read.status, 0) << c.path << ": " << read.err;
    EXPECT_EQ(read.out.rfind(c.starts, 0), 0u) << c.path << ": " << read.out;
    EXPECT_EQ(run({"stat", "-c", "%s", at(c.path)}).out, std::to_string(read.out.size()) + "\n") << c.path;
  }
  EXPECT_EQ(cat("Work/Automations/tsconfig.json").out.size(), 129u);
  EXPECT_EQ(cat("Work/Notes/Plan.md").out, server->text(id("Plan")));

  auto copied = run({"cp", "-r", at("Work"), (out / "Work").string()});
  ASSERT_EQ(copied.status, 0) << copied.err;
  EXPECT_EQ(readFile(out / "Work/Notes/Archive/Old ideas.md"), server->text(id("Old ideas")));
  EXPECT_EQ(readFile(out / "Work/Automations/Daily digest.ts").rfind(referenceLine, 0), 0u);

  auto found = sh("cd " + shellWord(mnt) + " && find . -type f | sort");
  EXPECT_EQ(found.out,
            "./Home/Automations/quorvane.d.ts\n./Home/Automations/tsconfig.json\n./Home/Recipes/Bread.md\n"
            "./Home/Shopping list.md\n./Work/Automations/Daily digest.ts\n"
            "./Work/Automations/Tidy up.ts\n./Work/Automations/quorvane.d.ts\n./Work/Automations/tsconfig.json\n"
            "./Work/Notes/Archive/Old ideas.md\n./Work/Notes/Meeting 2026\u221512\u221501.md\n./Work/Notes/Plan.md\n"
            "./Work/Projects/Atlas.md\n./Work/Projects/Beacon.md\n./Work/Welcome.md\n");
  auto grep = sh("cd " + shellWord(mnt) + " && grep -r 'Ship the file presenter' .");
  EXPECT_EQ(grep.out, "./Work/Notes/Plan.md:- Ship the file presenter.\n") << grep.err;

  // An open file's contents are nowhere in a folder, not even while it is
  // read; and none is left behind.
  const fs::path handed = runtime / "quorvane-files" / "default";
  auto held = sh("exec 3< " + shellWord(at("Work/Notes/Plan.md")) + " && ls -A " + shellWord(handed) + " && cat <&3");
  EXPECT_EQ(held.status, 0) << held.err;
  EXPECT_EQ(held.out, server->text(id("Plan")));
  EXPECT_TRUE(fs::is_empty(handed));
}

TEST_F(MountTest, TheSizeIsWhatIsReadAfterAChangeElsewhere) {
  // No poll: only what opening the file learns.
  MOUNT_OR_SKIP({"--poll-interval", "600", "--attr-timeout", "30"});
  EXPECT_EQ(cat("Work/Notes/Plan.md").out, server->text(id("Plan")));
  EXPECT_EQ(run({"stat", "-c", "%s", at("Work/Notes/Plan.md")}).out, std::to_string(server->text(id("Plan")).size()) + "\n");
  // The kernel keeps the pages it read only while the version is the
  // same: an edit that keeps the size is read anew.
  std::string same = server->text(id("Plan"));
  same[2] = 'p';
  server->setText(id("Plan"), same);
  EXPECT_EQ(cat("Work/Notes/Plan.md").out, same);
  const std::string longer = server->text(id("Plan")) + "- And a line added elsewhere, longer than the old text's end.\n";
  server->setText(id("Plan"), longer);
  // The kernel still holds the old size: opening the file tells it the
  // size of what was fetched, before anything is read, and the bytes are
  // all read.
  const std::string file = shellWord(at("Work/Notes/Plan.md"));
  auto opened = [&] { return sh("exec 3< " + file + " && stat -c %s " + file + " && cat <&3"); };
  auto after = opened();
  EXPECT_EQ(after.out, std::to_string(longer.size()) + "\n" + longer) << after.err;
  const std::string shorter = "# Plan\n";
  server->setText(id("Plan"), shorter);
  after = opened();
  EXPECT_EQ(after.out, std::to_string(shorter.size()) + "\n" + shorter) << after.err;
}

// ------------------------------------------------------------------ changes

TEST_F(MountTest, ChangesMadeElsewhereShowWithinThePoll) {
  // The kernel would keep every name for ten minutes: only the poll tells
  // it otherwise.
  MOUNT_OR_SKIP({"--attr-timeout", "600"});
  auto number = run({"stat", "-c", "%i", at("Work/Notes/Plan.md")});
  ASSERT_EQ(number.status, 0) << number.err;
  EXPECT_EQ(cat("Work/Welcome.md").out, server->text(id("Welcome")));
  EXPECT_NE(run({"stat", at("Work/Notes/Fresh.md")}).status, 0);

  // Renamed by another process, through the command.
  auto moved = files({"mv", "Work/Notes/Plan.md", "Work/Notes/Plans.md"});
  ASSERT_EQ(moved.status, 0) << moved.err;
  EXPECT_TRUE(eventually([&] { return cat("Work/Notes/Plans.md").status == 0 && cat("Work/Notes/Plan.md").status != 0; }, 15s));
  EXPECT_TRUE(eventually([&] { return run({"ls", at("Work/Notes")}).out == "Archive\nMeeting 2026\u221512\u221501.md\nPlans.md\n"; }, 10s));
  EXPECT_EQ(run({"stat", "-c", "%i", at("Work/Notes/Plans.md")}).out, number.out) << "the same item keeps its number";

  // Made, deleted and edited on the server (an edit of the same length,
  // which no size gives away).
  server->addDocument(1, "Fresh", "new\n", server->findFolder(1, "Notes"));
  EXPECT_TRUE(eventually([&] { return cat("Work/Notes/Fresh.md").out == "new\n"; }, 15s));
  server->deleteDocument(id("Meeting 2026/12/01"));
  EXPECT_TRUE(eventually([&] { return cat("Work/Notes/Meeting 2026\u221512\u221501.md").status != 0; }, 15s));
  auto gone = cat("Work/Notes/Meeting 2026\u221512\u221501.md");
  EXPECT_NE(gone.err.find("No such file or directory"), std::string::npos) << gone.err;
  // A listing may come from what the presenter fetched a moment before.
  EXPECT_TRUE(eventually([&] { return run({"ls", at("Work/Notes")}).out == "Archive\nFresh.md\nPlans.md\n"; }, 10s));
  std::string welcome = server->text(id("Welcome"));
  std::string edited = welcome;
  edited[2] = 'w';
  server->setText(id("Welcome"), edited);
  EXPECT_TRUE(eventually([&] { return cat("Work/Welcome.md").out == edited; }, 15s)) << cat("Work/Welcome.md").out;
}

// The kernel keeps a file's attributes for as long as --attr-timeout says,
// through its held-open files too: only the poll's word that the item
// changed makes it ask again. Nothing here opens the path anew until the
// sizes are seen, since an open tells the kernel the size of what it
// fetched.
TEST_F(MountTest, AChangeElsewhereReachesAttributesTheKernelKeepsLong) {
  MOUNT_OR_SKIP({"--attr-timeout", "600"});
  const std::string path = "Work/Notes/Plan.md";
  auto attributes = [&] { return run({"stat", "-c", "%s %a %Y", at(path)}).out; };
  const std::string before = attributes();
  const std::string old = server->text(id("Plan"));
  ASSERT_EQ(before.rfind(std::to_string(old.size()) + " 644 ", 0), 0u) << before;
  const std::string longer = old + "- A line added elsewhere.\n";

  // A process that holds the file open, read whole, and watches its size
  // through that descriptor until it is the new one (or 30 s pass).
  const fs::path heldLog = out / "held.log";
  Background held({"python3", "-c",
                   "import os, sys, time\n"
                   "fd = os.open(sys.argv[1], os.O_RDONLY)\n"
                   "os.read(fd, 1 << 20)\n"
                   "print('open', os.fstat(fd).st_size, flush=True)\n"
                   "want = int(sys.argv[2])\n"
                   "end = time.monotonic() + 30\n"
                   "while os.fstat(fd).st_size != want and time.monotonic() < end:\n"
                   "    time.sleep(0.02)\n"
                   "print('held', os.fstat(fd).st_size, flush=True)\n",
                   at(path), std::to_string(longer.size())},
                  heldLog);
  ASSERT_TRUE(eventually([&] { return readFile(heldLog).find('\n') != std::string::npos || held.ended(); }, 20s));
  ASSERT_EQ(readFile(heldLog), "open " + std::to_string(old.size()) + "\n");

  server->setText(id("Plan"), longer);
  EXPECT_TRUE(eventually([&] { return attributes().rfind(std::to_string(longer.size()) + " 644 ", 0) == 0; }, 15s))
      << attributes();
  EXPECT_NE(attributes(), before) << "the modification time is the edit's";
  ASSERT_TRUE(held.endsWithin(20s));
  EXPECT_EQ(readFile(heldLog), "open " + std::to_string(old.size()) + "\nheld " + std::to_string(longer.size()) + "\n");
  EXPECT_EQ(cat(path).out, longer);

  // Locked elsewhere: the same file becomes read-only, its size the same.
  server->setLocked(id("Plan"), true);
  EXPECT_TRUE(eventually([&] { return attributes().rfind(std::to_string(longer.size()) + " 444 ", 0) == 0; }, 15s))
      << attributes();
}

TEST_F(MountTest, RenamesEveryTenthOfASecondNeverStallIt) {
  MOUNT_OR_SKIP();
  std::atomic<bool> done{false};
  std::int64_t bread = id("Bread");
  // Another client renames a document ten times a second; a process of
  // this computer renames another one through the command meanwhile.
  std::thread renamer([&] {
    for (int i = 0; !done; ++i) {
      server->renameDocument(bread, "Bread " + std::to_string(i % 7));
      std::this_thread::sleep_for(100ms);  // the pace of the changes, not a wait
    }
  });
  std::thread mover([&] {
    for (int i = 0; !done && i < 6; ++i)
      files({"mv", i % 2 ? "Home/Groceries.md" : "Home/Shopping list.md", i % 2 ? "Home/Shopping list.md" : "Home/Groceries.md"});
  });
  // Stopped and joined however the loop below ends.
  struct Joined {
    std::atomic<bool>& done;
    std::thread &a, &b;
    ~Joined() {
      done = true;
      a.join();
      b.join();
    }
  } joined{done, renamer, mover};
  int rounds = 0;
  for (; rounds < 8; ++rounds) {
    auto tree = run({"ls", "-lR", mnt.string()}, 15s);
    ASSERT_TRUE(tree.finished) << "ls -lR hung";
    EXPECT_NE(tree.out.find("Plan.md"), std::string::npos);
    auto read = cat("Work/Notes/Plan.md", 15s);
    ASSERT_TRUE(read.finished);
    EXPECT_EQ(read.out, server->text(id("Plan"))) << read.err;
  }
  EXPECT_EQ(rounds, 8);
}

// ------------------------------------------------------------------ failures

TEST_F(MountTest, AServerThatGoesAndComesBack) {
  MOUNT_OR_SKIP({"--request-limit", "5"});
  const std::string welcome = server->text(id("Welcome"));
  // A file opened before the server goes keeps being read.
  int fd = ::open(at("Work/Welcome.md").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  server->stopListening();
  auto failed = cat("Work/Notes/Plan.md", 20s);
  EXPECT_EQ(failed.status, 1);
  EXPECT_NE(failed.err.find("Input/output error"), std::string::npos) << failed.err;
  EXPECT_EQ(failed.err.find("not connected"), std::string::npos) << failed.err;
  EXPECT_LT(failed.took, 10s);
  // One line says why, in the command's words.
  EXPECT_TRUE(eventually([&] {
    return mountLog().find("quorvane-files: open Work/Notes/Plan.md: NSFileProviderErrorDomain -1004: Couldn\u2019t reach Quorvane: ") !=
           std::string::npos;
  }, 5s)) << mountLog();
  char buffer[256];
  ssize_t n = ::pread(fd, buffer, sizeof buffer, 0);
  EXPECT_EQ(std::string(buffer, std::size_t(std::max<ssize_t>(n, 0))), welcome);
  ::close(fd);
  auto listing = run({"ls", at("Work/Notes")}, 20s);
  EXPECT_TRUE(listing.finished);
  EXPECT_EQ(listing.err.find("not connected"), std::string::npos) << listing.err;

  server->listenAgain();
  EXPECT_TRUE(eventually([&] { return cat("Work/Notes/Plan.md").out == server->text(id("Plan")); }, 20s));
  EXPECT_EQ(run({"ls", at("Work/Notes")}).status, 0);
}

TEST_F(MountTest, ASlowAnswerHoldsUpNothingAndCtrlCEndsTheWait) {
  MOUNT_OR_SKIP({"--request-limit", "60"});
  hold.hold("getDocumentFile");
  Background reader({"cat", at("Work/Notes/Plan.md")}, out / "reader.txt");
  ASSERT_TRUE(eventually([&] { return hold.waiting() == 1; }, 20s));
  // Other folders answer meanwhile.
  auto other = run({"ls", "-l", at("Home")}, 10s);
  EXPECT_TRUE(other.finished);
  EXPECT_NE(other.out.find("Shopping list.md"), std::string::npos) << other.err;
  // Ctrl-C: the open is answered at once, not when the server answers.
  reader.signal(SIGINT);
  EXPECT_TRUE(reader.endsWithin(5s)) << "cat still waits for the server";
  EXPECT_TRUE(eventually([&] { return mountLog().find("open Work/Notes/Plan.md: NSCocoaErrorDomain 3072") != std::string::npos; }, 5s))
      << mountLog();
  hold.release();
  EXPECT_EQ(cat("Work/Notes/Plan.md").out, server->text(id("Plan")));
}

TEST_F(MountTest, TheMountsOwnLimitAnswersETIMEDOUT) {
  MOUNT_OR_SKIP({"--request-limit", "2"});
  hold.hold("getDocumentFile");
  auto read = cat("Work/Notes/Plan.md", 30s);
  hold.release();
  EXPECT_EQ(read.status, 1);
  EXPECT_NE(read.err.find("Connection timed out"), std::string::npos) << read.err;
  EXPECT_GE(read.took, 1900ms);
  EXPECT_LT(read.took, 15s);
  EXPECT_TRUE(eventually([&] {
    return mountLog().find("quorvane-files: open Work/Notes/Plan.md: NSCocoaErrorDomain 3072: The request took too long.") !=
           std::string::npos;
  }, 5s)) << mountLog();
}

// ------------------------------------------------------------------ life

TEST_F(MountTest, SIGTERMUnmountsWithARequestInFlightAndAShellInside) {
  MOUNT_OR_SKIP({"--request-limit", "60"});
  hold.hold("getDocumentFile");
  Background reader({"cat", at("Work/Notes/Plan.md")}, out / "reader.txt");
  Background shell({"/bin/sh", "-c", "cd " + shellWord(at("Work")) + " && exec sleep 600"}, out / "shell.txt");
  ASSERT_TRUE(eventually([&] { return hold.waiting() == 1; }, 20s));
  mountProcess.signal(SIGTERM);
  ASSERT_TRUE(mountProcess.endsWithin(10s)) << mountLog();
  EXPECT_EQ(mountProcess.status(), 0) << mountLog();
  EXPECT_TRUE(reader.endsWithin(5s));
  EXPECT_NE(reader.status(), 0);
  EXPECT_FALSE(isMounted(mnt));
  hold.release();
}

TEST_F(MountTest, SIGINTUnmountsToo) {
  MOUNT_OR_SKIP();
  EXPECT_EQ(run({"ls", mnt.string()}).out, "Home\nWork\n");
  mountProcess.signal(SIGINT);
  ASSERT_TRUE(mountProcess.endsWithin(10s)) << mountLog();
  EXPECT_EQ(mountProcess.status(), 0) << mountLog();
  EXPECT_FALSE(isMounted(mnt));
}

// Nobody but the mounting user, root included, enters unless the mount
// lets others in.
TEST_F(MountTest, OthersEnterOnlyWithAllowOther) {
  if (::geteuid() != 0 || run({"/bin/sh", "-c", "command -v setpriv"}).status != 0) GTEST_SKIP() << "needs root and setpriv";
  ::chmod(root.path().c_str(), 0755);
  auto asNobody = [&] { return run({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "ls", mnt.string()}); };
  MOUNT_OR_SKIP();
  auto refused = asNobody();
  EXPECT_NE(refused.status, 0);
  EXPECT_NE(refused.err.find("Permission denied"), std::string::npos) << refused.err;
  stopMount();
  MOUNT_OR_SKIP({"--allow-other"});
  EXPECT_EQ(asNobody().out, "Home\nWork\n");
}

TEST_F(MountTest, AKilledMountLeavesNothingAndMountsAgain) {
  MOUNT_OR_SKIP();
  EXPECT_EQ(run({"ls", mnt.string()}).out, "Home\nWork\n");
  mountProcess.signal(SIGKILL);
  ASSERT_TRUE(mountProcess.endsWithin(10s));
  // A sanitized process takes a while to end: its descriptors close last.
  EXPECT_TRUE(eventually([&] { return !isMounted(mnt); }, 30s)) << "a dead mount was left";
  MOUNT_OR_SKIP();
  EXPECT_EQ(run({"ls", mnt.string()}).out, "Home\nWork\n");

  // A dead mount from a crash that took its unmounting helper along:
  // cleared when mounting again.
  std::vector<pid_t> helpersOf;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::string line = readFile(entry.path() / "cmdline");
    if (line.rfind("fusermount3", 0) != std::string::npos && line.find(mnt.string()) != std::string::npos) {
      try {
        helpersOf.push_back(std::stoi(entry.path().filename().string()));
      } catch (...) {
      }
    }
  }
  // libfuse's unmounting helper watches for the mount to end; gone first,
  // it leaves the dead mount that a crash of both leaves.
  for (pid_t h : helpersOf) ::kill(h, SIGKILL);
  mountProcess.signal(SIGKILL);
  ASSERT_TRUE(mountProcess.endsWithin(10s));
  struct stat st {};
  ASSERT_FALSE(helpersOf.empty()) << "no unmounting helper (auto_unmount) runs for the mount";
  ASSERT_TRUE(eventually([&] { return ::stat(mnt.c_str(), &st) != 0 && errno == ENOTCONN; }, 30s));
  MOUNT_OR_SKIP();
  EXPECT_EQ(run({"ls", mnt.string()}).out, "Home\nWork\n");
}

TEST_F(MountTest, StartedFromAScriptWithSIGINTIgnored) {
  const std::string command = std::string("trap '' INT; exec ") + QUORVANE_FILES_COMMAND + " --group " + shellWord(group) +
                              " mount --poll-interval 0.2 " + shellWord(mnt);
  if (auto why = startMount({"/bin/sh", "-c", command})) {
    if (fuseRequired()) FAIL() << *why;
    GTEST_SKIP() << *why;
  }
  mountProcess.signal(SIGINT);
  // Still there: SIGINT stays ignored, as the script asked.
  EXPECT_EQ(run({"ls", mnt.string()}).out, "Home\nWork\n");
  EXPECT_FALSE(mountProcess.ended());
  mountProcess.signal(SIGTERM);
  ASSERT_TRUE(mountProcess.endsWithin(10s));
  EXPECT_EQ(mountProcess.status(), 0);
  EXPECT_FALSE(isMounted(mnt));
}

TEST_F(MountTest, WhatStandsInTheWayIsSaidInOneSentence) {
  if (auto why = fuseUnavailable()) {
    if (fuseRequired()) FAIL() << *why;
    GTEST_SKIP() << *why;
  }
  auto noFolder = files({"mount", (root.path() / "nowhere").string()});
  EXPECT_EQ(noFolder.status, 1);
  EXPECT_NE(noFolder.err.find("There is no folder"), std::string::npos) << noFolder.err;
  auto usage = files({"mount", "--poll-interval", "soon", mnt.string()});
  EXPECT_EQ(usage.status, 2);
  EXPECT_NE(usage.err.find("--poll-interval takes a number of seconds, not soon"), std::string::npos) << usage.err;
  // Without fusermount3 on the way.
  auto noHelper = run({QUORVANE_FILES_COMMAND, "--group", group.string(), "mount", mnt.string()}, 30s,
                      {"PATH=" + (root.path() / "empty").string()});
  EXPECT_EQ(noHelper.status, 1);
  EXPECT_NE(noHelper.err.find("fusermount3 isn\u2019t installed"), std::string::npos) << noHelper.err;
  // A user who may not open /dev/fuse.
  struct stat device {};
  if (::geteuid() == 0 && ::stat("/dev/fuse", &device) == 0 && (device.st_mode & 0006) == 0 &&
      run({"/bin/sh", "-c", "command -v setpriv"}).status == 0) {
    ::chmod(root.path().c_str(), 0755);
    ::chmod(mnt.c_str(), 0777);
    const std::vector<std::string> asNobody{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", QUORVANE_FILES_COMMAND};
    // That user must be able to run the program at all: not so from a build
    // under a folder only its owner may enter, nor with a sanitizer's
    // options naming a file that user cannot read.
    auto args = asNobody;
    args.push_back("--version");
    if (auto runs = run(args); runs.status != 0) {
      std::cout << "[   NOTE   ] the /dev/fuse case is left out: user 65534 cannot run " << QUORVANE_FILES_COMMAND << ": "
                << runs.err << "\n";
    } else {
      args = asNobody;
      args.insert(args.end(), {"mount", mnt.string()});
      auto nobody = run(args);
      EXPECT_EQ(nobody.status, 1);
      EXPECT_NE(nobody.err.find("This user can\u2019t open /dev/fuse"), std::string::npos) << nobody.err;
    }
  }
  EXPECT_FALSE(isMounted(mnt));
}

}  // namespace
