#pragma once

// The library's execution context and its tasks.
//
// Asynchronous operations are `boost::asio::awaitable<T>` coroutines that
// throw. A task started with `spawnTask` carries its own stop source in the
// executor it runs on: cancelling the task is sticky and task-wide, reaches
// every coroutine the task awaits, runs cancellation handlers at once when
// the task is already cancelled, and surfaces as `CancellationError`.
// Coroutines awaited outside such a task simply cannot be cancelled this way.
// (The stop is not also bridged into Asio's per-operation cancellation
// slots: co_spawn keeps its slot handler, which holds the task's executor,
// alive in the signal, a cycle that would outlive every task.)

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/execution.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/system/system_error.hpp>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

#include "QuorvaneKit/Transport/Errors.hpp"

namespace boost::asio {
class io_context;
class thread_pool;
}  // namespace boost::asio

namespace quorvane {

template <class T>
using awaitable = boost::asio::awaitable<T>;

// The small thread pool every client works on, started on first use.
class Runtime {
 public:
  static Runtime& shared();

  boost::asio::any_io_executor executor();
  boost::asio::io_context& context();
  // For the few system calls that block (connecting a local socket).
  boost::asio::any_io_executor blockingExecutor();

  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  ~Runtime();

 private:
  Runtime();
  struct State;
  std::unique_ptr<State> state_;
};

// What belongs to one task: its stop source. The library's own waits
// (pool queues, connects, socket reads and writes) watch it; plain Asio
// operations a task awaits are not stopped by it.
struct TaskContext {
  std::stop_source stop;
};

// The executor of a task: the task's strand plus its context, so that any
// coroutine of the task finds the context through `this_coro::executor`.
class TaskExecutor {
 public:
  TaskExecutor(boost::asio::any_io_executor inner, std::shared_ptr<TaskContext> context)
      : inner_(std::move(inner)), context_(std::move(context)) {}
  TaskExecutor(const TaskExecutor&) noexcept = default;
  TaskExecutor(TaskExecutor&&) noexcept = default;
  TaskExecutor& operator=(const TaskExecutor&) noexcept = default;
  TaskExecutor& operator=(TaskExecutor&&) noexcept = default;

  template <class F>
  void execute(F&& f) const {
    inner_.execute(std::forward<F>(f));
  }
  boost::asio::execution_context& query(boost::asio::execution::context_as_t<boost::asio::execution_context&> p) const noexcept {
    return boost::asio::query(inner_, p);
  }
  TaskExecutor require(boost::asio::execution::blocking_t::never_t p) const { return {boost::asio::require(inner_, p), context_}; }
  TaskExecutor prefer(boost::asio::execution::blocking_t::possibly_t p) const { return {boost::asio::prefer(inner_, p), context_}; }
  TaskExecutor prefer(boost::asio::execution::outstanding_work_t::tracked_t p) const { return {boost::asio::prefer(inner_, p), context_}; }
  TaskExecutor prefer(boost::asio::execution::outstanding_work_t::untracked_t p) const { return {boost::asio::prefer(inner_, p), context_}; }
  TaskExecutor prefer(boost::asio::execution::relationship_t::fork_t p) const { return {boost::asio::prefer(inner_, p), context_}; }
  TaskExecutor prefer(boost::asio::execution::relationship_t::continuation_t p) const { return {boost::asio::prefer(inner_, p), context_}; }

  friend bool operator==(const TaskExecutor& a, const TaskExecutor& b) noexcept {
    return a.inner_ == b.inner_ && a.context_ == b.context_;
  }
  friend bool operator!=(const TaskExecutor& a, const TaskExecutor& b) noexcept { return !(a == b); }

  const std::shared_ptr<TaskContext>& context() const { return context_; }

 private:
  boost::asio::any_io_executor inner_;
  std::shared_ptr<TaskContext> context_;
};

// The stop token of the task running on `ex`; a token that never stops
// when `ex` is not a task's executor.
inline std::stop_token stopTokenOf(const boost::asio::any_io_executor& ex) {
  if (const auto* t = ex.target<TaskExecutor>()) return t->context()->stop.get_token();
  return {};
}

// Throws CancellationError when the task has been cancelled.
inline void checkCancellation(const std::stop_token& stop) {
  if (stop.stop_requested()) throw CancellationError();
}

// A running task: its result, and the way to cancel it.
template <class T>
class SpawnedTask {
 public:
  SpawnedTask(std::shared_ptr<TaskContext> context, std::future<T> result)
      : context_(std::move(context)), result_(std::move(result)) {}

  // Sticky: every later check of the task sees it cancelled; handlers the
  // task installed run now, later ones at once.
  void cancel() { context_->stop.request_stop(); }
  bool isCancelled() const { return context_->stop.stop_requested(); }
  std::future<T>& result() { return result_; }
  // Waits for the result; throws the task's error.
  T get() { return result_.get(); }

 private:
  std::shared_ptr<TaskContext> context_;
  std::future<T> result_;
};

namespace detail {

template <class T>
awaitable<T> runAsTask(awaitable<T> work, std::shared_ptr<TaskContext> context) {
  try {
    co_return co_await std::move(work);
  } catch (const boost::system::system_error& e) {
    // An Asio operation aborted by the task's own cancellation.
    if (e.code() == boost::asio::error::operation_aborted && context->stop.stop_requested()) throw CancellationError();
    throw;
  }
}

}  // namespace detail

// Starts `work` as a new task on its own strand of `executor` (the
// library's pool when none is given).
template <class T>
SpawnedTask<T> spawnTask(awaitable<T> work, std::optional<boost::asio::any_io_executor> executor = std::nullopt) {
  auto context = std::make_shared<TaskContext>();
  TaskExecutor ex(boost::asio::make_strand(executor ? *executor : Runtime::shared().executor()), context);
  auto body = detail::runAsTask<T>(std::move(work), context);
  std::future<T> result = boost::asio::co_spawn(ex, std::move(body), boost::asio::use_future);
  return SpawnedTask<T>(std::move(context), std::move(result));
}

// Runs `work` as a task and waits for it, cancelling it when it takes longer
// than `limit` and then waiting for it to end. For tests and benchmarks.
template <class T>
T runTask(awaitable<T> work, std::chrono::steady_clock::duration limit = std::chrono::seconds(20)) {
  auto task = spawnTask(std::move(work));
  if (task.result().wait_for(limit) != std::future_status::ready) task.cancel();
  return task.get();
}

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
