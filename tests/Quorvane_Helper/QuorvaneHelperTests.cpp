// The keeper's logic against a fake clock, fake files and fake agents.

#include "Quorvane_Helper/QuorvaneHelper.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>

namespace quorvane::helper {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using State = QuorvaneHelper::AgentState;
namespace fs = std::filesystem;

// Tests the keeper's decisions without real processes, files or waiting. KeeperWorld wires one
// QuorvaneHelper to the fakes; a test changes a fake, moves the clock, ticks, and then checks
// launch attempts, terminate signals and state. The clock is shared: FakeLauncher reads it to
// decide whether a signalled agent has ended, and its waitForEnd moves it forward, so blocking
// shows up as elapsed time. The fake launcher reports no ends itself; a test passes them on with
// agentDidExit. The keeper is built at its first use, so its agent folder must be set before that.
struct FakeClock final : TimeSource {
  TimePoint time = TimePoint{} + 1000h;
  TimePoint now() override { return time; }
};

struct FakeFiles final : FileSystem {
  std::set<fs::path> entries;
  // remove refuses these paths, so one that is also in `entries` goes on existing.
  std::set<fs::path> unremovable;
  bool exists(const fs::path& path) override { return entries.contains(path); }
  bool remove(const fs::path& path) override {
    if (unremovable.contains(path)) return false;
    return entries.erase(path) > 0;
  }
};

struct FakeApps final : RunningApplications {
  std::set<std::string> running;
  bool anyRunning(std::string_view id) override { return running.contains(std::string(id)); }
};

struct FakeBundle final : BundleDirectory {
  fs::path location;
  std::optional<fs::path> script;
  std::map<fs::path, std::string> identifiers;
  fs::path ownLocation() override { return location; }
  std::optional<fs::path> pathForResource(std::string_view name, std::string_view extension) override {
    if (name != "vrask-agent" || extension != "sh") return std::nullopt;
    return script;
  }
  std::optional<std::string> bundleIdentifier(const fs::path& at) override {
    auto it = identifiers.find(at);
    if (it == identifiers.end()) return std::nullopt;
    return it->second;
  }
};

// Agents that end when the test says so, or a while after the terminate signal.
struct FakeLauncher final : AgentLauncher {
  struct Agent {
    fs::path executable;
    std::vector<std::string> arguments;
    bool running = true;
    int terminateSignals = 0;
    TimePoint terminatedAt{};
  };

  explicit FakeLauncher(FakeClock& clock) : clock(clock) {}

  std::optional<AgentID> launch(const fs::path& executable, const std::vector<std::string>& arguments) override {
    // Counted before the failure check, so a failed launch raises `attempts` but adds no agent.
    ++attempts;
    if (failLaunches) return std::nullopt;
    agents.push_back({executable, arguments});
    // IDs start at 1: the first agent has ID 1 and sits at agents[0], which is why agent()
    // subtracts one.
    return agents.size();
  }
  bool isRunning(AgentID id) override {
    auto& a = agent(id);
    // The end is worked out when asked for: an agent signalled at 10 s that needs 1.2 s keeps
    // `running` true until a call at 11.2 s or later clears it.
    if (a.running && a.terminateSignals > 0 && endAfterTerminate && clock.time >= a.terminatedAt + *endAfterTerminate)
      a.running = false;
    return a.running;
  }
  void terminate(AgentID id) override {
    auto& a = agent(id);
    // Later signals are counted but do not move the time from which the end is reckoned.
    if (a.terminateSignals++ == 0) a.terminatedAt = clock.time;
  }
  void waitForEnd(AgentID id, Duration upTo) override {
    auto& a = agent(id);
    // An end due within the wait moves the clock just that far: 1.2 s after the signal with `upTo`
    // at 5 s costs 1.2 s, while an ignored signal costs the full 5 s. The max keeps an end already
    // past from turning the clock back. `running` is left for the next isRunning to update.
    if (a.running && a.terminateSignals > 0 && endAfterTerminate && a.terminatedAt + *endAfterTerminate < clock.time + upTo)
      clock.time = std::max(clock.time, a.terminatedAt + *endAfterTerminate);
    else
      clock.time += upTo;
  }
  Agent& agent(AgentID id) { return agents.at(id - 1); }

