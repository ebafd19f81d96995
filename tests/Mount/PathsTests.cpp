// Paths of many parts while the server does not answer: a program's
// request fails within one request limit however many parts of its path
// the mount has to look up, since once one part found the server
// unreachable the rest fail at once; and once the server answers again the
// same path works. `quorvane-files mount` runs as a process over the fake
// server, whose calls stall (or whose socket goes), and ls and cat run
// against it. Where FUSE cannot be used the tests are skipped with the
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

class PathsTest : public ::testing::Test {
 protected:
  PathsTest() : server((sockets / "quorvaned.sock").string()) {
    const std::int64_t work = server.addWorkspace("Work");
    const std::int64_t tar = server.addFolder(work, "Tar");
    const std::int64_t tree = server.addFolder(work, "tree", tar);
    const std::int64_t sub = server.addFolder(work, "Sub", tree);
    server.addDocument(work, "Deep", "At the bottom.\n", sub);
    const std::int64_t home = server.addWorkspace("Home");
    server.addDocument(home, "Bread", "Flour, water, salt, time.\n", server.addFolder(home, "Recipes"));
    probe = server.addWorkspace("Probe");
    server.writeCredential(group, "default");
  }
  ~PathsTest() override { stopMount(); }

  // Mounts with a short limit (seconds) and waits until the folder is
  // there; why not, for a skip. Changes are asked for once, at the start:
  // only the programs' own requests reach the server after that.
  std::optional<std::string> mount(const std::string& limit) {
    if (auto why = fuseUnavailable()) return why;
    mounter.emplace(std::vector<std::string>{QUORVANE_FILES_COMMAND, "--group", group.string(), "mount", "--poll-interval", "600",
                                             "--request-limit", limit, "--attr-timeout", "1", mnt.string()},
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

  TemporaryFolder root{"quorvane-paths"};
    fs::path group = madeFolder(root.path() / "group");
  fs::path runtime = madeFolder(root.path() / "run");
  fs::path sockets = madeFolder(root.path() / "sock");
  fs::path mnt = madeFolder(root.path() / "mnt");
  fs::path log = root.path() / "mount.log";
  FakeServer server;
  std::optional<Program> mounter;
  std::int64_t probe = 0;
  int runs = 0;
};

#define MOUNT_OR_SKIP(...) QUORVANE_MOUNT_OR_SKIP(mount(__VA_ARGS__))

// The kernel holds the names of two paths from an earlier listing; the
// server then stops answering (every call stalls, or its socket goes).
// Before, a name the kernel held and checked again waited a limit, and its
// lookup afresh often another, and each program's first part that reached
// the server waited one again. Now `ls` of four parts fails within one
// limit, and `cat` of three right after it at once, as the server is known
// unreachable; once the server answers again, both work, as the mount
// forgets what it learnt.
TEST_F(PathsTest, APathWaitsOneLimitHoweverManyPartsItHas) {
  const auto limit = 2s;
  // Every call a reading program may need.
  const char* reads[] = {"listWorkspaces", "listDocumentFolders", "listDocuments", "getDocumentFile", "listChanges",
                         "listDocumentFolderProperties", "listTableRows", "listAutomations", "documentation"};
  struct Case {
    std::string what;
    std::function<void()> fault, mend;
    std::string error;
  } cases[] = {
      {"every call stalled", [&] { for (const char* m : reads) server.stallNext(m, 1000); },
       [&] { for (const char* m : reads) server.stallNext(m, 0); }, "Connection timed out"},
      {"the server gone", [&] { server.stopListening(); }, [&] { server.listenAgain(); }, "Input/output error"},
  };
  struct Program {
    std::vector<std::string> argv;
    std::string output;
  };
  const Program programs[] = {{{"ls", at("Work/Tar/tree/Sub")}, "Deep.md\n"},
                              {{"cat", at("Home/Recipes/Bread.md")}, "Flour, water, salt, time.\n"}};
  auto probeListings = [&] {
    int n = 0;
    for (const auto& args : server.argumentsOf("listDocuments"))
      if (const auto* id = args.if_contains("workspace_id"); id && id->is_int64() && id->as_int64() == probe) ++n;
    return n;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MOUNT_OR_SKIP(std::to_string(limit.count()));
    // The kernel is given every name of both trees.
    ASSERT_EQ(run({"ls", "-R", at("Work"), at("Home")}).status, 0) << mountLog();
    // What the presenter fetched is kept a moment: once a workspace listed
    // after those trees is fetched again, nothing of theirs is kept.
    ASSERT_EQ(run({"ls", at("Probe")}).status, 0) << mountLog();
    const int listed = probeListings();
    ASSERT_TRUE(eventually([&] { return run({"ls", at("Probe")}).status == 0 && probeListings() > listed; }, 20s)) << mountLog();

    c.fault();
    for (std::size_t i = 0; i < std::size(programs); ++i) {
      const auto started = std::chrono::steady_clock::now();
      Ran failed = run(programs[i].argv, 60s);
      const auto took = std::chrono::steady_clock::now() - started;
      EXPECT_NE(failed.status, 0) << failed.output;
      EXPECT_NE(failed.output.find(c.error), std::string::npos) << failed.output;
      EXPECT_LT(took, 2 * limit) << failed.output << mountLog();
      // The first found the server unreachable: the next asks it nothing.
      if (i > 0) {
        EXPECT_LT(took, limit) << failed.output << mountLog();
      }
    }

    // The server answers again: the same programs work, without a new mount.
    c.mend();
    for (const auto& program : programs) {
      Ran worked;
      EXPECT_TRUE(eventually([&] {
        worked = run(program.argv, 10s);
        return worked.status == 0;
      }, 30s)) << worked.output << mountLog();
      EXPECT_EQ(worked.output, program.output);
    }
    // The log names paths as the mount shows them, never after a doubled
    // slash or by an identifier.
    for (const char* lookup : {"quorvane-files: look up Work/", "quorvane-files: look up Home"})
      EXPECT_NE(mountLog().find(lookup), std::string::npos) << mountLog();
    EXPECT_EQ(mountLog().find("//"), std::string::npos) << mountLog();
    for (const char* identifier : {"workspace/", "folder/", "document/"})
      EXPECT_EQ(mountLog().find(identifier), std::string::npos) << mountLog();
    EXPECT_EQ(stopMount(), 0) << mountLog();
    fs::remove(log);
  }
}

// The log names what failed by where the mount shows it: a file in a
// folder kept on this computer by its path (not its identifier), the top by
// the mounted folder.
TEST_F(PathsTest, TheLogNamesWhatFailedByItsPathInTheMount) {
  MOUNT_OR_SKIP("2");
  ASSERT_EQ(run({"mkdir", "-p", at("Work/.cache/deep")}).status, 0) << mountLog();
  ASSERT_EQ(run({"sh", "-c", "echo Kept. > \"$1\"", "sh", at("Work/.cache/deep/b")}).status, 0) << mountLog();
  ASSERT_EQ(run({"ls", "-R", at("Work")}).status, 0) << mountLog();
  // Renamed onto a document, its text is saved into it: a save that never
  // answers.
  server.stallNext("saveDocumentFile");
  Ran moved = run({"mv", at("Work/.cache/deep/b"), at("Work/Tar/tree/Sub/Deep.md")});
  EXPECT_NE(moved.output.find("Connection timed out"), std::string::npos) << moved.output;
  EXPECT_TRUE(eventually([&] {
    return mountLog().find("quorvane-files: rename Work/.cache/deep/b to Work/Tar/tree/Sub/Deep.md: NSCocoaErrorDomain 3072: ") !=
           std::string::npos;
  }, 5s)) << mountLog();
  // The top's listing, once the one the presenter holds is too old.
  server.stallNext("listWorkspaces", 1000);
  Ran listed;
  EXPECT_TRUE(eventually([&] {
    listed = run({"ls", mnt.string()});
    return listed.output.find("Connection timed out") != std::string::npos;
  }, 20s)) << listed.output;
  server.stallNext("listWorkspaces", 0);
  EXPECT_NE(mountLog().find("quorvane-files: list " + mnt.string() + ": NSCocoaErrorDomain 3072: "), std::string::npos) << mountLog();
  EXPECT_EQ(mountLog().find("local:"), std::string::npos) << mountLog();
  EXPECT_EQ(mountLog().find(" /:"), std::string::npos) << mountLog();
  EXPECT_EQ(stopMount(), 0) << mountLog();
}

}  // namespace
