// Writes through the mount that the server never answers: saves and
// renames it reads and leaves unanswered, and answers it loses after doing
// the work. `quorvane-files mount` runs as a process over the fake server
// with those faults, and cp, mv and python3 run against it. Each test checks
// what the programs got, what the server holds, how often it was asked, and
// the mount's log. Where FUSE cannot be used the tests are skipped with the
// reason; with QUORVANE_REQUIRE_FUSE=1 they fail instead.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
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

class UnansweredTest : public ::testing::Test {
 protected:
  UnansweredTest() : server((sockets / "quorvaned.sock").string()) {
    w = server.addWorkspace("Work");
    notes = server.addFolder(w, "Notes");
    plan = server.addDocument(w, "Plan", "# Plan\n\nOne.\n", notes);
    server.writeCredential(group, "default");
  }
  ~UnansweredTest() override { stopMount(); }

  // Mounts with a short limit (seconds) and waits until the folder is
  // there; why not, for a skip.
  std::optional<std::string> mount(const std::string& limit, const std::string& attributes = "1") {
    if (auto why = fuseUnavailable()) return why;
    mounter.emplace(std::vector<std::string>{QUORVANE_FILES_COMMAND, "--group", group.string(), "mount", "--poll-interval", "0.2",
                                             "--request-limit", limit, "--attr-timeout", attributes, mnt.string()},
                    log, std::vector<std::string>{"XDG_RUNTIME_DIR=" + runtime.string()});
    const std::string said = "the workspaces are at " + mnt.string();
    bool up = eventually([&] { return (mountLog().find(said) != std::string::npos && isMounted(mnt)) || mounter->ended(); }, 30s);
    if (up && !mounter->ended()) return std::nullopt;
    std::string logged = mountLog();
    if (logged.find("fusermount3:") != std::string::npos || logged.find("not permitted") != std::string::npos ||
        logged.find("Permission denied") != std::string::npos)
      return "mounting is not allowed here: " + logged;
    ADD_FAILURE() << "the mount did not start: " << logged;
    return "the mount did not start";
  }

  // SIGTERM, as a user stops it; the folder is unmounted whatever happened.
  // Gives the mount's exit status (-1 when it had to be killed).
  int stopMount() {
    int status = -1;
    if (mounter) {
      mounter->signal(SIGTERM);
      if (mounter->endsWithin(30s))
        status = mounter->status();
      else
        ADD_FAILURE() << "the mount did not end on SIGTERM";
      mounter.reset();
    }
    for (const char* how : {"-u", "-uz"})
      if (isMounted(mnt)) Program({"fusermount3", how, mnt.string()}, root.path() / "fusermount.txt").endsWithin(10s);
    return status;
  }

  std::string at(const std::string& path) const { return (mnt / path).string(); }
  std::string mountLog() const { return readFile(log); }

  // Runs a program to its end, killed after `limit`: status and output.
  struct Ran {
    int status = -1;
    std::string output;
  };
  Ran run(std::vector<std::string> argv, std::chrono::milliseconds limit = 30s) {
    fs::path output = root.path() / ("run-" + std::to_string(++runs) + ".txt");
    Program p(std::move(argv), output);
    p.endsWithin(limit);
    return Ran{p.ended() ? p.status() : -1, p.output()};
  }
  // A file outside the mount with this text, to copy in.
  std::string source(const std::string& text) { return scratch.write("source-" + std::to_string(++runs), text); }

  TemporaryFolder root{"quorvane-unanswered"};
  TemporaryFolder scratch{"quorvane-unanswered-in"};
  fs::path group = madeFolder(root.path() / "group");
  fs::path runtime = madeFolder(root.path() / "run");
  fs::path sockets = madeFolder(root.path() / "sock");
  fs::path mnt = madeFolder(root.path() / "mnt");
  fs::path log = root.path() / "mount.log";
  FakeServer server;
  std::optional<Program> mounter;
  std::int64_t w = 0, notes = 0, plan = 0;
  int runs = 0;
};

#define MOUNT_OR_SKIP(...) QUORVANE_MOUNT_OR_SKIP(mount(__VA_ARGS__))

