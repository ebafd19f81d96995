#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include <atomic>
#include <future>
#include <mutex>

#include "QuorvaneKit/Async/Actor.hpp"
#include "QuorvaneKit/Async/Async.hpp"
#include "QuorvaneKit/Async/TimeLimit.hpp"

namespace quorvane {
// Named, not anonymous, and the coroutines with lambdas inline: in the unity
// build g++ warns of coroutine frames holding lambdas that have no linkage
// (-Wsubobject-linkage).
namespace asynctests {

using namespace std::chrono_literals;

// Holds a coroutine in suspendUntil until opened; says whether it was opened
// by `cut` rather than `open`.
class Latch {
 public:
  void open(bool cut = false) {
    std::shared_ptr<Continuation<bool>> waiter;
    {
      std::lock_guard lock(state_->mutex);
      state_->open = true;
      state_->cut = state_->cut || cut;
      waiter = std::move(state_->waiter);
    }
    if (waiter) waiter->resume(true);
  }

  // Returns whether it was cut.
  awaitable<bool> wait() const {
    auto state = state_;
    auto ready = [state](const std::shared_ptr<Continuation<bool>>& waiter) {
      std::lock_guard lock(state->mutex);
      if (state->open) return true;
      if (waiter) state->waiter = waiter;
      return false;
    };
    auto waiting = suspendUntil(std::move(ready));
    co_await std::move(waiting);
    std::lock_guard lock(state->mutex);
    co_return state->cut;
  }

 private:
  struct State {
    std::mutex mutex;
    bool open = false;
    bool cut = false;
    std::shared_ptr<Continuation<bool>> waiter;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

awaitable<int> fails() {
  co_await boost::asio::this_coro::executor;
  throw TransportError(Outcome::didNotRun, "The server didn’t answer.");
}

// ---------------------------------------------------------------- Actor

bool onStrand(const boost::asio::any_io_executor& strand) {
  if (const auto* s = strand.target<boost::asio::strand<boost::asio::io_context::executor_type>>())
    return s->running_in_this_thread();
  if (const auto* s = strand.target<boost::asio::strand<boost::asio::any_io_executor>>()) return s->running_in_this_thread();
  ADD_FAILURE() << "not a strand";
  return false;
}

TEST(Actor, AnOperationRunsOnTheActorAndItsValueReachesTheCaller) {
  Actor actor;
  auto operation = [](boost::asio::any_io_executor strand) -> awaitable<bool> { co_return onStrand(strand); };
  EXPECT_TRUE(runTask(actor.perform(operation(actor.strand()))));
  EXPECT_FALSE(runTask(Actor().perform(operation(actor.strand()))));
}

TEST(Actor, WhatTheOperationThrowsReachesTheCaller) {
  Actor actor;
  EXPECT_THROW(runTask(actor.perform(fails())), TransportError);
}

// Tells `waiting` once suspended, until its task is cancelled.
inline awaitable<int> holdUntilCancelled(std::promise<void>& waiting) {
  std::stop_token stop = stopTokenOf(co_await boost::asio::this_coro::executor);
  auto start = [&waiting](std::shared_ptr<Continuation<bool>>) { waiting.set_value(); };
  auto onCancel = [](std::shared_ptr<Continuation<bool>> c) { c->resume(false); };
  auto suspending = Continuation<bool>::suspend(std::move(start), std::move(onCancel));
  co_await std::move(suspending);
  checkCancellation(stop);
  co_return 1;
}

// The operation runs inside the calling task: the caller's cancellation is
// the operation's, however the two are ordered.
TEST(Actor, CancellingTheCallerReachesTheOperation) {
  for (bool cancelFirst : {true, false}) {
    SCOPED_TRACE(cancelFirst);
    Actor actor;
    std::promise<void> waiting;
    auto task = spawnTask(actor.perform(holdUntilCancelled(waiting)));
    if (cancelFirst) task.cancel();
    waiting.get_future().wait();
    task.cancel();
    ASSERT_EQ(task.result().wait_for(10s), std::future_status::ready);
    EXPECT_THROW(task.get(), CancellationError);
  }
}

// ---------------------------------------------------------------- withTimeLimit

// Work waiting on a latch that cutting it short opens (it then returns
// true), or that is open from the start (it returns false).
TEST(TimeLimit, WorkIsCutShortOnlyWhenTheLimitExpiresOrTheCallerIsCancelled) {
  struct Case {
    const char* name;
    std::chrono::steady_clock::duration limit;
    bool openFirst;
    bool cancel;
    bool cut;
    bool expired;
  };
  const Case cases[] = {
      {"ends in time", 20s, true, false, false, false},
      {"still running at the limit", 5ms, false, false, true, true},
      {"caller cancelled", 20s, false, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Latch latch;
    auto cuts = std::make_shared<std::atomic<int>>(0);
    std::function<void()> cutShort = [&latch, cuts] {
      ++*cuts;
      latch.open(true);
    };
    if (c.openFirst) latch.open();
    auto task = spawnTask(withTimeLimit(latch.wait(), c.limit, std::move(cutShort)));
    if (c.cancel) task.cancel();
    bool ended = task.result().wait_for(10s) == std::future_status::ready;
    if (!ended) latch.open();
    ASSERT_TRUE(ended);
    TimeLimited<bool> outcome = task.get();
    ASSERT_TRUE(outcome.value);
    EXPECT_FALSE(outcome.failure);
    EXPECT_EQ(*outcome.value, c.cut);
    EXPECT_EQ(outcome.expired, c.expired);
    EXPECT_EQ(cuts->load() > 0, c.cut);
  }
}

TEST(TimeLimit, WhatTheWorkThrowsIsInTheOutcome) {
  TimeLimited<int> r = runTask(withTimeLimit(fails(), 20s, [] {}));
  EXPECT_FALSE(r.value);
  EXPECT_FALSE(r.expired);
  EXPECT_TRUE(errorAs<TransportError>(r.failure));
}

// ---------------------------------------------------------------- Continuation

// Hands its continuation to `parked`, and says in `resumed` when it has
// been resumed.
inline awaitable<int> parkThenTell(std::promise<std::shared_ptr<Continuation<int>>>& parked,
                            std::shared_ptr<std::atomic<bool>> resumed) {
  auto start = [&parked](std::shared_ptr<Continuation<int>> c) { parked.set_value(std::move(c)); };
  auto ignoreCancel = [](std::shared_ptr<Continuation<int>>) {};
  auto suspending = Continuation<int>::suspend(std::move(start), std::move(ignoreCancel));
  int v = co_await std::move(suspending);
  resumed->store(true);
  co_return v;
}

// resumeHere runs a coroutine whose strand is free before it returns;
// resume always leaves it for later.
TEST(Continuation, ResumeHereRunsTheCoroutineAtOnceAndResumeLater) {
  for (bool here : {true, false}) {
    SCOPED_TRACE(here);
    std::promise<std::shared_ptr<Continuation<int>>> parked;
    auto resumed = std::make_shared<std::atomic<bool>>(false);
    auto task = spawnTask(parkThenTell(parked, resumed));
    auto continuation = parked.get_future().get();
    std::promise<bool> ranInside;
    boost::asio::post(Runtime::shared().executor(), [&] {
      bool first = here ? continuation->resumeHere(7) : continuation->resume(7);
      EXPECT_TRUE(first);
      EXPECT_FALSE(continuation->resume(8));
      ranInside.set_value(resumed->load());
    });
    EXPECT_EQ(ranInside.get_future().get(), here);
    EXPECT_EQ(task.get(), 7);
  }
}

}  // namespace asynctests
}  // namespace quorvane
