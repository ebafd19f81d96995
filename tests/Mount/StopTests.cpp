// Stopping the mount while programs write: `quorvane-files mount` over the
// fake server, python3 holding files open for writing (as a program between
// two writes does), then SIGTERM. What a stop cannot send is never sent cut:
// it is kept whole beside the mount's kept files, named with where, and the
// mount exits 1. Where FUSE cannot be used the tests are skipped with the
// reason (failed with QUORVANE_REQUIRE_FUSE=1).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Host/Mount/Unsent.hpp"
#include "support/Eventually.hpp"
#include "support/FakeServer.hpp"
#include "support/MountChecks.hpp"
#include "support/TemporaryFolder.hpp"

extern char** environ;

namespace {

using namespace quorvane::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A program started with its output in a file; killed when the value goes.
class Process {
 public:
  Process() = default;
  Process(std::vector<std::string> argv, const fs::path& output, std::vector<std::string> extraEnv = {}) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    env.push_back("LC_ALL=C");
    std::vector<char*> args, envp;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  Process(Process&& o) noexcept : pid_(std::exchange(o.pid_, -1)), status_(o.status_) {}
  Process& operator=(Process&& o) noexcept {
    end();
    pid_ = std::exchange(o.pid_, -1);
    status_ = o.status_;
    return *this;
  }
  ~Process() { end(); }

