#include "Quorvane_Helper/Linux/HelperMain.hpp"

#include "Quorvane_Helper/Linux/EventLoop.hpp"
#include "Quorvane_Helper/Linux/LinuxBundle.hpp"
#include "Quorvane_Helper/Linux/PosixLauncher.hpp"
#include "Quorvane_Helper/Linux/PosixSystem.hpp"
#include "Quorvane_Helper/Linux/ProcRunningApps.hpp"

#include <unistd.h>

#include <csignal>
#include <exception>

namespace quorvane::helper {
namespace {

class LoopApplication final : public Application {
 public:
  explicit LoopApplication(EventLoop& loop) : loop_(loop) {}
  void terminate() override { loop_.quit(); }
  void scheduleRepeatingTimer(Duration interval, std::function<void()> action) override {
    loop_.addRepeatingTimer(interval, std::move(action));
  }

 private:
  EventLoop& loop_;
};

int runUntilQuit(const HelperSettings& settings) {
  // An inherited SIG_IGN for SIGCHLD would have the kernel reap agents before
  // their end could be read.
  std::signal(SIGCHLD, SIG_DFL);

  EventLoop loop;
  // The platform's way of asking an application to quit; the agent is stopped first.
  loop.addSignals({SIGTERM, SIGINT, SIGHUP}, [&loop](int) { loop.quit(); });

  auto bundle = LinuxBundle::ofRunningProgram();
  const auto mainLocation = QuorvaneHelper::mainApplicationLocation(bundle.ownLocation());
  ProcRunningApps runningApps(bundle.bundleIdentifier(mainLocation), bundle.bundleExecutable(mainLocation),
                              ::getpid());
  SteadyTimeSource clock;
  PosixFiles files;
  PosixLauncher launcher(loop);
  LoopApplication application(loop);

  QuorvaneHelper helper({clock, files, runningApps, bundle, launcher, application}, settings);
  launcher.setEndHandler([&helper](AgentID agent, bool failed) { helper.agentDidExit(agent, failed); });

  int status = 0;
  try {
    helper.applicationDidFinishLaunching();
    loop.run();
  } catch (const std::exception&) {
    // The loop itself broke (no fds left, say): still stop the agent, but do not
    // report the run as a success.
    status = 1;
  }
  helper.applicationWillTerminate();
  return status;
}

}  // namespace

int runHelper(const HelperSettings& settings) {
  try {
    return runUntilQuit(settings);
  } catch (const std::exception&) {
    // Setting up failed (no epoll, timerfd or signalfd) before any agent was started.
    return 1;
  }
}

}  // namespace quorvane::helper
