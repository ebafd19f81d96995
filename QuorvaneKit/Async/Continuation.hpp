#pragma once

// The one primitive a coroutine suspends on until some other party decides
// its result: resumed exactly once, outside any lock, with a cancellation
// handler that runs when the waiting task is cancelled.

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

#include "QuorvaneKit/Async/Task.hpp"

namespace quorvane {

// A one-shot continuation: the suspended coroutine resumes exactly once,
// with the first value given to `resume`, on its own executor and never
// inside the caller of `resume`, so `resume` may be called right after
// unlocking whatever state decided it.
template <class T>
class Continuation : public std::enable_shared_from_this<Continuation<T>> {
 public:
  using Handler = boost::asio::any_completion_handler<void(T)>;

  // Returns whether this call resumed the coroutine.
  bool resume(T v) {
    std::optional<Handler> h;
    {
      std::lock_guard lock(mutex_);
      if (resumed_) return false;
      resumed_ = true;
      if (handler_) {
        h.emplace(std::move(*handler_));
        handler_.reset();
      } else {
        value_.emplace(std::move(v));
        return true;
      }
    }
    deliver(std::move(*h), std::move(v));
    return true;
  }

  // Suspends the calling coroutine. `start(continuation)` runs once the
  // coroutine is ready to be resumed (it decides, or hands the continuation
  // to whoever will); `onCancel(continuation)` runs if the task is cancelled
  // before that, at once when it already is, and should lead to a `resume`.
  template <class Start, class Cancel>
  static awaitable<T> suspend(Start start, Cancel onCancel) {
    auto self = std::make_shared<Continuation>();
    boost::asio::any_io_executor ex = co_await boost::asio::this_coro::executor;
    self->executor_ = ex;
    std::stop_token stop = stopTokenOf(ex);
    std::function<void()> cancelled = [self, onCancel = std::move(onCancel)]() mutable { onCancel(self); };
    std::stop_callback<std::function<void()>> watch(stop, std::move(cancelled));
    auto init = [self, start = std::move(start)](auto handler) mutable {
      self->park(Handler(std::move(handler)));
      start(self);
    };
    auto op = boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void(T)>(init, boost::asio::use_awaitable);
    T v = co_await std::move(op);
    co_return v;
  }

 private:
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
    deliver(std::move(h), std::move(*v));
  }

  // On the waiting coroutine's own executor, never inline.
  void deliver(Handler h, T v) {
    boost::asio::post(executor_, [h = std::move(h), v = std::move(v)]() mutable { std::move(h)(std::move(v)); });
  }

  boost::asio::any_io_executor executor_;
  std::mutex mutex_;
  bool resumed_ = false;
  std::optional<Handler> handler_;
  std::optional<T> value_;
};

}  // namespace quorvane
