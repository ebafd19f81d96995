/*
 * Keeps the count of unsent bytes that decides whether a carrier may read on. Sends raise it
 * through queued and writes lower it through taken, while roomToRead parks a receive as long as
 * the count is over the limit. The parked waiter is resumed by taken or end, whichever moves it
 * out under the lock first.
 */
#include "QuorvaneKit/Transport/FrameTransport.hpp"

namespace quorvane {

boost::asio::any_io_executor FrameTransport::executor() { return newStrand(); }

void FrameHoldBack::queued(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  unsent_ += bytes;
}

void FrameHoldBack::taken(std::size_t bytes) {
  std::shared_ptr<Continuation<bool>> waiter;
  {
    std::lock_guard lock(mutex_);
    // The count is unsigned, so bytes never queued must not be taken off: it would wrap to a huge
    // value.
    unsent_ -= bytes;
    if (unsent_ <= maxUnsentBytes) waiter = std::move(waiter_);
  }
  // Resumed after the lock is released, so the woken receive can call back in without deadlock.
  if (waiter) waiter->resume(true);
}

void FrameHoldBack::end() {
  std::shared_ptr<Continuation<bool>> waiter;
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
    waiter = std::move(waiter_);
  }
  if (waiter) waiter->resume(true);
}

bool FrameHoldBack::mayRead() { return mayRead(nullptr); }

bool FrameHoldBack::mayRead(const std::shared_ptr<Continuation<bool>>& waiter) {
  std::lock_guard lock(mutex_);
  // Checked and stored under one lock, so no wake-up slips in between. Exactly maxUnsentBytes
  // still allows reading.
  if (unsent_ <= maxUnsentBytes || ended_) return true;
  if (waiter) waiter_ = waiter;
  return false;
}

awaitable<void> FrameHoldBack::roomToRead() {
  auto mayRead = [this](const std::shared_ptr<Continuation<bool>>& waiter) { return this->mayRead(waiter); };
  auto waiting = suspendUntil(std::move(mayRead));
  co_await std::move(waiting);
}

std::size_t FrameHoldBack::unsentBytes() const {
  std::lock_guard lock(mutex_);
  return unsent_;
}

bool FrameHoldBack::isHoldingBack() const {
  std::lock_guard lock(mutex_);
  return waiter_ != nullptr;
}

}  // namespace quorvane