// Saves and renames the server reads and never answers fail at the mount's
// limit, and each lets go of its connection then: once the server answers
// again, the mount does at once, with no call made twice.
TEST_F(UnansweredTest, StalledSavesAndRenamesLetGoOfTheServerAtTheLimit) {
  std::vector<std::int64_t> saved, renamed;
  for (int i = 1; i <= 6; ++i) saved.push_back(server.addDocument(w, "Saved " + std::to_string(i), "Before.\n", notes));
  for (int i = 1; i <= 4; ++i) renamed.push_back(server.addDocument(w, "Renamed " + std::to_string(i), "Named.\n", notes));
  const std::int64_t fresh = server.addDocument(w, "Fresh", "Never read before.\n", notes);
  // Names kept for a minute, listed first: every program below goes
  // straight to its write.
  MOUNT_OR_SKIP("2", "60");
  ASSERT_EQ(run({"ls", "-l", at("Work/Notes")}).status, 0);
  server.stallNext("saveDocumentFile", 1000);
  server.stallNext("renameDocument", 1000);
  server.resetCalls();

  // Six saves, then four renames, each left unanswered. Every program gets
  // ETIMEDOUT at the limit, and none of the renames waits behind a save.
  const std::string text = source("After.\n");
  auto together = [&](std::vector<std::vector<std::string>> commands) {
    std::vector<Program> running;
    for (auto& argv : commands) running.emplace_back(argv, root.path() / ("program-" + std::to_string(++runs) + ".txt"));
    for (auto& p : running) {
      ASSERT_TRUE(p.endsWithin(30s)) << "a program still waits past the mount's limit";
      EXPECT_NE(p.status(), 0) << p.output();
      EXPECT_NE(p.output().find("Connection timed out"), std::string::npos) << p.output();
    }
  };
  std::vector<std::vector<std::string>> saves, renames;
  for (int i = 1; i <= 6; ++i) saves.push_back({"cp", text, at("Work/Notes/Saved " + std::to_string(i) + ".md")});
  for (int i = 1; i <= 4; ++i)
    renames.push_back({"mv", at("Work/Notes/Renamed " + std::to_string(i) + ".md"), at("Work/Notes/Moved " + std::to_string(i) + ".md")});
  together(saves);
  together(renames);
  EXPECT_EQ(server.calls("renameDocument"), 4) << mountLog();

  // The server answers again: so does the mount, for a document it never read.
  server.stallNext("saveDocumentFile", 0);
  server.stallNext("renameDocument", 0);
  Ran read;
  EXPECT_TRUE(eventually([&] {
    read = run({"cat", at("Work/Notes/Fresh.md")}, 1s);
    return read.status == 0;
  }, 1s)) << read.output << mountLog();
  EXPECT_EQ(read.output, server.text(fresh));
  // Saves and renames too.
  Ran save = run({"cp", text, at("Work/Notes/Saved 1.md")}, 10s);
  EXPECT_EQ(save.status, 0) << save.output << mountLog();
  EXPECT_EQ(server.text(saved[0]), "After.\n");
  Ran rename = run({"mv", at("Work/Notes/Renamed 1.md"), at("Work/Notes/Moved 1.md")}, 10s);
  EXPECT_EQ(rename.status, 0) << rename.output << mountLog();
  EXPECT_EQ(server.findDocument(w, "Moved 1"), renamed[0]);

  // What stalled changed nothing, and nothing was sent twice: each close and
  // each rename asked once at most, and the two that worked once more.
  for (std::size_t i = 1; i < saved.size(); ++i) EXPECT_EQ(server.text(saved[i]), "Before.\n");
  for (std::size_t i = 1; i < renamed.size(); ++i) EXPECT_EQ(server.documentRecord(renamed[i]).at("title").as_string(), "Renamed " + std::to_string(i + 1));
  EXPECT_LE(server.calls("saveDocumentFile"), 6 + 1);
  EXPECT_LE(server.calls("renameDocument"), 4 + 1);
  EXPECT_EQ(stopMount(), 0) << mountLog();
  EXPECT_LE(server.calls("saveDocumentFile"), 6 + 1);
}

