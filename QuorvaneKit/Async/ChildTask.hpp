#pragma once

// Work started beside the calling coroutine, to be waited for later: how
// two server calls run at the same time. The child stops when the caller's
// task is cancelled, or when it is cancelled itself.

#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

#include "QuorvaneKit/Async/Async.hpp"

namespace quorvane {

template <class T>
class ChildTask {
 public:
  // Starts `work` at once on the library's pool.
  static awaitable<ChildTask> start(awaitable<T> work) {
    auto state = std::make_shared<State>();
    std::stop_token parent = stopTokenOf(co_await boost::asio::this_coro::executor);
    TaskExecutor ex = TaskExecutor::newTask(newStrand());
    state->context = ex.context();
    state->link.emplace(parent, StopChild{state->context});
    auto body = detail::runAsTask<T>(std::move(work), state->context);
    auto done = [state](std::exception_ptr error, T value) { state->finish(std::move(error), std::move(value)); };
    boost::asio::co_spawn(ex, std::move(body), std::move(done));
    co_return ChildTask(std::move(state));
  }

  void cancel() { state_->context->stop.request_stop(); }

  // Waits for the work to end; its value, or its error thrown. The wait
  // holds the child's state: the ChildTask may be gone before it is awaited.
  awaitable<T> join() { return joining(state_); }

 private:
  // The parent's stop, passed on to the child while it is there.
  struct StopChild {
    std::weak_ptr<TaskContext> child;
    void operator()() const {
      if (auto c = child.lock()) c->stop.request_stop();
    }
  };

  struct State {
    std::mutex mutex;
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;
    std::shared_ptr<Continuation<bool>> waiter;
    std::shared_ptr<TaskContext> context;
    std::optional<std::stop_callback<StopChild>> link;

    void finish(std::exception_ptr e, T v) {
      std::shared_ptr<Continuation<bool>> w;
      {
        std::lock_guard lock(mutex);
        done = true;
        if (e)
          error = std::move(e);
        else
          value.emplace(std::move(v));
        w = std::move(waiter);
      }
      if (w) w->resume(true);
    }
    void wait(std::shared_ptr<Continuation<bool>> c) {
      {
        std::lock_guard lock(mutex);
        if (!done) {
          waiter = std::move(c);
          return;
        }
      }
      c->resume(true);
    }
  };

  static awaitable<T> joining(std::shared_ptr<State> state) {
    auto begin = [state](std::shared_ptr<Continuation<bool>> c) { state->wait(std::move(c)); };
    // The child ends soon after its parent is cancelled: nothing to do here.
    auto onCancel = [](std::shared_ptr<Continuation<bool>>) {};
    auto waiting = Continuation<bool>::suspend(begin, onCancel);
    co_await std::move(waiting);
    if (state->error) std::rethrow_exception(state->error);
    co_return std::move(*state->value);
  }

  explicit ChildTask(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace quorvane
