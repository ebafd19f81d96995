#pragma once

// Tasks: coroutines started with `spawnTask`, each on its own strand, each
// with its own stop source carried in the executor it runs on. Cancelling a
// task is sticky and task-wide, reaches every coroutine the task awaits,
// runs cancellation handlers at once when the task is already cancelled, and
// surfaces as `CancellationError`. Coroutines awaited outside such a task
// simply cannot be cancelled this way. (The stop is not also bridged into
// Asio's per-operation cancellation slots: co_spawn keeps its slot handler,
// which holds the task's executor, alive in the signal, a cycle that would
// outlive every task. docs/decisions/0004-cancellation-by-stop-token.md.)

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/execution.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/system/system_error.hpp>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <stop_token>

#include "QuorvaneKit/Async/Runtime.hpp"
#include "QuorvaneKit/Errors/Errors.hpp"

namespace quorvane {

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

}  // namespace quorvane
