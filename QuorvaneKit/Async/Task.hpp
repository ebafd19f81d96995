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

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <utility>

#include "QuorvaneKit/Async/Runtime.hpp"
#include "QuorvaneKit/Errors/Errors.hpp"

namespace quorvane {

// What belongs to one task: its stop source. The library's own waits
// (pool queues, connects, socket reads and writes) watch it; plain Asio
// operations a task awaits are not stopped by it.
struct TaskContext {
  std::stop_source stop;
};

// A new strand of `executor` (of the library's pool when none is given). On
// an io_context's executor the strand is of the concrete kind, which fits in
// any_io_executor's own storage: neither it nor the executors Asio derives
// from it for every operation take a heap block.
boost::asio::any_io_executor newStrand();
boost::asio::any_io_executor newStrand(const boost::asio::any_io_executor& executor);

namespace detail {

// What every copy of a task's executor shares: the strand the task runs on
// and the task's context.
// The task's context is a block of its own: a handle to the task, kept
// perhaps long after it ended, keeps no strand alive, nor so the service of
// an io_context that may be gone.
class TaskCore {
 public:
  TaskCore(boost::asio::any_io_executor strand, std::shared_ptr<TaskContext> context)
      : strand_(std::move(strand)), context_(std::move(context)) {}
  TaskCore(const TaskCore&) = delete;
  TaskCore& operator=(const TaskCore&) = delete;

  const boost::asio::any_io_executor& strand() const noexcept { return strand_; }
  const std::shared_ptr<TaskContext>& context() const noexcept { return context_; }

  // The strand with the blocking and relationship a copy of the executor asks for.
  boost::asio::any_io_executor adapted(bool never, bool continuation) const {
    namespace execution = boost::asio::execution;
    if (!never) return boost::asio::prefer(strand_, execution::relationship.continuation);
    boost::asio::any_io_executor posting = boost::asio::require(strand_, execution::blocking.never);
    if (!continuation) return posting;
    return boost::asio::prefer(posting, execution::relationship.continuation);
  }

  // Outstanding work. The tracked copies of the executor are counted, and
  // while there are any, one tracked executor of the strand is held for
  // them all, so that a tracked copy costs no block of its own. Copying a
  // tracked copy only counts; the held executor is taken when the count
  // leaves zero and let go when it returns there, both under the lock, each
  // after checking the count again (the two can cross).
  void addTrackedCopy() noexcept { tracked_.fetch_add(1, std::memory_order_acq_rel); }
  // A tracked copy made from an untracked one: it may be the first.
  void addTracked() {
    if (tracked_.fetch_add(1, std::memory_order_acq_rel) != 0) return;
    try {
      std::lock_guard lock(workMutex_);
      if (tracked_.load(std::memory_order_acquire) > 0 && !work_)
        work_ = boost::asio::prefer(strand_, boost::asio::execution::outstanding_work.tracked);
    } catch (...) {
      removeTracked();
      throw;
    }
  }
  void removeTracked() noexcept {
    if (tracked_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    // Destroyed after unlocking: it may be its context's last work.
    boost::asio::any_io_executor released;
    std::lock_guard lock(workMutex_);
    if (tracked_.load(std::memory_order_acquire) == 0) released = std::exchange(work_, boost::asio::any_io_executor());
  }

 private:
  const boost::asio::any_io_executor strand_;
  const std::shared_ptr<TaskContext> context_;
  std::atomic<std::size_t> tracked_{0};
  std::mutex workMutex_;
  boost::asio::any_io_executor work_;
};

}  // namespace detail

// The executor of a task: the task's strand plus its context, so that any
// coroutine of the task finds the context through `this_coro::executor`.
// It is one pointer to what the task's executors share plus the properties
// of this copy, small enough for any_io_executor's own storage: the copies
// Asio makes for every operation take no heap block.
class TaskExecutor {
 public:
  // Runs on `inner` as part of the task `context` belongs to.
  TaskExecutor(boost::asio::any_io_executor inner, std::shared_ptr<TaskContext> context)
      : core_(std::make_shared<detail::TaskCore>(std::move(inner), std::move(context))) {}
  // The executor of a new task on `strand`, with a context of its own.
  static TaskExecutor newTask(boost::asio::any_io_executor strand) {
    return TaskExecutor(std::move(strand), std::make_shared<TaskContext>());
  }

