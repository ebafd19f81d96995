/*
 * Works out where the shared container folder lies and checks names meant for use inside a path. A
 * folder set by the caller wins, then the build setting, then XDG_DATA_HOME, then HOME. The
 * override is the only mutable state, and the mutex guards it.
 */
#include "Platform/Container.hpp"

#include <cstdlib>
#include <mutex>
#include <string>

#ifndef QUORVANE_APP_GROUP
#define QUORVANE_APP_GROUP "group.app.quorvane"
#endif
#ifndef QUORVANE_APP_GROUP_CONTAINER
#define QUORVANE_APP_GROUP_CONTAINER ""
#endif

namespace quorvane::platform {

namespace {

std::mutex mutex;
std::optional<std::filesystem::path> override_;

std::optional<std::filesystem::path> absoluteEnvironmentPath(const char* name) {
  const char* v = std::getenv(name);
  // An empty or relative value counts as unset, so the container never depends on the working
  // directory.
  if (!v || *v != '/') return std::nullopt;
  return std::filesystem::path(v);
}

}  // namespace

std::string_view appGroupIdentifier() { return QUORVANE_APP_GROUP; }

std::optional<std::filesystem::path> appGroupContainer() {
  {
    std::lock_guard lock(mutex);
    if (override_) return override_;
  }
  std::string configured = QUORVANE_APP_GROUP_CONTAINER;
  if (!configured.empty()) {
    // Without an absolute HOME a "~/" setting gives none and does not fall back to XDG_DATA_HOME.
    // Both characters are cut off because joining a path that starts with "/" would discard the
    // home folder.
    if (configured.rfind("~/", 0) == 0) {
      auto home = absoluteEnvironmentPath("HOME");
      if (!home) return std::nullopt;
      return *home / configured.substr(2);
    }
    return std::filesystem::path(configured);
  }
  if (auto data = absoluteEnvironmentPath("XDG_DATA_HOME")) return *data / std::string(appGroupIdentifier());
  if (auto home = absoluteEnvironmentPath("HOME")) return *home / ".local" / "share" / std::string(appGroupIdentifier());
  return std::nullopt;
}

void setAppGroupContainer(std::optional<std::filesystem::path> folder) {
  std::lock_guard lock(mutex);
  override_ = std::move(folder);
}

bool isPlainFileName(std::string_view name) {
  if (name.empty() || name.size() > 200 || name.front() == '.') return false;
  for (char c : name) {
    // Spelled-out ranges keep the answer independent of the locale, unlike isalnum.
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

}  // namespace quorvane::platform
