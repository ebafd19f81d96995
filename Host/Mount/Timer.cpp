/*
 * Keeps callbacks sorted by time while one thread sleeps until the earliest is due. due_ and byID_
 * change together under mutex_, and at and stop wake the thread to look again. Callbacks run one
 * by one with the lock released.
 */
#include "Host/Mount/Timer.hpp"

namespace quorvane::host::mount {

// thread_ is declared last, so what run() uses is built before it starts.
Timer::Timer() : thread_([this] { run(); }) {}

Timer::~Timer() { stop(); }

std::uint64_t Timer::at(Clock::time_point when, std::function<void()> callback) {
  std::uint64_t id;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return 0;
    id = next_++;
    byID_[id] = due_.emplace(when, std::make_pair(id, std::move(callback)));
  }
  changed_.notify_one();
  return id;
}

void Timer::cancel(std::uint64_t id) {
  // Destroyed after the lock is released, since what the callback holds may call the timer as it
  // goes.
  std::function<void()> dropped;
  {
    std::lock_guard lock(mutex_);
    auto it = byID_.find(id);
    if (it == byID_.end()) return;
    dropped = std::move(it->second->second.second);
    due_.erase(it->second);
    byID_.erase(it);
  }
}

void Timer::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_one();
  // A callback may call stop(), and a thread can't join itself.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
  std::lock_guard lock(mutex_);
  due_.clear();
  byID_.clear();
}

void Timer::run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (due_.empty()) {
      changed_.wait(lock);
      continue;
    }
    auto first = due_.begin();
    // A copy: the entry may be cancelled while this waits.
    const Clock::time_point when = first->first;
    if (when > Clock::now()) {
      changed_.wait_until(lock, when);
      continue;
    }
    std::function<void()> callback = std::move(first->second.second);
    byID_.erase(first->second.first);
    due_.erase(first);
    // Outside the lock: a callback may set or cancel others.
    lock.unlock();
    callback();
    callback = nullptr;
    lock.lock();
  }
}

}  // namespace quorvane::host::mount
