#pragma once
// Whether the main application runs, seen through /proc: a process whose
// executable is the main bundle's executable. Linux has no registry of bundle
// identifiers, so only this bundle's own copy of the application counts.

#include "Quorvane_Helper/HelperPorts.hpp"

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace quorvane::helper {

class ProcRunningApps final : public RunningApplications {
 public:
  // `excludedPid` is never counted: the keeper lives inside the main bundle.
  ProcRunningApps(std::optional<std::string> bundleIdentifier, std::optional<std::filesystem::path> executable,
                  pid_t excludedPid);

  bool anyRunning(std::string_view bundleIdentifier) override;

 private:
  bool runsExecutable(pid_t pid) const;

  std::optional<std::string> bundleIdentifier_;
  std::optional<std::string> executable_;
  pid_t excludedPid_;
  pid_t lastMatch_ = 0;
};

// The target of an executable link such as "/proc/self/exe", without the
// " (deleted)" the kernel appends once the file was replaced or removed (an
// update of the running application).
std::optional<std::string> readExecutableLink(const std::string& link);
// The executable of a process: readExecutableLink of /proc/<pid>/exe.
std::optional<std::string> executableOfProcess(pid_t pid);

}  // namespace quorvane::helper