  FakeClock& clock;
  std::vector<Agent> agents;
  int attempts = 0;
  bool failLaunches = false;
  // How long an agent takes to end after the terminate signal; absent: it ignores it.
  std::optional<Duration> endAfterTerminate = Duration::zero();
};

struct FakeApplication final : Application {
  int terminateRequests = 0;
  std::optional<Duration> interval;
  std::function<void()> action;
  // The request is only counted; a test that wants the quitting itself has to call
  // applicationWillTerminate.
  void terminate() override { ++terminateRequests; }
  void scheduleRepeatingTimer(Duration every, std::function<void()> a) override {
    interval = every;
    action = std::move(a);
  }
};

const fs::path ownBundle = "/Applications/Quorvane.app/Contents/Library/LoginItems/Quorvane_Helper.app";
const fs::path mainBundle = "/Applications/Quorvane.app";
const fs::path agentFolder = "/home/ada/Library/Application Support/Quorvane/Vrask";
// These paths are built from agentFolder and ownBundle, and constants in one file are initialised
// in order, so the folders must be defined first.
const fs::path runMarker = agentFolder / "run";
const fs::path restartMarker = agentFolder / "restart";
const fs::path script = ownBundle / "Contents/Resources/vrask-agent.sh";
const std::string appID = "com.example.quorvane";

// One keeper with its fakes: the main application runs, the "run" marker and the
// script exist.
struct KeeperWorld {
  KeeperWorld() {
    files.entries.insert(runMarker);
    apps.running.insert(appID);
    bundle.location = ownBundle;
    bundle.script = script;
    bundle.identifiers[mainBundle] = appID;
  }

  QuorvaneHelper& keeper() {
    // Built with the value `folder` has at the first call; later changes to `folder` do not reach
    // the keeper, while changes to the fakes do.
    if (!keeper_) {
      HelperSettings settings;
      settings.agentFolder = folder;
      keeper_ = std::make_unique<QuorvaneHelper>(HelperPorts{clock, files, apps, bundle, launcher, application},
                                                 settings);
    }
    return *keeper_;
  }
  void launchKeeper() { keeper().applicationDidFinishLaunching(); }
  void tickAfter(Duration elapsed) {
    clock.time += elapsed;
    keeper().tick();
  }
  // Ticks once a second for `span`.
  void tickFor(Duration span) {
    // Each started second gives a tick: 29 s makes 29 ticks, and 1.5 s would make two.
    for (Duration d{}; d < span; d += 1s) tickAfter(1s);
  }
  void endCurrentAgent(bool failed) {
    // Needs a current agent, since value() throws without one. The launcher is updated first, so
    // the keeper finds the agent ended if it asks.
    const AgentID id = keeper().process().value();
    launcher.agent(id).running = false;
    keeper().agentDidExit(id, failed);
  }