// A write whose answer never came is not told as one that failed: the log
// says the server may have made it, in the commands' words, and names the
// file by its path in the mount. One the server refused is told as not
// done. Nothing is sent again either way.
TEST_F(UnansweredTest, TheLogSaysWhatTheServerMayHaveDone) {
  const std::int64_t lost = server.addDocument(w, "Lost", "Before.\n", notes);
  const std::int64_t stalled = server.addDocument(w, "Stalled", "Before.\n", notes);
  const std::int64_t refused = server.addDocument(w, "Refused", "Before.\n", notes);
  const std::int64_t moved = server.addDocument(w, "Moved", "Named.\n", notes);
  MOUNT_OR_SKIP("2");
  ASSERT_EQ(run({"ls", "-l", at("Work/Notes")}).status, 0);
  const std::string text = source("After.\n");
  const std::string savedWords = "the text may have reached the server: it may have saved it. ";
  struct Case {
    std::string what;
    std::function<void()> fault;
    std::string method;
    std::vector<std::string> argv;
    std::string error, line;
    std::function<bool()> serverHolds;
  } cases[] = {
      {"a save whose answer was lost", [&] { server.loseAnswerNext("saveDocumentFile"); }, "saveDocumentFile",
       {"cp", text, at("Work/Notes/Lost.md")}, "Input/output error",
       "\u201cWork/Notes/Lost.md\u201d: " + savedWords + "Couldn\u2019t reach Quorvane:", [&] { return server.text(lost) == "After.\n"; }},
      {"a new file whose answer was lost", [&] { server.loseAnswerNext("saveDocumentFile"); }, "saveDocumentFile",
       {"cp", text, at("Work/Notes/New.md")}, "Input/output error",
       "\u201cWork/Notes/New.md\u201d: the text may have reached the server: it may have created it. Couldn\u2019t reach Quorvane:",
       [&] { return server.findDocument(w, "New").has_value(); }},
      {"a save the server never answered", [&] { server.stallNext("saveDocumentFile"); }, "saveDocumentFile",
       {"cp", text, at("Work/Notes/Stalled.md")}, "Connection timed out",
       "\u201cWork/Notes/Stalled.md\u201d: " + savedWords + "The request took too long.", [&] { return server.text(stalled) == "Before.\n"; }},
      {"a rename whose answer was lost", [&] { server.loseAnswerNext("renameDocument"); }, "renameDocument",
       {"mv", at("Work/Notes/Moved.md"), at("Work/Notes/Renamed.md")}, "Input/output error",
       "\u201cWork/Notes/Moved.md\u201d: the request may have reached the server: it may have moved or renamed it. ",
       [&] { return server.findDocument(w, "Renamed") == moved; }},
      {"a folder whose answer was lost", [&] { server.loseAnswerNext("createDocumentFolder"); }, "createDocumentFolder",
       {"mkdir", at("Work/Notes/Sub")}, "Input/output error",
       "The folder \u201cWork/Notes/Sub\u201d: the request may have reached the server: it may have made the folder. ",
       [&] { return server.findFolder(w, "Sub").has_value(); }},
      {"a save the server refused", [&] { server.failNext("saveDocumentFile", "internal", "The disk is full."); }, "saveDocumentFile",
       {"cp", text, at("Work/Notes/Refused.md")}, "Input/output error", "\u201cWork/Notes/Refused.md\u201d wasn\u2019t saved: The disk is full.",
       [&] { return server.text(refused) == "Before.\n"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    server.resetCalls();
    c.fault();
    Ran done = run(c.argv);
    EXPECT_NE(done.status, 0);
    EXPECT_NE(done.output.find(c.error), std::string::npos) << done.output;
    EXPECT_TRUE(eventually([&] { return mountLog().find(c.line) != std::string::npos; }, 5s)) << mountLog();
    EXPECT_TRUE(c.serverHolds());
    EXPECT_EQ(server.calls(c.method), 1);
  }
  // The mount's own line for the request names the path too, never an
  // identifier.
  EXPECT_NE(mountLog().find("save Work/Notes/Stalled.md: NSCocoaErrorDomain 3072: The request took too long."), std::string::npos)
      << mountLog();
  EXPECT_EQ(mountLog().find("document/"), std::string::npos) << mountLog();
  // A name at the top is named as it is, with no folder before it.
  // (Once the workspaces' listing the mount holds is too old to answer it.)
  server.stallNext("listWorkspaces", 1000);
  Ran missing;
  EXPECT_TRUE(eventually([&] {
    missing = run({"stat", at("Nowhere")});
    return missing.output.find("Connection timed out") != std::string::npos;
  }, 20s)) << missing.output;
  server.stallNext("listWorkspaces", 0);
  EXPECT_TRUE(eventually([&] {
    return mountLog().find("quorvane-files: look up Nowhere: NSCocoaErrorDomain 3072: The request took too long.") != std::string::npos;
  }, 5s)) << mountLog();
  // What may have been made is never told as not made.
  for (const char* name : {"Lost.md", "New.md", "Stalled.md", "Moved.md", "Sub"})
    EXPECT_EQ(mountLog().find(std::string(name) + "\u201d wasn\u2019t"), std::string::npos) << name << "\n" << mountLog();
  EXPECT_EQ(stopMount(), 0) << mountLog();
  EXPECT_EQ(server.calls("saveDocumentFile"), 1);
}

// At a stop, a new file closed while its save had no answer is named as one
// the server may have, by its path, and its text is kept here.
TEST_F(UnansweredTest, AtAStopWhatTheServerMayHaveIsSaidSo) {
  MOUNT_OR_SKIP("2");
  server.stallNext("saveDocumentFile");
  // Its close waits for the save that never answers.
  Program writer({"python3", "-c",
                  "import os, sys\n"
                  "fd = os.open(sys.argv[1], os.O_WRONLY | os.O_CREAT, 0o644)\n"
                  "os.write(fd, b'Written.\\n')\n"
                  "os.close(fd)\n",
                  at("Work/Notes/Open.md")},
                 root.path() / "writer.txt");
  ASSERT_TRUE(eventually([&] { return server.calls("saveDocumentFile") == 1 || writer.ended(); }, 20s)) << writer.output();
  EXPECT_EQ(stopMount(), 1) << mountLog();
  EXPECT_NE(mountLog().find("\u201cWork/Notes/Open.md\u201d isn\u2019t known to be saved: the text may have reached the server: it may "
                            "have saved it, but no answer came before the mount stopped; its text is kept in "),
            std::string::npos)
      << mountLog();
  EXPECT_EQ(mountLog().find("Open.md\u201d wasn\u2019t"), std::string::npos) << mountLog();
  EXPECT_EQ(server.calls("saveDocumentFile"), 1);
}

}  // namespace
