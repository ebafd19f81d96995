#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include <algorithm>
#include <thread>
#include <vector>

#include "QuorvaneKit/Transport/Async.hpp"

namespace quorvane {

struct Runtime::State {
  boost::asio::io_context io;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work{io.get_executor()};
  std::vector<std::thread> threads;
  // connect(2) on a local socket blocks while the server's backlog is full;
  // it waits here instead of on the pool that runs the calls.
  boost::asio::thread_pool blocking{2};
};

Runtime::Runtime() : state_(std::make_unique<State>()) {
  unsigned n = std::clamp(std::thread::hardware_concurrency(), 2u, 4u);
  for (unsigned i = 0; i < n; ++i) state_->threads.emplace_back([io = &state_->io] { io->run(); });
}

Runtime::~Runtime() {
  state_->work.reset();
  state_->io.stop();
  for (auto& t : state_->threads) t.join();
  state_->blocking.stop();
  state_->blocking.join();
}

Runtime& Runtime::shared() {
  static Runtime runtime;
  return runtime;
}

boost::asio::any_io_executor Runtime::executor() { return state_->io.get_executor(); }
boost::asio::io_context& Runtime::context() { return state_->io; }
boost::asio::any_io_executor Runtime::blockingExecutor() { return state_->blocking.get_executor(); }

}  // namespace quorvane
