#pragma once
// Bundles on Linux keep the macOS layout:
//   <prefix>/Quorvane.app/Contents/Info.plist           CFBundleIdentifier, CFBundleExecutable
//   <prefix>/Quorvane.app/Contents/MacOS/<executable>
//   <prefix>/Quorvane.app/Contents/Library/LoginItems/Quorvane_Helper.app/
//       Contents/MacOS/Quorvane_Helper                   the keeper
//       Contents/Resources/vrask-agent.sh                its agent script

#include "Quorvane_Helper/HelperPorts.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace quorvane::helper {

// The bundle an executable belongs to: the folder above "Contents/MacOS", or the
// executable's own folder when it does not sit in that layout.
std::filesystem::path bundleOfExecutable(const std::filesystem::path& executable);

class LinuxBundle final : public BundleDirectory {
 public:
  // The keeper's bundle, from the path of its executable.
  explicit LinuxBundle(const std::filesystem::path& executable);
  // The bundle of the running program, from /proc/self/exe only: never argv[0],
  // the working directory or the environment, which a caller could point elsewhere.
  static LinuxBundle ofRunningProgram();

  std::filesystem::path ownLocation() override { return location_; }
  std::optional<std::filesystem::path> pathForResource(std::string_view name, std::string_view extension) override;
  std::optional<std::string> bundleIdentifier(const std::filesystem::path& location) override;
  // The main executable of the bundle at a location, for finding its processes.
  std::optional<std::filesystem::path> bundleExecutable(const std::filesystem::path& location);

 private:
  std::filesystem::path location_;
  std::filesystem::path resources_;
};

}  // namespace quorvane::helper
