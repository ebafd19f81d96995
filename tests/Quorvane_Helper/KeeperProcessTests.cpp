// The keeper as a process: a temporary bundle tree with a stand-in main
// application and stub agent scripts, driven through its marker files.

#include "Quorvane_Helper/Linux/HelperMain.hpp"
#include "TestProcesses.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>

namespace quorvane::helper {
namespace {

using namespace std::chrono_literals;
using namespace quorvane::helper::testing;
namespace fs = std::filesystem;

// 1 s ticks become 40 ms, the 30 s back-off 1.2 s, the 5 s stop deadline 200 ms.
constexpr double timeScale = 0.04;
// Both values are written out by hand, not computed from timeScale: 30 s × 0.04 is 1200 ms and 5 s
// × 0.04 is 200 ms. A new scale needs new values here.
constexpr auto scaledBackOff = 1200ms;
constexpr auto scaledStopDeadline = 200ms;

// One line of the agent's log: the pid of the shell that ran the script and the time it began.
struct AgentStart {
  pid_t pid;
  std::int64_t wallNanoseconds;
};

// Read from the system clock because it is compared with stamps that the agent's date command
// writes in another process.
std::int64_t wallNanosecondsNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// An empty status means the process was still running at the timeout. That and death by a signal
// both count as not clean.
bool exitedCleanly(std::optional<int> status) { return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0; }

// Lays out a main bundle with the keeper's bundle nested inside it, and a marker folder that
// already holds "run". A test writes the agent script, starts the main application and then the
// keeper, in that order, because a keeper that finds no main application quits. root_ is declared
// first since the other paths are built from it, and is destroyed last.
class KeeperProcess : public ::testing::Test {
 protected:
  KeeperProcess()
      : main_(root_.path() / "Quorvane.app"),
        keeperBundle_(main_ / "Contents/Library/LoginItems/Quorvane_Helper.app"),
        markers_(root_.path() / "home/Library/Application Support/Quorvane/Vrask"),
        log_(root_.path() / "agent.log") {
    writeFile(main_ / "Contents/Info.plist",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>\n"
              "<key>CFBundleIdentifier</key><string>com.example.quorvane</string>\n"
              "<key>CFBundleExecutable</key><string>Quorvane</string>\n</dict></plist>\n");
    // A copied binary and not a script, so that the running process's executable is the file
    // inside the bundle.
    copyExecutable("/bin/sleep", main_ / "Contents/MacOS/Quorvane");
    fs::create_directories(markers_);
    writeFile(markers_ / "run", "");
  }

  ~KeeperProcess() override {
    // The keeper goes first: while it lives it could start another agent after the log has been
    // read below.
    keeper_.reset();
    mainApp_.reset();
    // Abandoned agents are no longer anyone's to stop.
    for (const auto& start : starts())
      if (processState(start.pid)) ::kill(start.pid, SIGKILL);
  }

  // The agent script: it logs its start, then runs `body`.
  void writeAgent(const std::string& body) {
    // The start is logged before the body runs, so an agent that ends at once still leaves its
    // line. $$ stays the agent's pid when the body uses exec, and appending keeps the earlier
    // starts.
    writeFile(keeperBundle_ / "Contents/Resources/vrask-agent.sh",
              "echo \"$$ $(date +%s%N)\" >> '" + log_.string() + "'\n" + body + "\n");
  }
  void startMainApplication() {
    mainApp_ = std::make_unique<TestProcess>(
        std::vector<std::string>{(main_ / "Contents/MacOS/Quorvane").string(), "60"}, std::vector<std::string>{});
  }
  void startKeeper(const std::string& shell = "/bin/sh") {
    const auto program = keeperBundle_ / "Contents/MacOS/Quorvane_Helper";
    // No option names the bundle, so the harness is copied to the keeper's place inside it, under
    // the shipped program's name.
    copyExecutable(QUORVANE_HELPER_HARNESS, program);
    keeper_ = std::make_unique<TestProcess>(
        std::vector<std::string>{program.string(), "--agent-folder", markers_.string(), "--shell", shell, "--scale",
                                 std::to_string(timeScale)},
        environment());
  }
  std::vector<std::string> environment() const {
    return {"HOME=" + root_.path().string(), "PATH=/usr/bin:/bin", "LC_ALL=C"};
  }

