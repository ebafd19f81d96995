/*
 * Checks that a task's stop token and strand survive what Asio does to the task's executor. One
 * test derives executors by copy and by property, posts handlers through them, then cancels once
 * and looks at the tokens. Another follows the token through the coroutines of a spawned task, on
 * its own executor and on a different strand. The last reads the outstanding work from whether an
 * io_context runs out while tracked copies come and go.
 */
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <atomic>
#include <thread>

#include "QuorvaneKit/Async/Async.hpp"

namespace quorvane {
namespace {

namespace asio = boost::asio;
namespace execution = asio::execution;
using asio::any_io_executor;

// The executors Asio derives from a task's own for the operations it runs.
struct Derived {
  const char* name;
  // A plain function pointer, so a lambda in the table can capture nothing.
  any_io_executor (*make)(const any_io_executor&);
};
const Derived derivedExecutors[] = {
    {"a copy", [](const any_io_executor& ex) { return ex; }},
    {"tracked", [](const any_io_executor& ex) { return asio::prefer(ex, execution::outstanding_work.tracked); }},
    {"never blocking", [](const any_io_executor& ex) { return asio::require(ex, execution::blocking.never); }},
    {"a continuation", [](const any_io_executor& ex) { return asio::prefer(ex, execution::relationship.continuation); }},
    {"never blocking, tracked and a continuation",
     [](const any_io_executor& ex) {
       auto posting = asio::require(ex, execution::blocking.never);
       auto tracked = asio::prefer(posting, execution::outstanding_work.tracked);
       return asio::prefer(tracked, execution::relationship.continuation);
     }},
};

TEST(TaskExecutor, EveryExecutorDerivedFromATasksKeepsItsStopTokenAndStrand) {
  asio::io_context io;
  auto strand = asio::make_strand(io.get_executor());
  any_io_executor task = TaskExecutor::newTask(strand);
  std::atomic<int> inside{0}, overlaps{0}, offStrand{0}, ran{0};
  std::vector<std::stop_token> tokens;
  // Handlers sent through all of them from several threads still run one
  // at a time, on the task's strand.
  for (const auto& derived : derivedExecutors) {
    // Lives for one pass of the loop. A tracked executor still alive during io.run below would
    // keep the threads from returning.
    any_io_executor ex = derived.make(task);
    ASSERT_NE(ex.target<TaskExecutor>(), nullptr) << derived.name;
    tokens.push_back(stopTokenOf(ex));
    EXPECT_FALSE(tokens.back().stop_requested()) << derived.name;
    for (int i = 0; i < 200; ++i)
      asio::post(ex, [&] {
        // fetch_add gives the count before it, so a nonzero value means another handler is inside
        // right now.
        if (inside.fetch_add(1) != 0) ++overlaps;
        if (!strand.running_in_this_thread()) ++offStrand;
        inside.fetch_sub(1);
        ++ran;
      });
  }
  std::vector<std::thread> runners;
  // run returns once no work is left, so after the joins the counters are final: five rows of 200
  // posts make 1000.
  for (int i = 0; i < 4; ++i) runners.emplace_back([&] { io.run(); });
  for (auto& runner : runners) runner.join();
  EXPECT_EQ(ran.load(), 200 * int(std::size(derivedExecutors)));
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_EQ(offStrand.load(), 0);

  // One cancellation reaches them all, and stays.
  task.target<TaskExecutor>()->context()->stop.request_stop();
  for (std::size_t i = 0; i < tokens.size(); ++i) EXPECT_TRUE(tokens[i].stop_requested()) << derivedExecutors[i].name;
  for (const auto& derived : derivedExecutors) EXPECT_TRUE(stopTokenOf(derived.make(task)).stop_requested()) << derived.name;
}

TEST(TaskExecutor, TheTasksOtherCoroutinesSeeItsStop) {
  // The task awaits a coroutine on the same executor and one run on
  // another strand for it, as an actor's operation is.
  auto stopOf = []() -> awaitable<std::stop_token> { co_return stopTokenOf(co_await asio::this_coro::executor); };
  // The closures must outlive the task, as a coroutine lambda's captures live in the closure and
  // not in the coroutine frame.
  auto body = [stopOf]() -> awaitable<std::vector<std::stop_token>> {
    auto own = co_await asio::this_coro::executor;
    std::vector<std::stop_token> seen{stopTokenOf(own)};
    auto nested = stopOf();
    std::stop_token awaited = co_await std::move(nested);
    seen.push_back(awaited);
    // Pairs a fresh strand with the running task's context, so the executor differs but the stop
    // is shared.
    TaskExecutor elsewhere(newStrand(), own.target<TaskExecutor>()->context());
    auto running = asio::co_spawn(elsewhere, stopOf(), asio::use_awaitable);
    std::stop_token there = co_await std::move(running);
    seen.push_back(there);
    co_return seen;
  };
  auto task = spawnTask(body());
  auto tokens = task.get();
  for (const auto& token : tokens) EXPECT_FALSE(token.stop_requested());
  // The body has already finished, yet the tokens it returned must still see this stop.
  task.cancel();
  for (const auto& token : tokens) EXPECT_TRUE(token.stop_requested());
  EXPECT_TRUE(task.isCancelled());
}

TEST(TaskExecutor, TrackedCopiesHoldTheContextsWorkUntilTheLastIsGone) {
  asio::io_context io;
  any_io_executor task = TaskExecutor::newTask(newStrand(io.get_executor()));
  // poll does not wait, and the context stops when it has no outstanding work. restart clears the
  // stopped state left by the call before.
  auto runsOut = [&io] {
    io.restart();
    io.poll();
    return io.stopped();
  };
  EXPECT_TRUE(runsOut()) << "untracked copies hold no work";
  for (int round = 0; round < 2; ++round) {
    auto tracked = std::make_optional(asio::prefer(task, execution::outstanding_work.tracked));
    auto second = std::make_optional(*tracked);
    EXPECT_FALSE(runsOut());
    tracked.reset();
    EXPECT_FALSE(runsOut()) << "a copy of the tracked one is left";
    // A move must hand the work over without dropping or doubling it: resetting second releases
    // nothing, overwriting moved with the untracked task does.
    any_io_executor moved = std::move(*second);
    second.reset();
    EXPECT_FALSE(runsOut()) << "moved, still held";
    moved = task;
    EXPECT_TRUE(runsOut()) << "round " << round;
  }
}

}  // namespace
}  // namespace quorvane
