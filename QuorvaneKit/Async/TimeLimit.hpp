#pragma once

// A time limit on one piece of work: `co_await withTimeLimit(work, limit,
// cutShort)` is the library's `work || timer(limit)` (Asio's awaitable
// operators), written for its cancellation by stop token. Asio's `||`
// cancels the loser through its per-operation cancellation slot; here the
// only stop there is belongs to the whole task and is sticky, so requesting
// it would cancel the caller too. The caller names instead how its work is
// ended early (`cutShort`: close the carrier it reads from, say), and, as
// with `||`, the work is still awaited to its end.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <utility>

#include "QuorvaneKit/Async/Runtime.hpp"
#include "QuorvaneKit/Async/Task.hpp"

namespace quorvane {

// What time-limited work came to: what it returned or threw, and whether
// the limit expired before it ended. Work that ends at the very moment the
// limit expires has `expired` set even when it returned: whatever cutShort
// has just ended must not be handed out as if in time.
template <class T>
struct TimeLimited {
  std::optional<T> value;
  std::exception_ptr failure;
  bool expired = false;
};

namespace detail {

// The timer of a time limit, on a strand of its own: runs `action` once when
// it expires, unless stopped first. `stop()` tells whether it had already
// expired.
class Deadline : public std::enable_shared_from_this<Deadline> {
 public:
  static std::shared_ptr<Deadline> start(std::chrono::steady_clock::duration after, std::function<void()> action) {
    auto deadline = std::make_shared<Deadline>(boost::asio::make_strand(Runtime::shared().executor()));
    deadline->action_ = std::move(action);
    boost::asio::post(deadline->timer_.get_executor(), [deadline, after] {
      deadline->timer_.expires_after(after);
      deadline->timer_.async_wait([deadline](boost::system::error_code ec) {
        if (ec) return;
        std::function<void()> fire;
        {
          std::lock_guard lock(deadline->mutex_);
          if (deadline->stopped_) return;
          deadline->fired_ = true;
          fire = std::move(deadline->action_);
        }
        if (fire) fire();
      });
    });
    return deadline;
  }

  explicit Deadline(boost::asio::strand<boost::asio::any_io_executor> strand) : timer_(std::move(strand)) {}

  bool stop() {
    bool fired = false;
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
      fired = fired_;
      action_ = nullptr;
    }
    auto self = shared_from_this();
    boost::asio::post(timer_.get_executor(), [self] { self->timer_.cancel(); });
    return fired;
  }

 private:
  boost::asio::steady_timer timer_;
  std::mutex mutex_;
  bool stopped_ = false;
  bool fired_ = false;
  std::function<void()> action_;
};

}  // namespace detail

// Awaits `work`; once `limit` has passed, or the calling task is cancelled,
// while it runs, `cutShort` is called (from any thread, possibly once for
// each) to make it end soon. Never throws what `work` throws: it is in the
// result. A cancelled caller finds its own stop token stopped.
template <class T>
awaitable<TimeLimited<T>> withTimeLimit(awaitable<T> work, std::chrono::steady_clock::duration limit,
                                        std::function<void()> cutShort) {
  static_assert(!std::is_void_v<T>, "time-limited work returns a value");
  std::stop_token stop = stopTokenOf(co_await boost::asio::this_coro::executor);
  auto deadline = detail::Deadline::start(limit, cutShort);
  TimeLimited<T> outcome;
  {
    std::stop_callback<std::function<void()>> watch(stop, std::move(cutShort));
    try {
      T value = co_await std::move(work);
      outcome.value.emplace(std::move(value));
    } catch (...) {
      outcome.failure = std::current_exception();
    }
  }
  outcome.expired = deadline->stop();
  co_return outcome;
}

}  // namespace quorvane
