// The Linux layer on its own: Info.plist reading, bundle lookup, launching and
// reaping agents, and finding the main application in /proc.

#include "Quorvane_Helper/Linux/EventLoop.hpp"
#include "Quorvane_Helper/Linux/InfoPlist.hpp"
#include "Quorvane_Helper/Linux/LinuxBundle.hpp"
#include "Quorvane_Helper/Linux/PosixLauncher.hpp"
#include "Quorvane_Helper/Linux/ProcRunningApps.hpp"
#include "TestProcesses.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <memory>

namespace quorvane::helper {
namespace {

using namespace std::chrono_literals;
using namespace quorvane::helper::testing;
namespace fs = std::filesystem;
using Strings = std::map<std::string, std::string>;

// Checks the Linux layer against the real system: plist text goes through the parser, bundle
// folders are written below a temporary directory, and child processes are started, signalled and
// looked up in /proc. The launcher tests share LauncherWorld, which ties an event loop to a
// launcher and collects the reported ends in `ends`. A test launches an agent, reads its pid
// early, then turns the loop until the end shows up. Checks on process state poll with a time
// limit where exec or exit may still be under way.
TEST(InfoPlist, ReadsTheRootDictionarysStrings) {
  const std::string full = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <!-- <key>CFBundleIdentifier</key><string>commented.out</string> -->
  <key>CFBundleExecutable</key>
  <string>Quorvane</string>
  <key>LSUIElement</key><true/>
  <key>CFBundleDocumentTypes</key>
  <array><dict><key>CFBundleIdentifier</key><string>nested.one</string></dict></array>
  <key>Nested</key>
  <dict><key>CFBundleIdentifier</key><string>nested.two</string></dict>
  <key>CFBundleIdentifier</key>
  <string>com.example.quorvane</string>
  <key>Name</key><string>R&amp;D &#x2014; &lt;1&gt;</string>
  <key>Empty</key><string/>
</dict>
</plist>
)";
  // An expected nullopt means the text is refused as a whole; an empty root dictionary is valid
  // and gives an empty map instead.
  struct Case {
    const char* name;
    std::string xml;
    std::optional<Strings> expected;
  };
  // In the full text CFBundleIdentifier also occurs in a comment, in an array and in a nested
  // dictionary, and just the one at the root may count. LSUIElement has no string value, so it
  // yields no entry. The unclosed text is refused even though its pair A and b was complete.
  const Case cases[] = {
      {"a full Info.plist", full,
       Strings{{"CFBundleExecutable", "Quorvane"},
               {"CFBundleIdentifier", "com.example.quorvane"},
               {"Name", "R&D \u2014 <1>"},
               {"Empty", ""}}},
      {"a bare root dictionary", "<dict><key>A</key><string>b</string></dict>", Strings{{"A", "b"}}},
      {"an empty root dictionary", "<plist><dict/></plist>", Strings{}},
      {"no root dictionary", "<plist><array><string>x</string></array></plist>", std::nullopt},
      {"not closed", "<plist><dict><key>A</key><string>b</string>", std::nullopt},
      {"mismatched tags", "<plist><dict><key>A</key><string>b</string></array></plist>", std::nullopt},
      {"an unknown entity", "<dict><key>A</key><string>&bogus;</string></dict>", std::nullopt},
      {"a surrogate character", "<dict><key>A</key><string>&#xD800;</string></dict>", std::nullopt},
      {"binary", std::string("bplist00\xd1\x01\x02", 11), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(readInfoPlistStrings(c.xml), c.expected) << c.name;
}

TEST(LinuxBundle, FindsItsBundleResourcesAndTheMainApplication) {
  TemporaryFolder root;
  const auto main = root.path() / "Quorvane.app";
  const auto keeper = main / "Contents/Library/LoginItems/Quorvane_Helper.app";
  writeFile(main / "Contents/Info.plist",
            "<plist><dict><key>CFBundleIdentifier</key><string>com.example.quorvane</string>"
            "<key>CFBundleExecutable</key><string>Quorvane</string></dict></plist>");
  writeFile(keeper / "Contents/Resources/vrask-agent.sh", "exit 0\n");
  // Joined to Evil.app/Contents/MacOS, this name climbs three folders and ends at bin/sh beside
  // Evil.app, outside the bundle, so the lookup has to return nothing.
  writeFile(root.path() / "Evil.app/Contents/Info.plist",
            "<dict><key>CFBundleIdentifier</key><string>x</string>"
            "<key>CFBundleExecutable</key><string>../../../bin/sh</string></dict>");

  LinuxBundle bundle(keeper / "Contents/MacOS/Quorvane_Helper");
  EXPECT_EQ(bundle.ownLocation(), keeper);
  EXPECT_EQ(bundle.pathForResource("vrask-agent", "sh"), keeper / "Contents/Resources/vrask-agent.sh");
  EXPECT_EQ(bundle.pathForResource("vrask-agent", "zsh"), std::nullopt);
  EXPECT_EQ(bundle.bundleIdentifier(main), "com.example.quorvane");
  EXPECT_EQ(bundle.bundleExecutable(main), main / "Contents/MacOS/Quorvane");
  EXPECT_EQ(bundle.bundleIdentifier(keeper), std::nullopt);
  EXPECT_EQ(bundle.bundleExecutable(root.path() / "Evil.app"), std::nullopt);

  // Outside the bundle layout the executable's folder stands for the bundle.
  EXPECT_EQ(bundleOfExecutable("/opt/quorvane/Quorvane_Helper"), "/opt/quorvane");
  // A folder called MacOS is not enough: without Contents above it the path counts as a plain
  // folder.
  EXPECT_EQ(bundleOfExecutable("/opt/MacOS/Quorvane_Helper"), "/opt/MacOS");
}

// An event loop with a launcher whose reported ends the test can read.
struct LauncherWorld {
  LauncherWorld() {
    launcher.setEndHandler([this](AgentID agent, bool failed) { ends.emplace_back(agent, failed); });
  }
  // Whatever a failing test left running is killed and reaped.
  ~LauncherWorld() {
    // SIGKILL cannot be caught or ignored, so it also ends an agent that ignores SIGTERM.
    for (AgentID agent : launched)
      if (auto pid = launcher.pidOf(agent)) ::kill(*pid, SIGKILL);
    // The end handler may still append to `ends` here, so this has to run before the members are
    // destroyed. After five seconds destruction goes on regardless of the result.
    runUntil([this] { return launcher.unreapedCount() == 0; });
  }
  std::optional<AgentID> launch(const fs::path& executable, const std::vector<std::string>& arguments) {
    auto agent = launcher.launch(executable, arguments);
    if (agent) launched.push_back(*agent);
    return agent;
  }
  // The agent's pid is the shell's, so a command that must receive signals itself is started with
  // exec.
  std::optional<AgentID> shell(const std::string& command) { return launch("/bin/sh", {"-c", command}); }
  // Runs the loop until `condition` holds or a few seconds passed.
  bool runUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // The condition is tested before the deadline, so one that already holds returns true without
    // turning the loop.
    while (!condition()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      loop.runOnce(10ms);
    }
    return true;
  }

  // Declared before the launcher, which is built on it and is therefore destroyed first.
  EventLoop loop;
  PosixLauncher launcher{loop};
  std::vector<std::pair<AgentID, bool>> ends;
  std::vector<AgentID> launched;
};

TEST(PosixLauncher, ReportsEachEndOnceAndReapsIt) {
  struct Case {
    const char* command;
    bool failed;
  };
  // `$$` is the shell's own pid, so the agent itself dies by the signal, and that counts as a
  // failure just like a nonzero exit code.
  const Case cases[] = {
      {"exit 0", false},
      {"exit 1", true},
      {"exit 255", true},
      {"kill -TERM $$", true},
      {"ulimit -c 0; kill -ABRT $$", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    LauncherWorld w;
    auto agent = w.shell(c.command);
    ASSERT_TRUE(agent);
    const pid_t pid = w.launcher.pidOf(*agent).value();
    ASSERT_TRUE(w.runUntil([&] { return !w.ends.empty(); }));
    // One more turn gives a second report of the same end the chance to appear; ElementsAre
    // accepts exactly one.
    w.loop.runOnce(20ms);
    EXPECT_THAT(w.ends, ::testing::ElementsAre(std::pair{*agent, c.failed}));
    EXPECT_EQ(w.launcher.unreapedCount(), 0u);
    EXPECT_FALSE(processExists(pid));
  }
  EXPECT_TRUE(endCountsAsFailure(CLD_DUMPED, SIGSEGV));
}

TEST(PosixLauncher, AgentStartsWithNullStreamsAnEmptySignalMaskAndNoOtherFiles) {
  // What the keeper looks like when it launches: its quit signals blocked for the
  // signalfd, perhaps a signal ignored and a descriptor left open by its parent.
  sigset_t blocked, previous;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGTERM);
  sigaddset(&blocked, SIGHUP);
  // Blocked and ignored signals survive fork and exec, so unless the launcher resets them the
  // agent would start with SIGTERM blocked and SIGINT ignored.
  ASSERT_EQ(sigprocmask(SIG_BLOCK, &blocked, &previous), 0);
  struct sigaction ignore {}, previousInt {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGINT, &ignore, &previousInt);
  const int inherited = ::open("/dev/zero", O_RDONLY);  // deliberately without O_CLOEXEC

  LauncherWorld w;
  auto agent = w.launch("/bin/sleep", {"30"});

  ::close(inherited);
  // The test process gets its signal state back before the launch is asserted, so a failed launch
  // does not change signals for later tests.
  sigaction(SIGINT, &previousInt, nullptr);
  sigprocmask(SIG_SETMASK, &previous, nullptr);

  ASSERT_TRUE(agent);
  const std::string proc = "/proc/" + std::to_string(w.launcher.pidOf(*agent).value());
  // Until exec is done, /proc may still describe the child as a copy of the test program; the name
  // sleep shows that it is safe to read on.
  ASSERT_TRUE(eventually([&] { return readFile(proc + "/comm") == "sleep\n"; }));

  const auto status = readFile(proc + "/status");
  EXPECT_EQ(signalSet(status, "SigBlk"), 0u);
  EXPECT_EQ(signalSet(status, "SigIgn").value() & standardSignals, 0u);
  // Right after exec the program may briefly hold files of its own (the loader, the
  // locale); an inherited descriptor never goes away.
  using Files = std::map<std::string, std::string>;
  const Files expected{{"0", "/dev/null"}, {"1", "/dev/null"}, {"2", "/dev/null"}};
  Files files;
  EXPECT_TRUE(eventually([&] {
    files.clear();
    // A descriptor can vanish between being listed and being read; the error code turns that into
    // an empty target, which fails the comparison and leads to another try.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(proc + "/fd", ec))
      files[entry.path().filename().string()] = fs::read_symlink(entry.path(), ec).string();
    return files == expected;
  }, 2000ms)) << ::testing::PrintToString(files);

  w.launcher.terminate(*agent);
  EXPECT_TRUE(w.runUntil([&] { return !w.ends.empty(); }));
}

TEST(PosixLauncher, FailedLaunchLeavesNothingBehind) {
  LauncherWorld w;
  EXPECT_EQ(w.launch("/nonexistent/zsh", {"-l", "/nonexistent/script.sh"}), std::nullopt);
  EXPECT_EQ(w.launch("relative/zsh", {}), std::nullopt);
  EXPECT_EQ(w.launcher.unreapedCount(), 0u);
  // A child that was forked but could not exec would show up here as a zombie unless the launcher
  // had waited for it.
  EXPECT_TRUE(zombieChildrenOf(::getpid()).empty());
}

TEST(PosixLauncher, TerminateStopsAnAgentAndTheWaitEndsWithIt) {
  LauncherWorld w;
  auto agent = w.shell("exec sleep 30");
  ASSERT_TRUE(agent);
  EXPECT_TRUE(w.launcher.isRunning(*agent));

  w.launcher.terminate(*agent);
  const auto start = std::chrono::steady_clock::now();
  w.launcher.waitForEnd(*agent, 5s);
  // The wait allows 5 s and sleep would last 30, so returning in under 4 s shows that the agent's
  // end cut the wait short.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
  EXPECT_FALSE(w.launcher.isRunning(*agent));

  // Its end is still reported, once, after the fact.
  ASSERT_TRUE(w.runUntil([&] { return !w.ends.empty(); }));
  w.loop.runOnce(20ms);
  // Dying by the signal is reported as failed, although the end was asked for.
  EXPECT_THAT(w.ends, ::testing::ElementsAre(std::pair{*agent, true}));
}

TEST(PosixLauncher, AbandonedAgentIsReapedWhenItFinallyEnds) {
  LauncherWorld w;
  // A signal ignored by the trap stays ignored across exec, so sleep ignores SIGTERM too. Its name
  // appears in comm only after the trap has run.
  auto agent = w.shell("trap '' TERM; exec sleep 30");
  ASSERT_TRUE(agent);
  const pid_t pid = w.launcher.pidOf(*agent).value();
  // Let the shell reach its trap before signalling it.
  ASSERT_TRUE(eventually([&] { return readFile("/proc/" + std::to_string(pid) + "/comm") == "sleep\n"; }));

  w.launcher.terminate(*agent);
  w.launcher.waitForEnd(*agent, 100ms);
  EXPECT_TRUE(w.launcher.isRunning(*agent));  // ignored the signal: abandoned, not killed

  ::kill(pid, SIGKILL);
  ASSERT_TRUE(w.runUntil([&] { return !w.ends.empty(); }));
  EXPECT_FALSE(processExists(pid)) << "left as a zombie";
  EXPECT_EQ(w.launcher.unreapedCount(), 0u);
}

TEST(ProcRunningApps, MatchesTheExecutableButNeverTheExcludedProcess) {
  TemporaryFolder folder;
  const auto executable = folder.path() / "Quorvane.app/Contents/MacOS/Quorvane";
  // A private copy gives the process an executable path that other sleep processes do not share.
  copyExecutable("/bin/sleep", executable);
  const std::string id = "com.example.quorvane";

  ProcRunningApps apps(id, executable, ::getpid());
  EXPECT_FALSE(apps.anyRunning(id));

  auto main = std::make_unique<TestProcess>(std::vector<std::string>{executable.string(), "30"},
                                            std::vector<std::string>{});
  ASSERT_TRUE(eventually([&] { return executableOfProcess(main->pid()) == executable.string(); }));
  EXPECT_TRUE(apps.anyRunning(id));
  // The instance still runs in these three checks, yet none may match: another identifier is asked
  // for, its own pid is excluded, or no executable is known.
  EXPECT_FALSE(apps.anyRunning("com.example.other"));
  EXPECT_FALSE(ProcRunningApps(id, executable, main->pid()).anyRunning(id));
  EXPECT_FALSE(ProcRunningApps(id, std::nullopt, ::getpid()).anyRunning(id));

  // An update replaces the file under a running instance; it still runs.
  fs::remove(executable);
  // Linux appends " (deleted)" to the /proc exe link of a removed file, so a plain comparison with
  // the path would miss this instance.
  EXPECT_TRUE(apps.anyRunning(id));

  main.reset();
  // Asked once without polling, so the process must be gone by the time reset() returns.
  EXPECT_FALSE(apps.anyRunning(id));
}

}  // namespace
}  // namespace quorvane::helper
