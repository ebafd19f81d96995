#pragma once

// Holds the coroutines of a test (served calls, mostly) until the test lets
// them through, and counts them, so that a test can wait for the state it
// checks: how many are running at once, and how many have finished. Its
// state outlives it for coroutines still held; destroying it opens it.

#include <algorithm>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>

#include "QuorvaneKit/Async/Async.hpp"
#include "QuorvaneKit/Async/Continuation.hpp"

namespace quorvane::testing {

class Gate {
 public:
  Gate() : state_(std::make_shared<State>()) {}
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;
  ~Gate() { open(); }

  // Waits until a permit is given (or the gate is open), counting the
  // coroutine as running from its arrival to its return from here.
  awaitable<void> pass() {
    auto state = state_;
    auto ticket = std::make_shared<bool>(false);
    {
      std::lock_guard lock(state->mutex);
      ++state->arrived;
      state->peak = std::max(state->peak, state->arrived - state->finished);
    }
    // A coroutine takes its permit once, when it first finds one: a permit
    // handed to it while it waited is on its ticket already.
    auto through = [state, ticket](std::shared_ptr<Continuation<bool>> waiter) {
      std::lock_guard lock(state->mutex);
      if (*ticket) return true;
      if (state->open || state->permits > 0) {
        if (!state->open) --state->permits;
        *ticket = true;
        return true;
      }
      if (waiter) state->waiting.push_back(Waiting{std::move(waiter), ticket});
      return false;
    };
    auto waiting = suspendUntil(std::move(through));
    co_await std::move(waiting);
    std::lock_guard lock(state->mutex);
    ++state->finished;
  }

  // Lets `n` coroutines through, waiting ones first.
  void let(std::size_t n = 1) {
    std::deque<std::shared_ptr<Continuation<bool>>> going;
    {
      std::lock_guard lock(state_->mutex);
      while (n > 0 && !state_->waiting.empty()) {
        Waiting w = std::move(state_->waiting.front());
        state_->waiting.pop_front();
        *w.ticket = true;
        going.push_back(std::move(w.waiter));
        --n;
      }
      state_->permits += n;
    }
    for (auto& c : going) c->resume(true);
  }

  // Lets every coroutine through, now and later.
  void open() {
    std::deque<Waiting> going;
    {
      std::lock_guard lock(state_->mutex);
      state_->open = true;
      going.swap(state_->waiting);
    }
    for (auto& w : going) w.waiter->resume(true);
  }

  std::size_t arrived() const {
    std::lock_guard lock(state_->mutex);
    return state_->arrived;
  }
  std::size_t finished() const {
    std::lock_guard lock(state_->mutex);
    return state_->finished;
  }
  // The most that were between their arrival and their finish at once.
  std::size_t peak() const {
    std::lock_guard lock(state_->mutex);
    return state_->peak;
  }

 private:
  // A coroutine held at the gate, and whether it has been let through.
  struct Waiting {
    std::shared_ptr<Continuation<bool>> waiter;
    std::shared_ptr<bool> ticket;
  };
  struct State {
    std::mutex mutex;
    std::deque<Waiting> waiting;
    std::size_t permits = 0;
    bool open = false;
    std::size_t arrived = 0;
    std::size_t finished = 0;
    std::size_t peak = 0;
  };
  std::shared_ptr<State> state_;
};

}  // namespace quorvane::testing
