#pragma once

// An asynchronous sequence unfolded from a step: each `next()` runs the step
// once, nothing runs ahead of the consumer, and the first error or the first
// absent element ends the sequence for good (later calls answer absent).
// Steps run one at a time: a `next()` from another task while a step runs
// waits its turn (first come, first served), so the sequence's state changes
// one whole step at a time however many tasks pull from it.

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <stdexcept>
#include <utility>

#include "QuorvaneKit/Async/Async.hpp"
#include "QuorvaneKit/Errors/Errors.hpp"

namespace quorvane {

// A second `next()` while one still waits would leave one of them without an
// answer: it fails at once instead.
class ConcurrentWaitError : public UsageError {
 public:
  ConcurrentWaitError() : UsageError("Another task is already waiting for the next element of this sequence.") {}
};

template <class T>
class AsyncStream {
 public:
  using Step = std::function<awaitable<std::optional<T>>()>;

  explicit AsyncStream(Step step) : state_(std::make_shared<State>()) { state_->step = std::move(step); }
  AsyncStream(AsyncStream&&) noexcept = default;
  AsyncStream& operator=(AsyncStream&&) noexcept = default;
  AsyncStream(const AsyncStream&) = delete;
  AsyncStream& operator=(const AsyncStream&) = delete;

  // The next element; absent once the sequence has ended. Throws the error
  // that ends it (once). A caller cancelled while it waits for its turn gets
  // CancellationError and leaves the sequence as it is.
  awaitable<std::optional<T>> next() {
    if (!state_) throw UsageError("This sequence was moved from.");
    return pull(state_);
  }

  // How many callers wait for another's step to finish.
  std::size_t waitingForTurn() const {
    if (!state_) return 0;
    std::lock_guard lock(state_->mutex);
    return state_->turns.size();
  }

 private:
  using Turn = std::shared_ptr<Continuation<bool>>;

  struct State {
    std::mutex mutex;
    Step step;
    bool over = false;
    bool busy = false;
    // Callers waiting for the running step to finish, oldest first.
    std::deque<Turn> turns;
  };

  // Takes the turn, waiting while another caller's step runs; false when
  // the caller was cancelled while it waited.
  static awaitable<bool> takeTurn(std::shared_ptr<State> state) {
    std::stop_token stop = stopTokenOf(co_await boost::asio::this_coro::executor);
    {
      std::lock_guard lock(state->mutex);
      if (!state->busy) {
        state->busy = true;
        co_return true;
      }
    }
    auto start = [state, stop](Turn turn) {
      bool now = false;
      {
        std::lock_guard lock(state->mutex);
        if (stop.stop_requested())
          now = true;
        else
          state->turns.push_back(turn);
      }
      if (now) turn->resume(false);
    };
    auto cancel = [state](Turn turn) {
      {
        std::lock_guard lock(state->mutex);
        std::erase(state->turns, turn);
      }
      // A turn already handed over keeps its first answer.
      turn->resume(false);
    };
    auto waiting = Continuation<bool>::suspend(std::move(start), std::move(cancel));
    bool taken = co_await std::move(waiting);
    if (taken && stop.stop_requested()) {
      // Cancelled as the turn came: the next caller takes it.
      passTurn(state);
      taken = false;
    }
    co_return taken;
  }

  // Hands the turn to the oldest waiting caller, or leaves the sequence
  // free; once it is over every waiting caller is let go (to answer absent).
  static void passTurn(const std::shared_ptr<State>& state) {
    for (;;) {
      Turn next;
      std::deque<Turn> released;
      {
        std::lock_guard lock(state->mutex);
        if (state->over) {
          state->busy = false;
          released.swap(state->turns);
        } else if (state->turns.empty()) {
          state->busy = false;
          return;
        } else {
          next = std::move(state->turns.front());
          state->turns.pop_front();
        }
      }
      if (!next) {
        for (auto& t : released) t->resume(true);
        return;
      }
      // A caller cancelled meanwhile does not take it: the next one does.
      if (next->resume(true)) return;
    }
  }

  // The state rides in the coroutine, so moving or dropping the stream while
  // a step runs leaves that step whole.
  static awaitable<std::optional<T>> pull(std::shared_ptr<State> state) {
    {
      std::lock_guard lock(state->mutex);
      if (state->over) co_return std::nullopt;
    }
    auto turning = takeTurn(state);
    bool taken = co_await std::move(turning);
    if (!taken) throw CancellationError();
    bool over = false;
    {
      std::lock_guard lock(state->mutex);
      over = state->over;
    }
    if (over) {
      passTurn(state);
      co_return std::nullopt;
    }
    std::optional<T> element;
    std::exception_ptr error;
    try {
      auto stepping = state->step();
      element = co_await std::move(stepping);
    } catch (...) {
      error = std::current_exception();
    }
    if (error || !element) {
      std::lock_guard lock(state->mutex);
      state->over = true;
    }
    passTurn(state);
    if (error) std::rethrow_exception(error);
    co_return element;
  }

  std::shared_ptr<State> state_;
};

}  // namespace quorvane
