#pragma once
// What the agent keeper needs from its platform. The keeper itself (QuorvaneHelper)
// only talks to these interfaces, so it can be driven by a fake clock and fake
// processes; the Linux implementations live in Linux/.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::helper {

// Monotonic on purpose: a wall-clock step (NTP, a manual change) must neither
// stretch nor shorten the back-off or the stop deadline.
using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;
using Duration = Clock::duration;
static_assert(Clock::is_steady);

// The keeper's fixed delays. Tests shrink them with scaled(); production always
// uses the defaults.
struct Timing {
  Duration tick = std::chrono::seconds(1);
  Duration backOff = std::chrono::seconds(30);
  Duration stopDeadline = std::chrono::seconds(5);
  Duration stopPoll = std::chrono::microseconds(50'000);

  [[nodiscard]] Timing scaled(double factor) const;
};

class TimeSource {
 public:
  virtual ~TimeSource() = default;
  virtual TimePoint now() = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Whether any entry exists at the path.
  virtual bool exists(const std::filesystem::path& path) = 0;
  // Removes the entry; reports failure instead of throwing.
  virtual bool remove(const std::filesystem::path& path) = 0;
};

class RunningApplications {
 public:
  virtual ~RunningApplications() = default;
  // Whether at least one instance of the application with this bundle identifier runs.
  virtual bool anyRunning(std::string_view bundleIdentifier) = 0;
};

class BundleDirectory {
 public:
  virtual ~BundleDirectory() = default;
  // Location of the keeper's own bundle.
  virtual std::filesystem::path ownLocation() = 0;
  // A resource of the keeper's own bundle, or nothing when it is missing.
  virtual std::optional<std::filesystem::path> pathForResource(std::string_view name,
                                                               std::string_view extension) = 0;
  // Identifier of the bundle at a location; nothing when there is no bundle or no identifier.
  virtual std::optional<std::string> bundleIdentifier(const std::filesystem::path& location) = 0;
};

// Identity of one launched agent. Never reused within a keeper's life, unlike a pid.
using AgentID = std::uint64_t;

class AgentLauncher {
 public:
  virtual ~AgentLauncher() = default;
  // Starts the executable with these arguments (after argv[0]), standard streams on
  // the null device. Nothing when the launch failed. Every launched agent's end is
  // later reported once, asynchronously, to QuorvaneHelper::agentDidExit.
  virtual std::optional<AgentID> launch(const std::filesystem::path& executable,
                                        const std::vector<std::string>& arguments) = 0;
  virtual bool isRunning(AgentID agent) = 0;
  // Sends the terminate signal.
  virtual void terminate(AgentID agent) = 0;
  // Blocks for up to `upTo`; may return early once the agent has ended.
  virtual void waitForEnd(AgentID agent, Duration upTo) = 0;
};

class Application {
 public:
  virtual ~Application() = default;
  // Asks the application to quit; applicationWillTerminate follows once the
  // current callback has returned.
  virtual void terminate() = 0;
  virtual void scheduleRepeatingTimer(Duration interval, std::function<void()> action) = 0;
};

struct HelperPorts {
  TimeSource& clock;
  FileSystem& files;
  RunningApplications& runningApplications;
  BundleDirectory& bundle;
  AgentLauncher& launcher;
  Application& application;
};

}  // namespace quorvane::helper
