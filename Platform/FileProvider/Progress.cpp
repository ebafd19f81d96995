/*
 * Moves the cancellation handler out under the mutex and runs it after unlocking, so a handler
 * that calls back into the object cannot deadlock.
 */
#include "Platform/FileProvider/Progress.hpp"

namespace fp {

void Progress::setCancellationHandler(std::function<void()> handler) {
  {
    std::lock_guard lock(mutex_);
    if (!cancelled_.load()) {
      handler_ = std::move(handler);
      return;
    }
  }
  if (handler) handler();
}

void Progress::cancel() {
  std::function<void()> handler;
  {
    std::lock_guard lock(mutex_);
    if (cancelled_.exchange(true)) return;
    handler = std::move(handler_);
    handler_ = nullptr;
  }
  if (handler) handler();
}

}  // namespace fp
