#pragma once
// Launches agents with posix_spawn and follows each one through a pidfd, so that
// a pid is never signalled after it could have been reused, and every agent,
// current, replaced or abandoned, is reaped when it ends.

#include "Quorvane_Helper/HelperPorts.hpp"
#include "Quorvane_Helper/Linux/EventLoop.hpp"

#include <sys/types.h>

#include <functional>
#include <map>
#include <optional>

namespace quorvane::helper {

class PosixLauncher final : public AgentLauncher {
 public:
  // Receives every launched agent's end, once, as a task posted to the loop.
  using EndHandler = std::function<void(AgentID agent, bool failed)>;

  explicit PosixLauncher(EventLoop& loop);
  // Agents still running are left running (never killed); their pidfds are closed.
  ~PosixLauncher() override;
  PosixLauncher(const PosixLauncher&) = delete;
  PosixLauncher& operator=(const PosixLauncher&) = delete;

  void setEndHandler(EndHandler handler) { endHandler_ = std::move(handler); }

  std::optional<AgentID> launch(const std::filesystem::path& executable,
                                const std::vector<std::string>& arguments) override;
  bool isRunning(AgentID agent) override;
  void terminate(AgentID agent) override;
  void waitForEnd(AgentID agent, Duration upTo) override;

  // The pid of an agent not yet reaped.
  [[nodiscard]] std::optional<pid_t> pidOf(AgentID agent) const;
  // How many launched agents have not been reaped yet.
  [[nodiscard]] std::size_t unreapedCount() const { return children_.size(); }

 private:
  struct Child {
    pid_t pid;
    int pidfd;
  };

  // Reaps the agent if it has ended; true when it has (or was reaped before).
  bool reapIfEnded(AgentID agent);

  EventLoop& loop_;
  EndHandler endHandler_;
  AgentID nextID_ = 1;
  std::map<AgentID, Child> children_;
};

// Whether an end read by waitid counts as a failure: any signal, or a non-zero status.
bool endCountsAsFailure(int siCode, int siStatus);

}  // namespace quorvane::helper
