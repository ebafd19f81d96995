#pragma once

// An asynchronous sequence unfolded from a step: each `next()` runs the step
// once, nothing runs ahead of the consumer, and the first error or the first
// absent element ends the sequence for good (later calls answer absent).

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "QuorvaneKit/Transport/Async.hpp"
#include "QuorvaneKit/Wire/Errors.hpp"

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
  // that ends it (once), or ConcurrentWaitError.
  awaitable<std::optional<T>> next() {
    if (!state_) throw UsageError("This sequence was moved from.");
    return pull(state_);
  }

 private:
  struct State {
    std::mutex mutex;
    Step step;
    bool over = false;
    bool busy = false;
  };

  // The state rides in the coroutine, so moving or dropping the stream while
  // a step runs leaves that step whole.
  static awaitable<std::optional<T>> pull(std::shared_ptr<State> state) {
    {
      std::lock_guard lock(state->mutex);
      if (state->over) co_return std::nullopt;
      if (state->busy) throw ConcurrentWaitError();
      state->busy = true;
    }
    std::optional<T> element;
    std::exception_ptr error;
    try {
      auto stepping = state->step();
      element = co_await std::move(stepping);
    } catch (...) {
      error = std::current_exception();
    }
    {
      std::lock_guard lock(state->mutex);
      state->busy = false;
      if (error || !element) state->over = true;
    }
    if (error) std::rethrow_exception(error);
    co_return element;
  }

  std::shared_ptr<State> state_;
};

}  // namespace quorvane
