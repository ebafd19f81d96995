/*
 * Finds a bundle's folder from the path of an executable and looks up resources and Info.plist
 * entries by location. The constructor settles both folders once; the two Info.plist lookups take
 * any location, so the keeper can also ask about the main application. They go through infoString,
 * which reads the file afresh on each call.
 */
#include "Quorvane_Helper/Linux/LinuxBundle.hpp"

#include "Quorvane_Helper/Linux/InfoPlist.hpp"
#include "Quorvane_Helper/Linux/ProcRunningApps.hpp"

#include <sys/stat.h>

namespace quorvane::helper {
namespace {

// Compares the names of the two enclosing folders without touching the disk:
// /opt/X.app/Contents/MacOS/run matches, /opt/bin/run does not.
bool layoutMatches(const std::filesystem::path& executable) {
  const auto macos = executable.parent_path();
  return macos.filename() == "MacOS" && macos.parent_path().filename() == "Contents";
}

std::optional<std::string> infoString(const std::filesystem::path& bundle, const std::string& key) {
  auto strings = readInfoPlistFile(bundle / "Contents" / "Info.plist");
  if (!strings) return std::nullopt;
  auto it = strings->find(key);
  // An empty value counts as missing, so callers need no check of their own.
  if (it == strings->end() || it->second.empty()) return std::nullopt;
  return it->second;
}

}  // namespace

std::filesystem::path bundleOfExecutable(const std::filesystem::path& executable) {
  if (layoutMatches(executable)) return executable.parent_path().parent_path().parent_path();
  return executable.parent_path();
}

// resources_ is built from location_, so location_ must stay declared first in the class.
LinuxBundle::LinuxBundle(const std::filesystem::path& executable)
    : location_(bundleOfExecutable(executable)),
      resources_(layoutMatches(executable) ? location_ / "Contents" / "Resources" : location_) {}

LinuxBundle LinuxBundle::ofRunningProgram() {
  // Without a readable link the location stays empty: no main application is
  // found there, and the first tick quits.
  return LinuxBundle(readExecutableLink("/proc/self/exe").value_or(std::string()));
}

std::optional<std::filesystem::path> LinuxBundle::pathForResource(std::string_view name, std::string_view extension) {
  // With an empty location resources_ is empty too, and the path would be resolved against the
  // working directory.
  if (location_.empty()) return std::nullopt;
  auto path = resources_ / (std::string(name) + "." + std::string(extension));
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return path;
}

std::optional<std::string> LinuxBundle::bundleIdentifier(const std::filesystem::path& location) {
  if (location.empty()) return std::nullopt;
  return infoString(location, "CFBundleIdentifier");
}

std::optional<std::filesystem::path> LinuxBundle::bundleExecutable(const std::filesystem::path& location) {
  if (location.empty()) return std::nullopt;
  auto name = infoString(location, "CFBundleExecutable");
  // A plain file name inside Contents/MacOS, nothing that climbs out of it.
  if (!name || *name == "." || *name == ".." || name->find('/') != std::string::npos) return std::nullopt;
  // Composed from the names alone; whether the file exists is not checked.
  return location / "Contents" / "MacOS" / *name;
}

}  // namespace quorvane::helper
