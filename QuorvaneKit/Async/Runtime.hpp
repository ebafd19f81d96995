#pragma once

// The library's execution context: one small thread pool, started on first
// use, that every client, session and task of the library runs on.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <memory>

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

}  // namespace quorvane
