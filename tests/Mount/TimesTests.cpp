// Times that programs set through the mount, and renames onto names made
// elsewhere: `quorvane-files mount` runs as a process over the fake server,
// and rsync, touch, cp, stat and mv run against it. Each test checks what
// the programs show and what the server was asked. Where FUSE cannot be
// used the tests are skipped with the reason; with QUORVANE_REQUIRE_FUSE=1
// they fail instead.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Host/Mount/KeptTimes.hpp"
#include "support/Eventually.hpp"
#include "support/FakeServer.hpp"
#include "support/MountChecks.hpp"
#include "support/TemporaryFolder.hpp"

extern char** environ;

namespace {

using namespace quorvane::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

bool installed(const std::string& program) {
  for (const char* dir : {"/usr/bin/", "/bin/", "/usr/local/bin/"})
    if (::access((dir + program).c_str(), X_OK) == 0) return true;
  return false;
}

// The calls of the server's that change something, in the order they came.
std::vector<std::string> writes(const FakeServer& server) {
  std::vector<std::string> out;
  for (auto& method : server.callOrder())
    if (!method.starts_with("list") && !method.starts_with("get")) out.push_back(method);
  return out;
}

// The times the programs are given and print are read in one zone; set
// before any thread runs, and inherited by every program started.
const bool inUTC = ::setenv("TZ", "UTC", 1) == 0;

class TimesTest : public ::testing::Test {
 protected:
  TimesTest() : server((sockets / "quorvaned.sock").string()) {
    w = server.addWorkspace("Work");
    plan = server.addDocument(w, "Plan", "# Plan\n\nOne.\n");
    server.writeCredential(group, "default");
  }
  ~TimesTest() override { stopMount(); }

