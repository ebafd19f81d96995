/*
 * Drives the agent's life from a repeating tick: each one first checks the reasons to quit, then a
 * restart request, then whether a start is due. process_ holds the tracked agent and nextStart_
 * says when a tick may launch another. startAgent, stopAgent and agentDidExit move between these
 * states, and an end reported for any other agent is ignored.
 */
#include "Quorvane_Helper/QuorvaneHelper.hpp"

#include <utility>

namespace quorvane::helper {

Timing Timing::scaled(double factor) const {
  auto scale = [factor](Duration d) {
    return std::chrono::duration_cast<Duration>(std::chrono::duration<double, Duration::period>(
        static_cast<double>(d.count()) * factor));
  };
  return Timing{scale(tick), scale(backOff), scale(stopDeadline), scale(stopPoll)};
}

std::filesystem::path agentFolderIn(const std::filesystem::path& homeDirectory) {
  return homeDirectory / std::string(agentFolderPath);
}

std::filesystem::path QuorvaneHelper::mainApplicationLocation(const std::filesystem::path& ownBundle) {
  auto location = ownBundle.lexically_normal();
  // "/x/Helper.app/" names the same bundle as "/x/Helper.app".
  if (!location.has_filename() && location.has_relative_path()) location = location.parent_path();
  // "/A.app/Contents/Library/LoginItems/Helper.app" gives "/A.app". A path with fewer levels stops
  // at its root or becomes empty.
  for (int i = 0; i < 4; ++i) location = location.parent_path();
  return location;
}

QuorvaneHelper::QuorvaneHelper(HelperPorts ports, HelperSettings settings)
    : ports_(ports), timing_(settings.timing), shell_(std::move(settings.shell)) {
  if (settings.agentFolder) {
    runMarker_ = *settings.agentFolder / std::string(runMarkerName);
    restartMarker_ = *settings.agentFolder / std::string(restartMarkerName);
  }
  appID_ = ports_.bundle.bundleIdentifier(mainApplicationLocation(ports_.bundle.ownLocation()));
}

void QuorvaneHelper::applicationDidFinishLaunching() {
  tick();
  ports_.application.scheduleRepeatingTimer(timing_.tick, [this] { tick(); });
}

void QuorvaneHelper::applicationWillTerminate() { stopAgent(); }

void QuorvaneHelper::tick() {
  // Both markers are set together in the constructor, so passing this check also makes the
  // dereference of restartMarker_ below valid.
  if (!runMarker_ || !ports_.files.exists(*runMarker_)) return quit();
  if (!appID_) return quit();
  if (!ports_.runningApplications.anyRunning(*appID_)) return quit();

  if (ports_.files.exists(*restartMarker_)) {
    // A marker that cannot be removed restarts the agent again at every tick
    // until it is gone; that is the main application's signal to act on.
    (void)ports_.files.remove(*restartMarker_);
    // This path looks at neither process_ nor nextStart_, so a restart request also starts a
    // parked agent and cuts a back-off short.
    stopAgent();
    startAgent();
    return;
  }
  if (process_) return;

  switch (nextStart_.kind) {
    case NextStart::Kind::soon:
      startAgent();
      break;
    case NextStart::Kind::at:
      if (nextStart_.time <= ports_.clock.now()) startAgent();
      break;
    case NextStart::Kind::never:
      break;
  }
}

void QuorvaneHelper::startAgent() {
  // Set before anything can fail: a bundle without the script leaves the keeper parked, and a
  // successful launch leaves no start pending.
  nextStart_ = {NextStart::Kind::never, {}};
  auto script = ports_.bundle.pathForResource(agentResourceName, agentResourceExtension);
  if (!script) return;

  auto agent = ports_.launcher.launch(shell_, {std::string(shellLoginArgument), script->string()});
  if (agent) {
    process_ = *agent;
  } else {
    // A failed launch is retried like a failed run, at the first tick once the back-off has
    // passed.
    nextStart_ = {NextStart::Kind::at, ports_.clock.now() + timing_.backOff};
  }
}

void QuorvaneHelper::agentDidExit(AgentID agent, bool failed) {
  // The end of an agent that was stopped or replaced meanwhile changes nothing.
  if (!process_ || *process_ != agent) return;
  process_.reset();
  if (failed) {
    nextStart_ = {NextStart::Kind::at, ports_.clock.now() + timing_.backOff};
  } else {
    // A clean end parks the agent, so later ticks do not start it again by themselves.
    nextStart_ = {NextStart::Kind::never, {}};
  }
}

void QuorvaneHelper::stopAgent() {
  if (!process_) return;
  // Cleared first, so that this agent's end is no longer the current one's.
  const AgentID agent = *process_;
  process_.reset();
  if (!ports_.launcher.isRunning(agent)) return;

  ports_.launcher.terminate(agent);
  // The wait blocks the caller. Each round checks the deadline first and then waits up to
  // stopPoll, so the total can pass the deadline by about one poll.
  const TimePoint deadline = ports_.clock.now() + timing_.stopDeadline;
  while (ports_.launcher.isRunning(agent)) {
    if (ports_.clock.now() >= deadline) break;  // left running, untracked; never killed
    ports_.launcher.waitForEnd(agent, timing_.stopPoll);
  }
}

void QuorvaneHelper::quit() { ports_.application.terminate(); }

QuorvaneHelper::AgentState QuorvaneHelper::state() const {
  if (process_) return AgentState::running;
  switch (nextStart_.kind) {
    case NextStart::Kind::soon:
      return AgentState::due;
    case NextStart::Kind::at:
      return AgentState::backingOff;
    case NextStart::Kind::never:
      break;
  }
  return AgentState::parked;
}

std::optional<TimePoint> QuorvaneHelper::nextStartTime() const {
  // The time is checked together with its kind, because in the other kinds it holds only a default
  // value.
  if (!process_ && nextStart_.kind == NextStart::Kind::at) return nextStart_.time;
  return std::nullopt;
}

}  // namespace quorvane::helper
