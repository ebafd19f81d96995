#pragma once

// One thread that runs callbacks at their time: the mount's request limits
// and the answers it owes at once (an interrupted request), so that no
// request handler and no completion ever waits.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace quorvane::host::mount {

class Timer {
 public:
  using Clock = std::chrono::steady_clock;
  Timer();
  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  // Runs `callback` on the timer's thread at `when` (at once when it has
  // passed); the number cancels it.
  std::uint64_t at(Clock::time_point when, std::function<void()> callback);
  // It will not run (it may be running now).
  void cancel(std::uint64_t id);
  // Ends the thread; what was still due does not run.
  void stop();

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  std::uint64_t next_ = 1;
  std::multimap<Clock::time_point, std::pair<std::uint64_t, std::function<void()>>> due_;
  std::unordered_map<std::uint64_t, decltype(due_)::iterator> byID_;
  std::thread thread_;
};

}  // namespace quorvane::host::mount