  TaskExecutor(const TaskExecutor& other) noexcept : core_(other.core_), properties_(other.properties_) {
    if (tracks()) core_->addTrackedCopy();
  }
  TaskExecutor(TaskExecutor&& other) noexcept
      : core_(std::move(other.core_)), properties_(std::exchange(other.properties_, 0)) {}
  TaskExecutor& operator=(const TaskExecutor& other) noexcept {
    TaskExecutor copy(other);
    swap(copy);
    return *this;
  }
  TaskExecutor& operator=(TaskExecutor&& other) noexcept {
    TaskExecutor moved(std::move(other));
    swap(moved);
    return *this;
  }
  ~TaskExecutor() {
    // A moved-from copy tracks nothing; g++ cannot always see that through
    // Asio's in-place moves and warns of a write through the null core.
    if (tracks() && core_) core_->removeTracked();
  }

  template <class F>
  void execute(F&& f) const {
    if ((properties_ & (never | continuation)) == 0)
      core_->strand().execute(std::forward<F>(f));
    else
      core_->adapted(properties_ & never, properties_ & continuation).execute(std::forward<F>(f));
  }
  boost::asio::execution_context& query(boost::asio::execution::context_as_t<boost::asio::execution_context&> p) const noexcept {
    return boost::asio::query(core_->strand(), p);
  }
  TaskExecutor require(boost::asio::execution::blocking_t::never_t) const { return with(properties_ | never); }
  TaskExecutor prefer(boost::asio::execution::blocking_t::possibly_t) const { return with(properties_ & ~never); }
  TaskExecutor prefer(boost::asio::execution::outstanding_work_t::tracked_t) const { return with(properties_ | tracked); }
  TaskExecutor prefer(boost::asio::execution::outstanding_work_t::untracked_t) const { return with(properties_ & ~tracked); }
  TaskExecutor prefer(boost::asio::execution::relationship_t::fork_t) const { return with(properties_ & ~continuation); }
  TaskExecutor prefer(boost::asio::execution::relationship_t::continuation_t) const { return with(properties_ | continuation); }

  // Equal when they run on equal strands for the same task, with the same properties.
  friend bool operator==(const TaskExecutor& a, const TaskExecutor& b) noexcept {
    if (a.properties_ != b.properties_) return false;
    if (a.core_ == b.core_) return true;
    if (!a.core_ || !b.core_) return false;
    return a.core_->context() == b.core_->context() && a.core_->strand() == b.core_->strand();
  }
  friend bool operator!=(const TaskExecutor& a, const TaskExecutor& b) noexcept { return !(a == b); }

  const std::shared_ptr<TaskContext>& context() const noexcept { return core_->context(); }

 private:
  enum : unsigned { never = 1, continuation = 2, tracked = 4 };

  TaskExecutor(std::shared_ptr<detail::TaskCore> core, unsigned properties) noexcept
      : core_(std::move(core)), properties_(properties) {}

  bool tracks() const noexcept { return (properties_ & tracked) != 0; }
  TaskExecutor with(unsigned properties) const {
    TaskExecutor result(core_, properties & ~tracked);
    if (properties & tracked) {
      if (tracks())
        core_->addTrackedCopy();
      else
        core_->addTracked();
      result.properties_ |= tracked;
    }
    return result;
  }
  void swap(TaskExecutor& other) noexcept {
    std::swap(core_, other.core_);
    std::swap(properties_, other.properties_);
  }

  std::shared_ptr<detail::TaskCore> core_;
  unsigned properties_ = 0;
};

// any_io_executor keeps a target of at most a shared_ptr and a pointer in
// place (boost/asio/execution/any_executor.hpp); a larger one costs a heap
// block for every executor made from it.
static_assert(sizeof(TaskExecutor) <= sizeof(std::shared_ptr<void>) + sizeof(void*) &&
                  alignof(TaskExecutor) <= alignof(std::shared_ptr<void>),
              "a task's executor must fit in any_io_executor's own storage");
static_assert(std::is_nothrow_copy_constructible_v<TaskExecutor>);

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
  TaskExecutor ex = TaskExecutor::newTask(executor ? newStrand(*executor) : newStrand());
  std::shared_ptr<TaskContext> context = ex.context();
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
