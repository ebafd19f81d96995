#pragma once

// The one primitive a coroutine suspends on until some other party decides
// its result: resumed exactly once, outside any lock, with a cancellation
// handler that runs when the waiting task is cancelled.

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/execution/blocking.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

#include "QuorvaneKit/Async/Task.hpp"

namespace quorvane {

// A one-shot continuation: the suspended coroutine resumes exactly once,
// with the first value given to `resume` or `resumeHere`, on its own
// executor. `resume` never runs it inside its caller, so it may be called
// right after unlocking whatever state decided it.
template <class T>
class Continuation : public std::enable_shared_from_this<Continuation<T>> {
 public:
  using Handler = boost::asio::any_completion_handler<void(T)>;

  // Returns whether this call resumed the coroutine.
  bool resume(T v) { return deliverFirst(std::move(v), false); }

  // As resume, but runs the coroutine on this thread when its executor
  // allows it (a strand that is free), instead of always posting it there:
  // for a caller that holds no lock and wants the resumed coroutine to run
  // without another thread being woken (a reply read by a receive loop).
  // A coroutine that has not suspended yet is still posted.
  bool resumeHere(T v) { return deliverFirst(std::move(v), true); }

  // Whether the waiting task has been cancelled: for `start`, which runs
  // once the cancellation handler, if it ran already, had nothing to undo.
  bool stopRequested() const { return stop_.stop_requested(); }

  // Suspends the calling coroutine. `start(continuation)` runs once the
  // coroutine is ready to be resumed (it decides, or hands the continuation
  // to whoever will); `onCancel(continuation)` runs if the task is cancelled
  // before that, at once when it already is, and should lead to a `resume`.
  template <class Start, class Cancel>
  static awaitable<T> suspend(Start start, Cancel onCancel) {
    auto self = std::make_shared<Continuation>();
    boost::asio::any_io_executor ex = co_await boost::asio::this_coro::executor;
    self->executor_ = ex;
    self->stop_ = stopTokenOf(ex);
    // The callable itself, not a std::function: no heap block per suspension.
    auto cancelled = [self, onCancel = std::move(onCancel)]() mutable { onCancel(self); };
    std::stop_callback<decltype(cancelled)> watch(self->stop_, std::move(cancelled));
    auto init = [self, start = std::move(start)](auto handler) mutable {
      self->park(Handler(std::move(handler)));
      start(self);
    };
    auto op = boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void(T)>(init, boost::asio::use_awaitable);
    T v = co_await std::move(op);
    co_return v;
  }

 private:
  bool deliverFirst(T v, bool here) {
    std::optional<Handler> h;
    {
      std::lock_guard lock(mutex_);
      if (resumed_) return false;
      resumed_ = true;
      if (!handler_) {
        value_.emplace(std::move(v));
        return true;
      }
      h.emplace(std::move(*handler_));
      handler_.reset();
    }
    deliver(std::move(*h), std::move(v), here);
    return true;
  }

  void park(Handler h) {
    std::optional<T> v;
    {
      std::lock_guard lock(mutex_);
      if (value_) {
        v.emplace(std::move(*value_));
        value_.reset();
      } else {
        handler_.emplace(std::move(h));
        return;
      }
    }
    // Inside the coroutine's own suspension: never inline.
    deliver(std::move(h), std::move(*v), false);
  }

  // On the waiting coroutine's own executor: posted, or (`here`) run at once
  // when the executor may run it on this thread.
  void deliver(Handler h, T v, bool here) {
    auto work = [h = std::move(h), v = std::move(v)]() mutable { std::move(h)(std::move(v)); };
    if (here)
      boost::asio::prefer(executor_, boost::asio::execution::blocking.possibly).execute(std::move(work));
    else
      boost::asio::post(executor_, std::move(work));
  }

  boost::asio::any_io_executor executor_;
  std::stop_token stop_;
  std::mutex mutex_;
  bool resumed_ = false;
  std::optional<Handler> handler_;
  std::optional<T> value_;
};

// Waits until `ready` says yes, whatever the task's cancellation: the wait
// of a reader held back until its peer has taken what it was sent, which
// only the peer or closing ends. `ready(waiter)` tests under the lock of the
// state it reads; with a null waiter it only tells, with a waiter it also
// keeps the waiter when it says no, for whoever changes that state to
// `resume` once the answer may differ (the test is then made again).
template <class Ready>
awaitable<void> suspendUntil(Ready ready) {
  while (!ready(std::shared_ptr<Continuation<bool>>())) {
    auto start = [ready](std::shared_ptr<Continuation<bool>> waiter) {
      if (ready(waiter)) waiter->resume(true);
    };
    auto ignoreCancel = [](std::shared_ptr<Continuation<bool>>) {};
    auto waiting = Continuation<bool>::suspend(std::move(start), std::move(ignoreCancel));
    co_await std::move(waiting);
  }
}

}  // namespace quorvane
