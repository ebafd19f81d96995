/*
 * Sends each message to the installed sink or, without one, to standard error or syslog. Sink and
 * destination are shared under one mutex; Logger::log() copies both and writes after unlocking, so
 * a sink may itself log or call writeToSyslog() without a deadlock.
 */
#include "Platform/Log.hpp"

#include <syslog.h>

#include <cstdio>
#include <mutex>

#ifndef QUORVANE_LOG_SUBSYSTEM
#define QUORVANE_LOG_SUBSYSTEM "app.quorvane.files"
#endif

namespace quorvane::platform {

namespace {

std::mutex mutex;
LogDestination destination = LogDestination::syslog;
LogSink sink;
bool syslogOpen = false;
// syslog keeps a pointer to its ident.
std::string syslogIdent;

int priorityOf(LogLevel level) {
  switch (level) {
    case LogLevel::debug: return LOG_DEBUG;
    case LogLevel::info: return LOG_INFO;
    case LogLevel::error: return LOG_ERR;
    case LogLevel::fault: return LOG_CRIT;
  }
  return LOG_ERR;
}

}  // namespace

std::string_view loggerSubsystem() { return QUORVANE_LOG_SUBSYSTEM; }

void setLogDestination(LogDestination d) {
  std::lock_guard lock(mutex);
  destination = d;
}

void setLogSink(LogSink s) {
  std::lock_guard lock(mutex);
  sink = std::move(s);
}

namespace {

// Under the lock.
void openSyslog(std::string_view subsystem) {
  // The first subsystem to get here stays the ident for the whole process; later ones write under
  // it.
  if (syslogOpen) return;
  syslogIdent = std::string(subsystem);
  ::openlog(syslogIdent.c_str(), LOG_PID, LOG_USER);
  syslogOpen = true;
}

}  // namespace

void writeToSyslog(LogLevel level, std::string_view subsystem, std::string_view category, std::string_view message) {
  {
    std::lock_guard lock(mutex);
    openSyslog(subsystem);
  }
  std::string line;
  line.reserve(category.size() + message.size() + 3);
  line.append("[").append(category).append("] ").append(message);
  ::syslog(priorityOf(level), "%s", line.c_str());
}

void Logger::log(LogLevel level, std::string_view message) const {
  LogSink current;
  LogDestination where;
  {
    std::lock_guard lock(mutex);
    current = sink;
    where = destination;
    // Opened while the lock is still held, as openSyslog() needs, and left alone when syslog won't
    // get the message.
    if (!current && where == LogDestination::syslog) openSyslog(subsystem_);
  }
  if (current) {
    current(level, subsystem_, category_, message);
    return;
  }
  std::string line = "[" + category_ + "] " + std::string(message);
  if (where == LogDestination::standardError) {
    // The newline joins the line first so that one fwrite call carries it all.
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
  } else {
    ::syslog(priorityOf(level), "%s", line.c_str());
  }
}

}  // namespace quorvane::platform