  bool running() { return pid_ > 0 && !ended(); }
  bool ended() {
    if (pid_ <= 0 || status_) return true;
    int raw = 0;
    if (::waitpid(pid_, &raw, WNOHANG) == pid_) status_ = exitStatusOf(raw);
    return status_.has_value();
  }
  std::optional<int> status() const { return status_; }
  void signal(int s) {
    if (running()) ::kill(pid_, s);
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

// Runs a program to its end (killed after 60 s); its exit status.
int run(std::vector<std::string> argv, const fs::path& output) {
  Process p(std::move(argv), output);
  if (!eventually([&] { return p.ended(); }, 60s)) return -1;
  return p.status().value_or(-1);
}

// A python3 program that opens each path given for writing (O_TRUNC),
// writes its text in chunks, touches the first argument when all is
// written, and holds every file open until it is killed.
const char* holdingWriter =
    "import os, sys, time\n"
    "ready, chunks, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])\n"
    "fds = []\n"
    "for n, path in enumerate(sys.argv[4:]):\n"
    "    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)\n"
    "    for c in range(chunks):\n"
    "        os.write(fd, (b'%d.%d ' % (n, c)).ljust(size, b'x'))\n"
    "    fds.append(fd)\n"
    "open(ready, 'w').close()\n"
    "time.sleep(120)\n";

// The text the writer gave file `n`.
std::string writtenText(int n, int chunks, std::size_t size) {
  std::string text;
  for (int c = 0; c < chunks; ++c) {
    std::string chunk = std::to_string(n) + "." + std::to_string(c) + " ";
    chunk.resize(size, 'x');
    text += chunk;
  }
  return text;
}

class StopTest : public ::testing::Test {
 protected:
  StopTest() : server(std::make_unique<FakeServer>((sockets / "quorvaned.sock").string())) {
    w = server->addWorkspace("Work");
    notes = server->addFolder(w, "Notes");
    plan = server->addDocument(w, "Plan", "# Plan\n\nOne.\n", notes);
    server->writeCredential(group, "default");
  }
  ~StopTest() override {
    writer.end();
    stop();
  }

  // Mounts and waits until the folder shows the workspace; why not, for a
  // skip.
  std::optional<std::string> mount() {
    if (auto why = fuseUnavailable()) return why;
    const std::string said = "the workspaces are at " + mnt.string();
    const std::size_t before = mentions(said);
    mounter = Process({QUORVANE_FILES_COMMAND, "--group", group.string(), "mount", "--poll-interval", "0.2", mnt.string()}, log,
                      {"XDG_RUNTIME_DIR=" + runtime.string()});
    bool up = eventually([&] { return (mentions(said) > before && isMounted(mnt)) || mounter.ended(); }, 30s);
    if (up && !mounter.ended()) return std::nullopt;
    std::string logged = readFile(log);
    if (logged.find("fusermount3:") != std::string::npos || logged.find("not permitted") != std::string::npos ||
        logged.find("Permission denied") != std::string::npos)
      return "mounting is not allowed here: " + logged;
    ADD_FAILURE() << "the mount did not start: " << logged;
    return "the mount did not start";
  }

  // SIGTERM, as a user stops it (unless it is ending already); the folder
  // is unmounted whatever happened. The mount's exit status, or -1.
  int stop() {
    int status = -1;
    mounter.signal(SIGTERM);
    if (eventually([&] { return mounter.ended(); }, 60s)) status = mounter.status().value_or(-1);
    mounter.end();
    if (isMounted(mnt)) run({"fusermount3", "-u", mnt.string()}, root.path() / "fusermount.out");
    if (isMounted(mnt)) run({"fusermount3", "-uz", mnt.string()}, root.path() / "fusermount.out");
    return status;
  }

  std::size_t mentions(const std::string& text) const {
    std::string logged = readFile(log);
    std::size_t n = 0;
    for (std::size_t at = logged.find(text); at != std::string::npos; at = logged.find(text, at + 1)) ++n;
    return n;
  }

  // Starts the holding writer on these paths of the mount and waits until
  // it has written them all.
  ::testing::AssertionResult startWriter(const std::vector<std::string>& paths, int chunks, std::size_t size) {
    fs::path ready = root.path() / "written";
    std::vector<std::string> argv{"python3", "-c", holdingWriter, ready.string(), std::to_string(chunks), std::to_string(size)};
    for (const auto& p : paths) argv.push_back(at(p));
    writer = Process(std::move(argv), root.path() / "writer.out");
    if (!eventually([&] { return fs::exists(ready) || writer.ended(); }, 60s) || !fs::exists(ready))
      return ::testing::AssertionFailure() << "the writer did not write: " << readFile(root.path() / "writer.out") << readFile(log);
    return ::testing::AssertionSuccess();
  }

  // The stop's lines that name a copy, by the path in the mount they name,
  // with where each says it is kept.
  std::map<std::string, fs::path> keptCopies() const {
    std::map<std::string, fs::path> kept;
    std::istringstream lines(readFile(log));
    const std::string open = "\u201c", close = "\u201d", where = "its text is kept in ";
    for (std::string line; std::getline(lines, line);) {
      std::size_t in = line.find(where), name = line.find(open);
      if (in == std::string::npos || name == std::string::npos) continue;
      std::size_t nameEnd = line.find(close, name);
      std::string path = line.substr(in + where.size());
      if (!path.empty() && path.back() == '.') path.pop_back();
      kept[line.substr(name + open.size(), nameEnd - name - open.size())] = path;
    }
    return kept;
  }

  std::string at(const std::string& path) const { return (mnt / path).string(); }

  TemporaryFolder root{"quorvane-stop"};
  fs::path group = madeFolder(root.path() / "group");
  fs::path runtime = madeFolder(root.path() / "run");
  fs::path sockets = madeFolder(root.path() / "sock");
  fs::path mnt = madeFolder(root.path() / "mnt");
  fs::path log = root.path() / "mount.log";
  std::unique_ptr<FakeServer> server;
  Process mounter, writer;
  std::int64_t w = 0, notes = 0, plan = 0;
};

#define MOUNT_OR_SKIP(...) QUORVANE_MOUNT_OR_SKIP(mount(__VA_ARGS__))

// A program between two writes of a large copy at the stop: the server
// keeps its text, the copy written so far is kept whole and named, and the
// mount says it did not save everything.
TEST_F(StopTest, ACopyOpenAtTheStopIsKeptWholeNotSentCut) {
  MOUNT_OR_SKIP();
  ASSERT_TRUE(startWriter({"Work/Notes/Plan.md"}, 7, 1 << 20));
  const int saves = server->calls("saveDocumentFile");
  EXPECT_EQ(stop(), 1) << readFile(log);
  const std::string onServer = server->text(plan);
  EXPECT_TRUE(onServer == "# Plan\n\nOne.\n") << "the server holds " << onServer.size() << " bytes";
  EXPECT_EQ(server->calls("saveDocumentFile"), saves);
  auto kept = keptCopies();
  ASSERT_EQ(kept.count("Work/Notes/Plan.md"), 1u) << readFile(log);
  const fs::path where = kept["Work/Notes/Plan.md"];
  EXPECT_EQ(where.lexically_relative(group / "Local" / "default").begin()->string(), "Unsent") << where;
  EXPECT_EQ(where.filename(), "Plan.md");
  EXPECT_EQ(where.parent_path().filename(), "Notes");
  EXPECT_TRUE(readFile(where) == writtenText(0, 7, 1 << 20)) << "kept " << fs::file_size(where) << " bytes";
  EXPECT_EQ(fs::status(where).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_NE(readFile(log).find("\u201cWork/Notes/Plan.md\u201d was open for writing when the mount stopped"), std::string::npos)
      << readFile(log);
}

// Fifty new files written and held open while the server hangs: none is
// sent, every one is kept with its text and named with where, and the next
// mount shows what had arrived before.
TEST_F(StopTest, NewFilesOpenWhileTheServerHangsAreAllKept) {
  MOUNT_OR_SKIP();
  ASSERT_EQ(run({"sh", "-c", "printf 'one\\n' > '" + at("Work/Notes/Arrived one.md") + "' && printf 'two\\n' > '" +
                                 at("Work/Notes/Arrived two.md") + "'"},
                root.path() / "sh.out"),
            0)
      << readFile(root.path() / "sh.out") << readFile(log);
  std::vector<std::string> paths;
  for (int n = 0; n < 50; ++n) paths.push_back("Work/Notes/New " + std::to_string(n) + ".md");
  ASSERT_TRUE(startWriter(paths, 3, 1000));
  server->setLatency(std::chrono::hours(1));
  EXPECT_EQ(stop(), 1) << readFile(log);
  auto kept = keptCopies();
  EXPECT_EQ(kept.size(), 50u) << readFile(log);
  std::set<fs::path> places;
  for (int n = 0; n < 50; ++n) {
    auto it = kept.find(paths[n]);
    if (it == kept.end()) {
      ADD_FAILURE() << paths[n] << " is not named";
      continue;
    }
    places.insert(it->second);
    EXPECT_EQ(readFile(it->second), writtenText(n, 3, 1000)) << paths[n] << " at " << it->second;
  }
  // One folder for the stop, a file of each.
  EXPECT_EQ(places.size(), 50u);
  for (const auto& place : places)
    EXPECT_EQ(place.parent_path().parent_path().parent_path().parent_path(), group / "Local" / "default" / "Unsent") << place;

  server->setLatency(0us);
  writer.end();
  MOUNT_OR_SKIP();
  std::set<std::string> shown;
  ASSERT_TRUE(eventually([&] {
    shown.clear();
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(mnt / "Work" / "Notes", ec)) shown.insert(e.path().filename().string());
    return !ec;
  }, 30s));
  EXPECT_EQ(shown, (std::set<std::string>{"Plan.md", "Arrived one.md", "Arrived two.md"}));
  EXPECT_EQ(readFile(at("Work/Notes/Arrived two.md")), "two\n");
  EXPECT_EQ(stop(), 0) << readFile(log);
}

// The stop serves on while a file is open for writing: a program that
// finishes its text and closes it in that time has it saved, whole; where
// that save fails, the whole text is kept instead.
TEST_F(StopTest, AProgramThatClosesDuringTheGraceIsSavedWholeOrKept) {
  struct Case {
    std::string what;
    bool refused;
  } cases[] = {{"saved", false}, {"refused", true}};
  const std::string whole = "# Plan\n\nPart one.\nPart two.\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    server->setText(plan, "# Plan\n\nOne.\n");
    MOUNT_OR_SKIP();
    const fs::path ready = root.path() / ("written " + c.what), go = root.path() / ("go " + c.what);
    writer = Process({"python3", "-c",
                      "import os, sys, time\n"
                      "fd = os.open(sys.argv[1], os.O_WRONLY | os.O_TRUNC)\n"
                      "os.write(fd, b'# Plan\\n\\nPart one.\\n')\n"
                      "open(sys.argv[2], 'w').close()\n"
                      "while not os.path.exists(sys.argv[3]): time.sleep(0.01)\n"
                      "os.write(fd, b'Part two.\\n')\n"
                      "os.close(fd)\n",
                      at("Work/Notes/Plan.md"), ready.string(), go.string()},
                     root.path() / "writer.out");
    ASSERT_TRUE(eventually([&] { return fs::exists(ready) || writer.ended(); }, 60s) && fs::exists(ready))
        << readFile(root.path() / "writer.out") << readFile(log);
    if (c.refused) server->failNext("saveDocumentFile", "internal", "The disk is full.", 5);
    const std::size_t waits = mentions("waiting up to 5 s for 1 file open for writing to be closed");
    mounter.signal(SIGTERM);
    ASSERT_TRUE(eventually([&] { return mentions("waiting up to 5 s for 1 file open for writing to be closed") > waits; }, 30s))
        << readFile(log);
    std::ofstream(go).close();
    EXPECT_TRUE(eventually([&] { return writer.ended(); }, 30s));
    // Its close says whether it was saved.
    EXPECT_EQ(writer.status(), c.refused ? 1 : 0) << readFile(root.path() / "writer.out");
    EXPECT_EQ(stop(), c.refused ? 1 : 0) << readFile(log);
    if (!c.refused) {
      EXPECT_EQ(server->text(plan), whole);
      EXPECT_TRUE(keptCopies().empty()) << readFile(log);
      continue;
    }
    EXPECT_EQ(server->text(plan), "# Plan\n\nOne.\n");
    auto kept = keptCopies();
    ASSERT_EQ(kept.count("Work/Notes/Plan.md"), 1u) << readFile(log);
    EXPECT_EQ(readFile(kept["Work/Notes/Plan.md"]), whole);
    EXPECT_NE(readFile(log).find("\u201cWork/Notes/Plan.md\u201d wasn\u2019t saved: its save failed"), std::string::npos)
        << readFile(log);
  }
}

// A copy closed (and so saved) before the stop is saved as ever, and a stop
// with nothing open for writing keeps nothing.
TEST_F(StopTest, ACopyClosedBeforeTheStopIsSavedAndNothingIsKept) {
  MOUNT_OR_SKIP();
  ASSERT_EQ(run({"python3", "-c",
                 "import sys\n"
                 "with open(sys.argv[1], 'w') as f:\n"
                 "    f.write('# Plan\\n\\nSaved.\\n')\n",
                 at("Work/Notes/Plan.md")},
                root.path() / "python.out"),
            0)
      << readFile(root.path() / "python.out") << readFile(log);
  EXPECT_EQ(stop(), 0) << readFile(log);
  EXPECT_EQ(server->text(plan), "# Plan\n\nSaved.\n");
  EXPECT_TRUE(keptCopies().empty()) << readFile(log);
  EXPECT_FALSE(fs::exists(group / "Local" / "default" / "Unsent"));
}

// A save refused at the writer's close is not sent again, and once the
// writer has gone its copy would be the only place of its text: it is kept
// and named at once, not at a stop, and a save that may have been made is
// kept too and said so.
TEST_F(StopTest, ACopyWhoseSaveFailedIsKeptWhenItsWriterHasGone) {
  MOUNT_OR_SKIP();
  struct Case {
    std::string file, text;
    bool lost;  // the answer lost after the server saved it, else refused
    std::string said;
  };
  const std::vector<Case> cases{
      {"Work/Notes/Plan.md", "# Plan\n\nRefused.\n", false, "wasn\u2019t saved: its save failed, and its writer has closed it"},
      {"Work/Notes/Plan.md", "# Plan\n\nLost answer.\n", true, "isn\u2019t known to be saved"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.lost)
      server->loseAnswerNext("saveDocumentFile");
    else
      server->failNext("saveDocumentFile", "internal", "The disk is full.");
    const int saves = server->calls("saveDocumentFile");
    EXPECT_NE(run({"python3", "-c",
                   "import sys\n"
                   "with open(sys.argv[1], 'w') as f:\n"
                   "    f.write(sys.argv[2])\n",
                   at(c.file), c.text},
                  root.path() / "python.out"),
              0)
        << readFile(root.path() / "python.out");
    ASSERT_TRUE(eventually([&] { return readFile(log).find(c.said) != std::string::npos && keptCopies().count(c.file); }))
        << readFile(log);
    const fs::path where = keptCopies()[c.file];
    EXPECT_EQ(readFile(where), c.text) << where;
    EXPECT_EQ(where.lexically_relative(group / "Local" / "default").begin()->string(), "Unsent") << where;
    // Sent once: not again at its last close.
    EXPECT_EQ(server->calls("saveDocumentFile"), saves + 1);
    fs::remove(where);
  }
  EXPECT_EQ(stop(), 0) << readFile(log);
}

// What names the copies comes from the server (its file names) and the
// mount's tree: only plain names of it are used, and nothing is written over.
TEST(UnsentFolderTest, KeepsWholeCopiesInsideItsFolderAndNeverOverAnother) {
  TemporaryFolder root("quorvane-unsent");
  const fs::path kept = root.path() / "Local" / "default";
  const auto stopped = std::chrono::system_clock::from_time_t(1797578943);  // 2026-12-18 07:29:03 UTC
  quorvane::host::mount::UnsentFolder folder(kept, stopped);
  EXPECT_FALSE(fs::exists(kept)) << "made before anything was kept";
  std::string text(200000, 'a');
  text += "end\n";
  const fs::path source = root.write("source", text);
  const int from = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(from, 0);
  const fs::path stop = kept / "Unsent" / "2026-12-18T072903Z";
  struct Case {
    std::string path;
    fs::path where;
  } cases[] = {
      {"Work/Notes/Plan.md", stop / "Work" / "Notes" / "Plan.md"},
      {"Work/Notes/Plan.md", stop / "Work" / "Notes" / "Plan (2).md"},
      {"../../../escaped.md", stop / "escaped.md"},
      {"Work/./../Notes//odd", stop / "Work" / "Notes" / "odd"},
      {"folder/3/Draft", stop / "folder" / "3" / "Draft"},
      {"", stop / "unnamed"},
  };
  for (const auto& c : cases) {
    auto got = folder.keep(c.path, from);
    EXPECT_EQ(got.error, 0) << c.path;
    EXPECT_EQ(got.where, c.where) << c.path;
    EXPECT_TRUE(readFile(c.where) == text) << c.path;
    EXPECT_EQ(fs::status(c.where).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write) << c.path;
  }
  ::close(from);
  EXPECT_EQ(fs::status(stop).permissions() & fs::perms::all, fs::perms::owner_all);
  // Nothing outside the stop's folder.
  for (const auto& e : fs::recursive_directory_iterator(root.path())) {
    if (!e.is_regular_file() || e.path() == source) continue;
    EXPECT_EQ(e.path().string().rfind(stop.string(), 0), 0u) << e.path();
  }
  // A second stop in the same second has its own folder.
  quorvane::host::mount::UnsentFolder again(kept, stopped);
  const int empty = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  EXPECT_EQ(again.keep("Plan.md", empty).where, kept / "Unsent" / "2026-12-18T072903Z-2" / "Plan.md");
  ::close(empty);
}

}  // namespace
