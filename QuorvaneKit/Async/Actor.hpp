#pragma once

// An actor: an object with a strand, whose operations are coroutines that
// run on that strand, one step at a time. Operations are re-entrant: every
// co_await gives the actor up, so an operation reads its state afresh after
// each one and holds no reference into it across one.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <memory>
#include <type_traits>
#include <utility>

#include "QuorvaneKit/Async/Runtime.hpp"
#include "QuorvaneKit/Async/Task.hpp"

namespace quorvane {

class Actor {
 public:
  // On a new strand of the library's runtime (of the concrete kind, which
  // every executor derived from it keeps without a heap block).
  Actor() : strand_(newStrand()) {}

  // Runs `operation` on the actor and waits for it. The operation runs
  // inside the calling task: its stop token is the caller's, so cancelling
  // the caller reaches it; called from outside any task, it gets a stop
  // token of its own that nothing stops. What it throws reaches the caller.
  // Operations already on the actor await each other directly instead.
  template <class T>
  awaitable<T> perform(awaitable<T> operation) const {
    return performOn(strand_, std::move(operation));
  }

  // The strand, for a task started on the actor or a handler posted to it.
  const boost::asio::any_io_executor& strand() const { return strand_; }

 private:
  // Holds the strand by value: the awaitable may outlive the actor's owner
  // between being made and being awaited.
  template <class T>
  static awaitable<T> performOn(boost::asio::any_io_executor strand, awaitable<T> operation) {
    auto ex = co_await boost::asio::this_coro::executor;
    std::shared_ptr<TaskContext> context;
    if (const auto* t = ex.template target<TaskExecutor>())
      context = t->context();
    else
      context = std::make_shared<TaskContext>();
    TaskExecutor onActor(std::move(strand), std::move(context));
    auto running = boost::asio::co_spawn(onActor, std::move(operation), boost::asio::use_awaitable);
    if constexpr (std::is_void_v<T>) {
      co_await std::move(running);
    } else {
      T value = co_await std::move(running);
      co_return value;
    }
  }

  boost::asio::any_io_executor strand_;
};

}  // namespace quorvane
