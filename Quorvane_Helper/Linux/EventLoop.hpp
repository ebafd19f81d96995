#pragma once
// The keeper's single-threaded main loop: epoll over a timerfd, a signalfd and
// the agents' pidfds, plus a queue of deferred tasks run between events.

#include "Quorvane_Helper/HelperPorts.hpp"

#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <vector>

namespace quorvane::helper {

class EventLoop {
 public:
  using Callback = std::function<void()>;

  EventLoop();
  ~EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // A repeating CLOCK_MONOTONIC timer, first fired one interval from now. Missed
  // expiries (while a callback blocked) fire the action once, not once per miss.
  void addRepeatingTimer(Duration interval, Callback action);
  // Blocks the signals for the whole process (they stay blocked for its life, so a
  // late one cannot kill it on the way out) and delivers them through a signalfd.
  void addSignals(std::initializer_list<int> signals, std::function<void(int)> action);
  // Calls `action` whenever `fd` is readable; the caller keeps owning the fd.
  void watchReadable(int fd, Callback action);
  void unwatch(int fd);
  // Runs `task` after the current event has been handled.
  void post(Callback task);

  void quit() { quitting_ = true; }
  [[nodiscard]] bool quitting() const { return quitting_; }

  // Handles events until quit() is called.
  void run();
  // Waits once for events (up to `timeout`, forever when absent) and handles them.
  void runOnce(std::optional<Duration> timeout);

 private:
  struct Watch {
    int fd;
    std::function<void()> action;
  };

  std::uint64_t add(int fd, Callback action);
  void drainPosted();

  int epoll_ = -1;
  std::uint64_t nextToken_ = 1;
  std::map<std::uint64_t, Watch> watches_;
  std::deque<Callback> posted_;
  std::vector<int> ownedFds_;
  bool quitting_ = false;
};

}  // namespace quorvane::helper