  // Lists starts in the order they were logged, up to the first pair that does not parse.
  std::vector<AgentStart> starts() const {
    std::vector<AgentStart> result;
    std::istringstream lines(readFile(log_));
    AgentStart start{};
    while (lines >> start.pid >> start.wallNanoseconds) result.push_back(start);
    return result;
  }
  bool startsReach(std::size_t count, std::chrono::milliseconds timeout = 5000ms) {
    // More starts than asked for also satisfy this, so a test that needs an exact number checks
    // the size as well.
    return eventually([&] { return starts().size() >= count; }, timeout);
  }
  void touch(const std::string& marker) { writeFile(markers_ / marker, ""); }
  bool markerExists(const std::string& marker) const { return fs::exists(markers_ / marker); }
  std::vector<pid_t> keeperZombies() const { return zombieChildrenOf(keeper_->pid()); }

  TemporaryFolder root_;
  fs::path main_;
  fs::path keeperBundle_;
  fs::path markers_;
  fs::path log_;
  std::unique_ptr<TestProcess> mainApp_;
  std::unique_ptr<TestProcess> keeper_;
};

// Status 0 means the agent is done, unlike the failing ends further down, which bring it back
// after a delay. Here only the marker does.
TEST_F(KeeperProcess, CleanExitParksTheAgentUntilARestartMarker) {
  writeAgent("exit 0");
  startMainApplication();
  startKeeper();
  ASSERT_TRUE(startsReach(1));

  // Ten ticks without a new start, and the ended agent was reaped.
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(starts().size(), 1u);
  // The end is reaped on the keeper's next tick: wait for it, not for time.
  EXPECT_TRUE(eventually([&] { return !processExists(starts()[0].pid); }));
  EXPECT_TRUE(eventually([&] { return keeperZombies().empty(); })) << ::testing::PrintToString(keeperZombies());

  touch("restart");
  ASSERT_TRUE(startsReach(2));
  // The keeper takes the marker away, so one touch asks for one restart. Its removal is awaited
  // separately from the new agent's log line.
  EXPECT_TRUE(eventually([&] { return !markerExists("restart"); }));
  // With a timeout of zero this only asks whether the keeper has ended.
  EXPECT_EQ(keeper_->waitForExit(0ms), std::nullopt) << "the keeper quit";
}

struct AgentEnd {
  const char* name;
  const char* body;
};
// Found by GoogleTest through the namespace. Without it the parameter would be printed as raw
// bytes.
void PrintTo(const AgentEnd& end, std::ostream* os) { *os << end.body; }

class FailingAgent : public KeeperProcess, public ::testing::WithParamInterface<AgentEnd> {};

TEST_P(FailingAgent, IsStartedAgainNoSoonerThanTheBackOff) {
  writeAgent(GetParam().body);
  startMainApplication();
  startKeeper();
  ASSERT_TRUE(startsReach(2));

  const auto all = starts();
  // Both stamps come from the agents. The first is written before that agent ends, so a wait
  // counted from its end makes the gap at least 1200 ms; the 2 s on top allow for a slow machine.
  const auto gap = std::chrono::nanoseconds(all[1].wallNanoseconds - all[0].wallNanoseconds);
  EXPECT_GE(gap, scaledBackOff);
  EXPECT_LT(gap, scaledBackOff + 2s);
  // The second agent may have ended already and wait for the keeper's next
  // tick to be reaped, as the first one was.
  EXPECT_TRUE(eventually([&] { return !processExists(all[0].pid); }));
  EXPECT_TRUE(eventually([&] { return keeperZombies().empty(); })) << ::testing::PrintToString(keeperZombies());
}

// One end is a non-zero status and the other a signal, and both must lead to the same delayed
// start. The name field exists because test names cannot hold the spaces of a body.
INSTANTIATE_TEST_SUITE_P(Ends, FailingAgent,
                         ::testing::Values(AgentEnd{"ExitsWithStatus3", "exit 3"},
                                           AgentEnd{"KillsItself", "kill -KILL $$"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Declared early because each type needs the other: the cause's function takes a KeeperQuits,
// whose base class is parameterised on the cause.
class KeeperQuits;
struct QuitCause {
  const char* name;
  std::function<void(KeeperQuits&)> act;
};

void PrintTo(const QuitCause& cause, std::ostream* os) { *os << cause.name; }

// The causes are lambdas outside the class and cannot reach the fixture's protected members, so
// these public methods act for them.
class KeeperQuits : public KeeperProcess, public ::testing::WithParamInterface<QuitCause> {
 public:
  void removeRunMarker() { fs::remove(markers_ / "run"); }
  void quitMainApplication() { mainApp_.reset(); }
  void signalKeeper(int signo) { keeper_->signal(signo); }
};

TEST_P(KeeperQuits, StoppingTheAgentFirst) {
  writeAgent("exec sleep 60");
  startMainApplication();
  startKeeper();
  ASSERT_TRUE(startsReach(1));
  const pid_t agent = starts()[0].pid;
  // The log line comes before exec, so the test waits until sleep has replaced the shell under the
  // same pid before it acts.
  ASSERT_TRUE(eventually([&] { return readFile("/proc/" + std::to_string(agent) + "/comm") == "sleep\n"; }));

  GetParam().act(*this);

  // Signals must also lead to an exit with status 0, not to death by that signal.
  EXPECT_TRUE(exitedCleanly(keeper_->waitForExit(3000ms)));
  // Once the keeper is gone its ended agent is reaped by whoever inherits it.
  EXPECT_TRUE(eventually([&] { return !processExists(agent); })) << "the agent outlived the keeper";
}

INSTANTIATE_TEST_SUITE_P(
    Causes, KeeperQuits,
    ::testing::Values(QuitCause{"RunMarkerRemoved", [](KeeperQuits& t) { t.removeRunMarker(); }},
                      QuitCause{"MainApplicationQuit", [](KeeperQuits& t) { t.quitMainApplication(); }},
                      QuitCause{"SIGTERM", [](KeeperQuits& t) { t.signalKeeper(SIGTERM); }},
                      QuitCause{"SIGINT", [](KeeperQuits& t) { t.signalKeeper(SIGINT); }},
                      QuitCause{"SIGHUP", [](KeeperQuits& t) { t.signalKeeper(SIGHUP); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KeeperProcess, RestartAbandonsAnAgentThatIgnoresTerminateAndStillReapsIt) {
  // An ignored signal stays ignored across exec, so sleep disregards SIGTERM just as the shell
  // did.
  writeAgent("trap '' TERM\nexec sleep 60");
  startMainApplication();
  startKeeper();
  ASSERT_TRUE(startsReach(1));
  const pid_t first = starts()[0].pid;
  // Once the name is "sleep" the trap is in force, as it was set before the exec.
  ASSERT_TRUE(eventually([&] { return readFile("/proc/" + std::to_string(first) + "/comm") == "sleep\n"; }));

  // Taken before the marker exists, so the measured span covers the whole stop deadline plus any
  // wait for the next tick.
  const auto restartAt = wallNanosecondsNow();
  touch("restart");
  ASSERT_TRUE(startsReach(2));
  const auto second = starts()[1];
  EXPECT_GE(std::chrono::nanoseconds(second.wallNanoseconds - restartAt), scaledStopDeadline);
  // S is a sleeping process, so the first agent is alive and not a zombie while the second one
  // runs.
  EXPECT_EQ(processState(first), 'S') << "abandoned, never killed";

  // Once the abandoned agent ends, the keeper reaps it and starts nothing for it.
  ::kill(first, SIGKILL);
  EXPECT_TRUE(eventually([&] { return !processExists(first); })) << "left as a zombie";
  // Five ticks of 40 ms in which a mistaken start would show.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(starts().size(), 2u);

  // Quitting waits out the deadline for the current one, then leaves it be.
  keeper_->signal(SIGTERM);
  EXPECT_TRUE(exitedCleanly(keeper_->waitForExit(3000ms)));
  // The second agent ignores SIGTERM as well. The fixture's destructor finds it in the log and
  // kills it.
  EXPECT_TRUE(processExists(second.pid));
}

TEST_F(KeeperProcess, ZshRunsTheScriptAsALoginShellWithACleanStart) {
  if (!fs::exists("/bin/zsh")) GTEST_SKIP() << "zsh is not installed (scripts/install-deps installs it)";
  const auto out = root_.path() / "agent.out";
  // The script reports on its own shell: login option, script path, signal sets and then
  // descriptors. The fd2 line comes last, which is why the test waits for it before reading the
  // rest.
  writeAgent("[[ -o login ]] && echo login >> '" + out.string() + "'\n" +
             "echo \"script $0\" >> '" + out.string() + "'\n" +
             "grep -E '^Sig(Blk|Ign)' /proc/$$/status >> '" + out.string() + "'\n" +
             "for fd in 0 1 2; do echo \"fd$fd $(readlink /proc/$$/fd/$fd)\"; done >> '" + out.string() + "'\n" +
             "exec sleep 60");
  startMainApplication();
  startKeeper("/bin/zsh");
  ASSERT_TRUE(startsReach(1));
  ASSERT_TRUE(eventually([&] { return readFile(out).find("fd2") != std::string::npos; }));

  const auto text = readFile(out);
  EXPECT_THAT(text, ::testing::HasSubstr("login\n"));
  EXPECT_THAT(text, ::testing::HasSubstr("script " + (keeperBundle_ / "Contents/Resources/vrask-agent.sh").string()));
  // zsh arranges some signals for itself; the ones the keeper blocks must not reach it.
  const auto quitSignals = signalBit(SIGTERM) | signalBit(SIGHUP);
  // Blocked and ignored signals survive exec, so what the keeper blocks for itself has to be
  // undone in the child. Masking with the two bits leaves out whatever zsh sets up on its own.
  EXPECT_EQ(signalSet(text, "SigBlk").value() & quitSignals, 0u);
  EXPECT_EQ(signalSet(text, "SigIgn").value() & quitSignals, 0u);
  // Descriptor 1 is not checked: while the loop runs, its redirection points the shell's own
  // output at agent.out.
  EXPECT_THAT(text, ::testing::HasSubstr("fd0 /dev/null\n"));
  EXPECT_THAT(text, ::testing::HasSubstr("fd2 /dev/null\n"));

  fs::remove(markers_ / "run");
  EXPECT_TRUE(exitedCleanly(keeper_->waitForExit(3000ms)));
  EXPECT_TRUE(eventually([&] { return !processExists(starts()[0].pid); }));
}

// The shipped program, which finds its markers in the real home folder: only
// cases that quit before any marker but "run" is looked at.
TEST_F(KeeperProcess, ProgramQuitsAtOnceWithoutItsMainApplication) {
  struct Case {
    const char* name;
    bool withInfoPlist;
  };
  // The order matters: the second case deletes Info.plist, which the first one needs.
  for (const Case c : {Case{"main application not running", true}, Case{"no main application bundle", false}}) {
    SCOPED_TRACE(c.name);
    if (!c.withInfoPlist) fs::remove(main_ / "Contents/Info.plist");
    writeAgent("exit 0");
    const auto program = keeperBundle_ / "Contents/MacOS/Quorvane_Helper";
    copyExecutable(QUORVANE_HELPER_PROGRAM, program);
    TestProcess keeper({program.string()}, environment());
    EXPECT_TRUE(exitedCleanly(keeper.waitForExit(3000ms)));
    EXPECT_THAT(starts(), ::testing::IsEmpty());
  }
}

// The keeper's executable lies below the main bundle too, so matching on the bundle's path alone
// would make the keeper take itself for the main application and stay.
TEST_F(KeeperProcess, KeeperAloneInTheMainBundleDoesNotCountAsTheMainApplication) {
  writeAgent("exit 0");
  startKeeper();
  EXPECT_TRUE(exitedCleanly(keeper_->waitForExit(3000ms)));
  EXPECT_THAT(starts(), ::testing::IsEmpty());
}

}  // namespace
}  // namespace quorvane::helper