  std::optional<std::string> mount(std::vector<std::string> options = {}) {
    if (auto why = fuseUnavailable()) return why;
    std::vector<std::string> argv{QUORVANE_FILES_COMMAND, "--group", group.string(), "mount", "--poll-interval", "0.2"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(mnt.string());
    mounter.emplace(std::move(argv), log, std::vector<std::string>{"XDG_RUNTIME_DIR=" + runtime.string()});
    const std::string said = "the workspaces are at " + mnt.string();
    const std::size_t before = mounts;
    auto up = [&] {
      std::string text = mountLog();
      std::size_t n = 0;
      for (std::size_t at = text.find(said); at != std::string::npos; at = text.find(said, at + 1)) ++n;
      return n > before && isMounted(mnt);
    };
    if (eventually([&] { return up() || mounter->ended(); }, 30s) && !mounter->ended()) {
      ++mounts;
      return std::nullopt;
    }
    std::string logged = mountLog();
    if (logged.find("fusermount3:") != std::string::npos || logged.find("not permitted") != std::string::npos ||
        logged.find("Permission denied") != std::string::npos)
      return "mounting is not allowed here: " + logged;
    ADD_FAILURE() << "the mount did not start: " << logged;
    return "the mount did not start";
  }

  // SIGTERM, as a user stops it; the folder is unmounted whatever happened.
  void stopMount() {
    if (mounter) {
      mounter->signal(SIGTERM);
      if (!mounter->endsWithin(30s)) ADD_FAILURE() << "the mount did not end on SIGTERM";
      mounter.reset();
    }
    for (const char* how : {"-u", "-uz"})
      if (isMounted(mnt)) Program({"fusermount3", how, mnt.string()}, root.path() / "fusermount.txt").endsWithin(10s);
  }

  std::string at(const std::string& path) const { return (mnt / path).string(); }
  std::string mountLog() const { return readFile(log); }

  struct Ran {
    int status = -1;
    std::string output;
  };
  Ran run(std::vector<std::string> argv, std::chrono::milliseconds limit = 60s) {
    fs::path output = root.path() / ("run-" + std::to_string(++runs) + ".txt");
    Program p(std::move(argv), output);
    p.endsWithin(limit);
    return Ran{p.ended() ? p.status() : -1, p.output()};
  }
  // What stat shows: its format's fields, one line per path.
  std::string stat(const std::string& format, const std::string& path) { return run({"stat", "-c", format, path}).output; }

  TemporaryFolder root{"quorvane-times"};
  TemporaryFolder scratch{"quorvane-times-in"};
  fs::path group = madeFolder(root.path() / "group");
  fs::path runtime = madeFolder(root.path() / "run");
  fs::path sockets = madeFolder(root.path() / "sock");
  fs::path mnt = madeFolder(root.path() / "mnt");
  fs::path log = root.path() / "mount.log";
  FakeServer server;
  std::optional<Program> mounter;
  std::size_t mounts = 0;
  std::int64_t w = 0, plan = 0;
  int runs = 0;
};

#define MOUNT_OR_SKIP(...) QUORVANE_MOUNT_OR_SKIP(mount(__VA_ARGS__))

// rsync -a writes each file as a temporary `.name.XXXXXX`, sets its times
// and renames it over the document; the next run compares sizes and times.
// Run again with nothing changed, it finds every file as it left it:
// nothing is itemized and nothing is sent to the server.
TEST_F(TimesTest, RsyncRunAgainSendsNothing) {
  if (!installed("rsync")) {
    if (fuseRequired()) FAIL() << "rsync is not installed (scripts/install-deps --checks installs it)";
    GTEST_SKIP() << "rsync is not installed";
  }
  const fs::path tree = scratch.path() / "tree";
  int made = 0;
  for (const std::string folder : {"", "Plans", "Plans/Old", "Notes"}) {
    fs::create_directories(tree / folder);
    ::chmod((tree / folder).c_str(), 0755);
    for (int i = 0; i < 50; ++i, ++made) {
      fs::path file = tree / folder / ("Note " + std::to_string(made) + ".md");
      std::ofstream(file) << "# Note " << made << "\n\n" << std::string(std::size_t(made), 'x') << "\n";
      ::chmod(file.c_str(), 0644);
      // Times of the past, each its own, to the nanosecond.
      timespec times[2] = {{1500000000 + made * 61, 123456789}, {1400000000 + made * 67, 987654321}};
      ::utimensat(AT_FDCWD, file.c_str(), times, 0);
    }
  }
  for (const std::string folder : {"Plans/Old", "Plans", "Notes", ""}) {
    timespec times[2] = {{1300000000, 0}, {1300000000 + std::int64_t(folder.size()) * 7, 5000}};
    ::utimensat(AT_FDCWD, (tree / folder).c_str(), times, 0);
  }
  ASSERT_EQ(made, 200);
  MOUNT_OR_SKIP();
  const std::string source = tree.string() + "/", target = at("Work/Tree") + "/";

  auto first = run({"rsync", "-a", source, target}, 180s);
  ASSERT_EQ(first.status, 0) << first.output << mountLog();
  EXPECT_EQ(run({"sh", "-c", "find '" + target + "' -type f | wc -l"}).output, "200\n");
  EXPECT_EQ(readFile(at("Work/Tree/Plans/Old/Note 120.md")), readFile(tree / "Plans/Old/Note 120.md"));
  EXPECT_EQ(stat("%Y.%y", at("Work/Tree/Notes/Note 150.md")), stat("%Y.%y", (tree / "Notes/Note 150.md").string()));

  for (int again = 0; again < 2; ++again) {
    server.resetCalls();
    auto next = run({"rsync", "-ai", source, target}, 180s);
    EXPECT_EQ(next.status, 0) << next.output << mountLog();
    EXPECT_EQ(next.output, "") << "run " << again + 2 << " found changes";
    EXPECT_EQ(writes(server), std::vector<std::string>{}) << "run " << again + 2;
  }
  // A document changed elsewhere is copied again, and only that one.
  auto changed = server.findDocument(w, "Note 7");
  ASSERT_TRUE(changed);
  server.setText(*changed, "Changed elsewhere.\n");
  ASSERT_TRUE(eventually([&] { return readFile(at("Work/Tree/Note 7.md")) == "Changed elsewhere.\n"; }, 20s));
  server.resetCalls();
  auto after = run({"rsync", "-ai", source, target}, 180s);
  EXPECT_EQ(after.status, 0) << after.output;
  EXPECT_EQ(after.output, ">f.st...... Note 7.md\n");
  EXPECT_EQ(server.text(*changed), readFile(tree / "Note 7.md"));
  EXPECT_EQ(writes(server), std::vector<std::string>{"saveDocumentFile"});
}

// A time set by touch -d or cp -p is what stat shows, with no call to the
// server, across mounts, until the document's content changes on the
// server.
TEST_F(TimesTest, ATimeSetIsShownUntilTheContentChangesElsewhere) {
  const std::int64_t other = server.addDocument(w, "Other", "Other.\n");
  const fs::path copied = scratch.path() / "copied.md";
  std::ofstream(copied) << "Copied with its time.\n";
  timespec times[2] = {{1111111111, 0}, {1222222222, 333000000}};
  ::utimensat(AT_FDCWD, copied.c_str(), times, 0);
  const fs::path packed = scratch.path() / "packed";
  fs::create_directories(packed);
  std::ofstream(packed / "Unpacked.md") << "From an archive.\n";
  timespec old[2] = {{1333333333, 0}, {1444444444, 0}};
  ::utimensat(AT_FDCWD, (packed / "Unpacked.md").c_str(), old, 0);
  const std::string archive = (scratch.path() / "packed.tar").string();
  ASSERT_EQ(run({"tar", "-cf", archive, "-C", packed.string(), "Unpacked.md"}).status, 0);
  MOUNT_OR_SKIP();
  struct Case {
    std::vector<std::string> program;
    std::string path, shown;
  } cases[] = {
      {{"touch", "-d", "@981173106.5", at("Work/Plan.md")}, "Work/Plan.md", "981173106.500000000"},
      {{"touch", "-m", "-d", "@1000000000", at("Work/Other.md")}, "Work/Other.md", "1000000000.000000000"},
      {{"cp", "-p", copied.string(), at("Work/Copied.md")}, "Work/Copied.md", "1222222222.333000000"},
      {{"tar", "-xf", archive, "-C", at("Work")}, "Work/Unpacked.md", "1444444444.000000000"},
  };
  server.resetCalls();
  for (const auto& c : cases) {
    auto r = run(c.program);
    EXPECT_EQ(r.status, 0) << r.output << mountLog();
    EXPECT_EQ(stat("%.9Y", at(c.path)), c.shown + "\n") << c.path;
  }
  std::vector<std::string> sent = writes(server);
  EXPECT_EQ(sent, (std::vector<std::string>{"saveDocumentFile", "saveDocumentFile"})) << "only the new documents of cp and tar";
  const std::int64_t copy = server.findDocument(w, "Copied").value_or(0);
  EXPECT_EQ(server.text(copy), "Copied with its time.\n");
  // cp -p onto a document: its save, with the copy's time.
  ASSERT_EQ(run({"cp", "-p", copied.string(), at("Work/Other.md")}).status, 0);
  EXPECT_EQ(stat("%.9Y", at("Work/Other.md")), "1222222222.333000000\n");
  EXPECT_EQ(server.text(other), "Copied with its time.\n");

  // Kept across mounts.
  stopMount();
  MOUNT_OR_SKIP();
  for (const auto& [path, shown] : {std::pair{"Work/Plan.md", "981173106.500000000\n"}, {"Work/Other.md", "1222222222.333000000\n"},
                                    {"Work/Copied.md", "1222222222.333000000\n"}})
    EXPECT_EQ(stat("%.9Y", at(path)), shown) << path;

  // Changed on the server: the server's time again; the others keep theirs.
  server.setText(plan, "# Plan\n\nTwo.\n");
  EXPECT_TRUE(eventually([&] { return stat("%.9Y", at("Work/Plan.md")) != "981173106.500000000\n"; }, 20s));
  EXPECT_EQ(stat("%.9Y", at("Work/Copied.md")), "1222222222.333000000\n");
  // A time set on the new version holds again.
  ASSERT_EQ(run({"touch", "-d", "@981173106", at("Work/Plan.md")}).status, 0);
  EXPECT_EQ(stat("%.9Y", at("Work/Plan.md")), "981173106.000000000\n");
}

// Another client makes a document while the mount's listing of its folder
// (kept for a minute here) still lacks it: a rename onto that name, plain
// or with RENAME_NOREPLACE (mv -n), never makes a second document of it.
TEST_F(TimesTest, ARenameOntoANameMadeElsewhereMeanwhileNeverReplaces) {
  const std::int64_t draft = server.addDocument(w, "Draft", "Draft.\n");
  MOUNT_OR_SKIP({"--attr-timeout", "60"});
  struct Case {
    std::vector<std::string> program;
    std::string taken;
    bool says;  // "File exists"
  } cases[] = {
      {{"mv", at("Work/Plan.md"), at("Work/Taken.md")}, "Taken", true},
      {{"mv", "-n", at("Work/Draft.md"), at("Work/Also taken.md")}, "Also taken", false},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(run({"ls", "-l", at("Work")}).status, 0);
    const std::int64_t other = server.addDocument(w, c.taken, "Made elsewhere.\n");
    server.resetCalls();
    auto r = run(c.program);
    EXPECT_EQ(r.output.find("File exists") != std::string::npos, c.says) << r.output;
    if (c.says) {
      EXPECT_NE(r.status, 0);
    }
    std::vector<std::string> sent = writes(server);
    EXPECT_EQ(sent, std::vector<std::string>{}) << c.taken;
    EXPECT_EQ(server.findDocument(w, c.taken), other);
    EXPECT_EQ(server.text(other), "Made elsewhere.\n");
  }
  EXPECT_EQ(server.findDocument(w, "Plan"), plan);
  EXPECT_EQ(server.findDocument(w, "Draft"), draft);
  // A name that is free is renamed to at once.
  ASSERT_EQ(run({"mv", at("Work/Plan.md"), at("Work/Free.md")}).status, 0);
  EXPECT_EQ(server.findDocument(w, "Free"), plan);
}

// The file the times are kept in: what one mount wrote, the next reads,
// whatever the identifiers hold; a line the last mount cut short and a
// time forgotten since are left out, and the file is written anew without
// them. A time shows only for the version it was set on.
TEST(KeptTimesFile, HoldsAcrossOpeningsWithoutWhatWasDropped) {
  TemporaryFolder folder{"quorvane-kept-times"};
  const fs::path file = folder.path() / ".times";
  using quorvane::host::mount::KeptTimes;
  const KeptTimes::Times a{{1, 2}, {3, 4}}, b{{1700000000, 999999999}, {-5, 0}};
  const std::string odd = "doc\t%09\nline%", version = "7|1700000000|digest\twith tab";
  {
    KeptTimes kept(file);
    kept.set("document:1", "3|100", a);
    kept.set(odd, version, b);
    kept.set("document:2", "1|1", a);
    kept.set("document:3", "1|1", a);
    kept.forget("document:3");
    EXPECT_EQ(kept.of("document:2", "2|5"), std::nullopt) << "its content changed";
    kept.set("document:1", "2|50", b);
    kept.set("document:1", "3|100", a);  // set again: the last one holds
  }
  std::ofstream(file, std::ios::app) << "=\tdocument:9\t1|1\t1\t2";  // no line end: cut short
  {
    KeptTimes kept(file);
    EXPECT_EQ(kept.of("document:1", "3|100"), a);
    EXPECT_EQ(kept.of(odd, version), b);
    EXPECT_EQ(kept.of("document:2", "1|1"), a) << "an item older than the time's is no reason to drop it";
    for (const char* gone : {"document:3", "document:9"}) EXPECT_EQ(kept.of(gone, "1|1"), std::nullopt) << gone;
    // Saved with a time set before the close: the save's version keeps it.
    kept.setForSave("local:new/1", 2, b);
    EXPECT_EQ(kept.shownBeforeSave("local:new/1"), b);
    kept.saved("local:new/1", 2, "document:4", "1|9");
    kept.setForSave("document:1", 5, b);
    kept.saved("document:1", 6, "document:1", "4|200");  // written again after the time was set
  }
  KeptTimes kept(file);
  const std::string text = readFile(file);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4) << "documents 1, 2 and 4, and the odd one: " << text;
  EXPECT_EQ(kept.of("document:4", "1|9"), b);
  EXPECT_EQ(kept.of("document:1", "4|200"), std::nullopt);
}

}  // namespace