  FakeClock clock;
  FakeFiles files;
  FakeApps apps;
  FakeBundle bundle;
  FakeLauncher launcher{clock};
  FakeApplication application;
  std::optional<fs::path> folder = agentFolder;
  // Declared last and so destroyed first, while the fakes it works with still exist.
  std::unique_ptr<QuorvaneHelper> keeper_;
};

// Tests that loop over cases build a fresh KeeperWorld for each one and leave the inherited one
// alone, so no case sees the state of another.
struct KeeperTest : ::testing::Test, KeeperWorld {};

TEST_F(KeeperTest, LaunchStartsTheScriptThroughTheLoginShellThenTicksEverySecond) {
  // The launch itself already starts the agent; the timer's action has not been called yet.
  launchKeeper();

  EXPECT_EQ(keeper().appID(), appID);
  ASSERT_EQ(launcher.agents.size(), 1u);
  EXPECT_EQ(launcher.agents[0].executable, "/bin/zsh");
  EXPECT_THAT(launcher.agents[0].arguments, ElementsAre("-l", script.string()));
  EXPECT_EQ(keeper().state(), State::running);
  EXPECT_EQ(application.interval, 1s);
  EXPECT_EQ(application.terminateRequests, 0);

  // The timer's ticks leave a running agent alone.
  for (int i = 0; i < 5; ++i) application.action();
  EXPECT_EQ(launcher.attempts, 1);
}

TEST(KeeperLocation, MainApplicationIsFourLevelsAboveTheKeeperBundle) {
  struct Case {
    fs::path own;
    fs::path main;
  };
  // The four steps up are LoginItems, Library, Contents and Quorvane.app. A trailing slash must
  // not use up one of them, and a climb that reaches "/" stays there.
  const Case cases[] = {
      {ownBundle, mainBundle},
      {ownBundle.string() + "/", mainBundle},
      {"/Quorvane_Helper.app", "/"},
  };
  for (const auto& c : cases) EXPECT_EQ(QuorvaneHelper::mainApplicationLocation(c.own), c.main) << c.own;
}

TEST_F(KeeperTest, FirstTickQuitsWithoutStartingWhenItHasNoReasonToRun) {
  struct Case {
    const char* name;
    std::function<void(KeeperWorld&)> arrange;
  };
  // Each case takes away one condition for running. The identifier has to belong to the main
  // bundle, so the same one under the keeper's own bundle does not count.
  const Case cases[] = {
      {"no run marker", [](KeeperWorld& t) { t.files.entries.clear(); }},
      {"no home directory", [](KeeperWorld& t) { t.folder.reset(); }},
      {"no main application bundle", [](KeeperWorld& t) { t.bundle.identifiers.clear(); }},
      {"identifier of the wrong bundle", [](KeeperWorld& t) { t.bundle.identifiers = {{ownBundle, appID}}; }},
      {"main application not running", [](KeeperWorld& t) { t.apps.running.clear(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KeeperWorld t;
    c.arrange(t);
    t.launchKeeper();
    EXPECT_EQ(t.application.terminateRequests, 1);
    EXPECT_EQ(t.launcher.attempts, 0);
  }
}

TEST_F(KeeperTest, QuittingWhileTheAgentRunsStopsItOnTheWayOut) {
  struct Case {
    const char* name;
    std::function<void(KeeperWorld&)> cause;  // then a tick
  };
  const Case cases[] = {
      {"run marker removed", [](KeeperWorld& t) { t.files.entries.erase(runMarker); }},
      {"main application quit", [](KeeperWorld& t) { t.apps.running.clear(); }},
      {"told to quit by the platform", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KeeperWorld t;
    t.launchKeeper();
    // Without a cause no tick comes first, so applicationWillTerminate alone has to stop the
    // agent.
    if (c.cause) {
      c.cause(t);
      t.tickAfter(1s);
      EXPECT_EQ(t.application.terminateRequests, 1);
    }
    t.keeper().applicationWillTerminate();
    // One signal in total, even where a tick had already asked to quit.
    EXPECT_EQ(t.launcher.agents[0].terminateSignals, 1);
    EXPECT_FALSE(t.launcher.agents[0].running);
    EXPECT_EQ(t.keeper().state(), State::parked);
  }
}

TEST_F(KeeperTest, CleanEndParksAndFailedEndBacksOffThirtySeconds) {
  launchKeeper();
  clock.time += 400ms;
  // Counted from launch, the agent ends at 0.4 s and the next start is due at 30.4 s. The ticks
  // from 1 s to 30 s come too early; the one at 31 s starts it.
  const TimePoint end = clock.time;
  endCurrentAgent(/*failed=*/true);
  EXPECT_EQ(keeper().state(), State::backingOff);
  EXPECT_EQ(keeper().nextStartTime(), end + 30s);

  // Ticks come at whole seconds after launch; the first one at or after end + 30 s starts it.
  tickAfter(600ms);
  tickFor(29s);  // launch + 30 s is still before end + 30 s
  EXPECT_EQ(launcher.attempts, 1);
  tickAfter(1s);
  EXPECT_EQ(launcher.attempts, 2);
  EXPECT_EQ(keeper().state(), State::running);

  endCurrentAgent(/*failed=*/false);
  EXPECT_EQ(keeper().state(), State::parked);
  tickFor(10min);
  EXPECT_EQ(launcher.attempts, 2);
  EXPECT_EQ(application.terminateRequests, 0);
}

TEST_F(KeeperTest, FailedLaunchRetriesAtTheFirstTickThirtySecondsLater) {
  launcher.failLaunches = true;
  // A launch that fails is handled like a failed end: the keeper backs off, but holds no process.
  launchKeeper();
  EXPECT_EQ(keeper().state(), State::backingOff);
  EXPECT_EQ(keeper().process(), std::nullopt);

  tickAfter(30s - 1ms);
  EXPECT_EQ(launcher.attempts, 1);
  launcher.failLaunches = false;
  tickAfter(1ms);  // exactly 30 s: not later than now, so due
  EXPECT_EQ(launcher.attempts, 2);
  EXPECT_EQ(keeper().state(), State::running);
}

TEST_F(KeeperTest, RestartMarkerStartsAFreshAgentInTheSameTickFromAnyState) {
  struct Case {
    const char* name;
    std::function<void(KeeperWorld&)> arrange;  // after launch
    bool stopsAnAgent;
  };
  // Backing off and parked have no running agent, so their restart sends no signal. The restart
  // comes one second later, which also cuts the thirty-second back-off short.
  const Case cases[] = {
      {"running", [](KeeperWorld&) {}, true},
      {"backing off", [](KeeperWorld& t) { t.endCurrentAgent(true); }, false},
      {"parked", [](KeeperWorld& t) { t.endCurrentAgent(false); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KeeperWorld t;
    t.launchKeeper();
    c.arrange(t);
    const int before = t.launcher.attempts;

    t.files.entries.insert(restartMarker);
    t.tickAfter(1s);

    EXPECT_FALSE(t.files.exists(restartMarker));
    EXPECT_EQ(t.launcher.attempts, before + 1);
    EXPECT_EQ(t.keeper().state(), State::running);
    EXPECT_EQ(t.launcher.agents[0].terminateSignals, c.stopsAnAgent ? 1 : 0);

    // A replaced agent's end, failed or not, changes nothing.
    t.keeper().agentDidExit(1, /*failed=*/true);
    EXPECT_EQ(t.keeper().state(), State::running);
    // The report names ID 1 while ID 2 is current; without that distinction a late failure would
    // put the new agent's keeper into back-off.
    EXPECT_EQ(t.keeper().process(), AgentID{2});
  }
}

TEST_F(KeeperTest, UnremovableRestartMarkerRestartsAtEveryTick) {
  launchKeeper();
  files.entries.insert(restartMarker);
  files.unremovable.insert(restartMarker);
  tickFor(3s);
  // The first launch and three restarts make four. The third tick stopped the third agent, and the
  // fourth is current.
  EXPECT_EQ(launcher.attempts, 4);
  EXPECT_EQ(launcher.agents[2].terminateSignals, 1);
  EXPECT_EQ(launcher.agents[3].terminateSignals, 0);
}

TEST_F(KeeperTest, StopWaitsForTheAgentUpToFiveSecondsThenAbandonsIt) {
  struct Case {
    const char* name;
    std::optional<Duration> endAfterTerminate;
    Duration blocked;
    bool stillRunning;
  };
  const Case cases[] = {
      {"ends at once", Duration::zero(), Duration::zero(), false},
      {"ends after 1.2 s", 1200ms, 1200ms, false},
      {"ignores the signal", std::nullopt, 5s, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KeeperWorld t;
    t.launcher.endAfterTerminate = c.endAfterTerminate;
    t.launchKeeper();
    t.files.entries.insert(restartMarker);
    // The clock moves before `start` is taken, so what the tick adds is the wait alone: 0, 1.2 or
    // 5 s.
    t.clock.time += 1s;
    const TimePoint start = t.clock.time;
    t.keeper().tick();

    EXPECT_EQ(t.clock.time - start, c.blocked);
    EXPECT_EQ(t.launcher.agents[0].terminateSignals, 1);  // and nothing stronger
    EXPECT_EQ(t.launcher.agents[0].running, c.stillRunning);
    // The replacement starts even when the old agent ignored the signal and still runs.
    EXPECT_EQ(t.keeper().process(), AgentID{2});
  }
}

TEST_F(KeeperTest, StopOfAnAgentThatAlreadyEndedSendsNoSignal) {
  launchKeeper();
  launcher.agents[0].running = false;  // ended, its end not delivered yet
  keeper().applicationWillTerminate();
  EXPECT_EQ(launcher.agents[0].terminateSignals, 0);
  // The end arrives after the stop; although it failed, it must not begin a back-off.
  keeper().agentDidExit(1, /*failed=*/true);
  EXPECT_EQ(keeper().state(), State::parked);
}

TEST_F(KeeperTest, MissingScriptParksUntilARestartMarkerFindsIt) {
  bundle.script.reset();
  launchKeeper();
  EXPECT_EQ(keeper().state(), State::parked);
  // Two minutes cover four back-off periods, so this shows that a missing script is not retried as
  // a failed launch is.
  tickFor(2min);
  EXPECT_EQ(launcher.attempts, 0);

  // A restart looks again, once.
  files.entries.insert(restartMarker);
  tickAfter(1s);
  EXPECT_FALSE(files.exists(restartMarker));
  EXPECT_EQ(launcher.attempts, 0);

  // The script turning up is not noticed by itself: sixty ticks pass without a launch until a new
  // marker asks for one.
  bundle.script = script;
  tickFor(1min);
  EXPECT_EQ(launcher.attempts, 0);
  files.entries.insert(restartMarker);
  tickAfter(1s);
  EXPECT_EQ(launcher.attempts, 1);
  EXPECT_EQ(keeper().state(), State::running);
}

}  // namespace
}  // namespace quorvane::helper
