#pragma once

// The client's events as an asynchronous sequence: each iterator is a
// consumer of its own, registered with the hub from the moment it is made
// until it is released.

#include <memory>
#include <optional>

#include "QuorvaneKit/Live/EventHub.hpp"

namespace quorvane {

class ClientEvents {
 public:
  explicit ClientEvents(std::shared_ptr<EventHub> hub) : hub_(std::move(hub)) {}

  // Move-only: one consumer, one waiting `next()` at a time.
  class AsyncIterator {
   public:
    explicit AsyncIterator(std::shared_ptr<EventHub> hub);
    AsyncIterator(AsyncIterator&&) noexcept = default;
    AsyncIterator& operator=(AsyncIterator&&) noexcept = default;
    AsyncIterator(const AsyncIterator&) = delete;
    AsyncIterator& operator=(const AsyncIterator&) = delete;

    // The next event; absent when the calling task is cancelled, and for
    // good once the hub's failure has been thrown (exactly once). A second
    // call while one waits throws ConcurrentWaitError.
    awaitable<std::optional<ClientEvent>> next();

    const Listener& listener() const { return *state_->listening.listener(); }

   private:
    struct State {
      explicit State(std::shared_ptr<EventHub> hub) : listening(std::move(hub)) {}
      Listening listening;
      bool over = false;
    };
    static awaitable<std::optional<ClientEvent>> pull(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
  };

  // Registers a new listener at once, before the first `next()`.
  AsyncIterator makeAsyncIterator() const { return AsyncIterator(hub_); }
  const std::shared_ptr<EventHub>& hub() const { return hub_; }

 private:
  std::shared_ptr<EventHub> hub_;
};

}  // namespace quorvane
