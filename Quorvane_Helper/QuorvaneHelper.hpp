#pragma once
// The agent keeper: keeps the agent script of its own bundle running while the
// main application runs and the "run" marker exists.

#include "Quorvane_Helper/HelperPorts.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane::helper {

inline constexpr std::string_view agentFolderPath = "Library/Application Support/Quorvane/Vrask";
inline constexpr std::string_view runMarkerName = "run";
inline constexpr std::string_view restartMarkerName = "restart";
inline constexpr std::string_view agentResourceName = "vrask-agent";
inline constexpr std::string_view agentResourceExtension = "sh";
inline constexpr std::string_view defaultShell = "/bin/zsh";
inline constexpr std::string_view shellLoginArgument = "-l";

// The folder of markers inside a home directory.
std::filesystem::path agentFolderIn(const std::filesystem::path& homeDirectory);

struct HelperSettings {
  // Absent when the user has no home directory: then no marker can exist and the
  // keeper quits at its first tick.
  std::optional<std::filesystem::path> agentFolder;
  std::filesystem::path shell{std::string(defaultShell)};
  Timing timing;
};

class QuorvaneHelper {
 public:
  enum class AgentState {
    due,         // no agent, start at the next tick
    running,     // an agent is tracked
    backingOff,  // no agent, start at the first tick at or after nextStartTime()
    parked,      // no agent, only a "restart" marker starts one
  };

  QuorvaneHelper(HelperPorts ports, HelperSettings settings);
  QuorvaneHelper(const QuorvaneHelper&) = delete;
  QuorvaneHelper& operator=(const QuorvaneHelper&) = delete;

  // Runs the first tick, then asks for a tick every Timing::tick.
  void applicationDidFinishLaunching();
  // Stops the agent on the way out.
  void applicationWillTerminate();
  void tick();
  // The end of an agent this keeper launched; ignored unless it is the current one.
  void agentDidExit(AgentID agent, bool failed);

  [[nodiscard]] const std::optional<std::string>& appID() const { return appID_; }
  [[nodiscard]] std::optional<AgentID> process() const { return process_; }
  [[nodiscard]] AgentState state() const;
  // When a backing-off agent may start again; nothing in any other state.
  [[nodiscard]] std::optional<TimePoint> nextStartTime() const;

  // The main application's bundle: four levels above the keeper's own bundle.
  static std::filesystem::path mainApplicationLocation(const std::filesystem::path& ownBundle);

 private:
  struct NextStart {
    enum class Kind { soon, at, never };
    Kind kind = Kind::soon;
    TimePoint time{};
  };

  void startAgent();
  void stopAgent();
  void quit();

  HelperPorts ports_;
  Timing timing_;
  std::filesystem::path shell_;
  std::optional<std::filesystem::path> runMarker_;
  std::optional<std::filesystem::path> restartMarker_;
  std::optional<std::string> appID_;
  std::optional<AgentID> process_;
  NextStart nextStart_;
};

}  // namespace quorvane::helper
