#pragma once

// The platform's log: messages of a subsystem and a category at a level.
// They go to syslog (the subsystem is the ident, the category a prefix), to
// standard error when a command line asks for it, or to a sink that tests
// install.

#include <functional>
#include <string>
#include <string_view>

namespace quorvane::platform {

enum class LogLevel { debug, info, error, fault };

enum class LogDestination { syslog, standardError };

// The product's logger subsystem (QUORVANE_LOG_SUBSYSTEM).
std::string_view loggerSubsystem();

void setLogDestination(LogDestination destination);

using LogSink = std::function<void(LogLevel, std::string_view subsystem, std::string_view category, std::string_view message)>;
// While a sink is installed every message goes to it alone; an empty
// function removes it.
void setLogSink(LogSink sink);

// Writes one message to syslog as the syslog destination does, for a sink
// that sends messages there as well as elsewhere.
void writeToSyslog(LogLevel level, std::string_view subsystem, std::string_view category, std::string_view message);

class Logger {
 public:
  Logger(std::string subsystem, std::string category) : subsystem_(std::move(subsystem)), category_(std::move(category)) {}

  void log(LogLevel level, std::string_view message) const;
  void error(std::string_view message) const { log(LogLevel::error, message); }

  const std::string& subsystem() const { return subsystem_; }
  const std::string& category() const { return category_; }

 private:
  std::string subsystem_;
  std::string category_;
};

}  // namespace quorvane::platform
