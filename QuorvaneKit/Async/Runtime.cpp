#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include <chrono>
#include <thread>

#include "QuorvaneKit/Async/Async.hpp"

namespace quorvane {

// Every socket, timer and task of the library completes on one thread. A
// completion then resumes its coroutine on the thread that saw the event,
// with no other thread to wake: a pool of threads woke a sleeping one through
// a condition variable for nearly every completion, which cost more than the
// call's own work. Calls still overlap (many connections, one thread).
struct Runtime::State {
  // The hint tells Asio that one thread runs the context, so work posted
  // from that thread is queued without locking.
  boost::asio::io_context io{1};
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work{io.get_executor()};
  std::thread thread;
  // connect(2) on a local socket blocks while the server's backlog is full;
  // it waits here instead of on the pool that runs the calls.
  boost::asio::thread_pool blocking{2};
};

Runtime::Runtime() : state_(std::make_unique<State>()) {
  state_->thread = std::thread([io = &state_->io] { io->run(); });
}

Runtime::~Runtime() {
  state_->work.reset();
  state_->io.stop();
  state_->thread.join();
  // Completions already queued (a socket just closed, a waiter just woken)
  // still run, so that what they would free is freed: a session closed just
  // before exit ends its receive loop and releases its waiters. Nothing is
  // waited for (pending reads and timers stay pending), and the drain is
  // bounded in case a handler keeps posting more.
  state_->io.restart();
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (state_->io.poll() > 0 && std::chrono::steady_clock::now() < until) {
  }
  state_->blocking.stop();
  state_->blocking.join();
}

Runtime& Runtime::shared() {
  static Runtime runtime;
  return runtime;
}

boost::asio::any_io_executor Runtime::executor() { return state_->io.get_executor(); }
boost::asio::any_io_executor Runtime::blockingExecutor() { return state_->blocking.get_executor(); }

}  // namespace quorvane
