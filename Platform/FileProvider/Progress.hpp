#pragma once

// The progress of one request: unit counts and cancellation. Cancelling runs
// the cancellation handler once, outside any lock; a handler set after the
// cancellation runs at once.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace fp {

class Progress {
 public:
  explicit Progress(std::int64_t totalUnitCount = 1) : total_(totalUnitCount) {}
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  std::int64_t totalUnitCount() const { return total_; }
  std::int64_t completedUnitCount() const { return completed_.load(); }
  void setCompletedUnitCount(std::int64_t n) { completed_.store(n); }
  bool isFinished() const { return completed_.load() >= total_; }

  void setCancellationHandler(std::function<void()> handler);
  void cancel();
  bool isCancelled() const { return cancelled_.load(); }

 private:
  std::int64_t total_;
  std::atomic<std::int64_t> completed_{0};
  std::atomic<bool> cancelled_{false};
  std::mutex mutex_;
  std::function<void()> handler_;
};

using ProgressPtr = std::shared_ptr<Progress>;

}  // namespace fp
