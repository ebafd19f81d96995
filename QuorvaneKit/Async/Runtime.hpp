#pragma once

// The library's execution context: one event thread, started on first use,
// that every client, session and task of the library runs on.
//
// There is one way to reach it: `Runtime::shared()`, at the point of use.
// - `executor()` for I/O objects (sockets, timers) and for spawning;
// - a strand of it (`newStrand()`, Task.hpp, which Asio keeps without a
//   heap block in every executor derived from it) for work
//   that must keep its order: an object whose state lives on a strand is an
//   Actor (Actor.hpp), a task gets its own strand from spawnTask (Task.hpp);
// - `blockingExecutor()` only for the few system calls that block.
// Nothing holds on to the Runtime itself or passes it around; an object
// keeps at most the executor or strand it works on, made there once.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <memory>

namespace quorvane {

template <class T>
using awaitable = boost::asio::awaitable<T>;

class Runtime {
 public:
  static Runtime& shared();

  boost::asio::any_io_executor executor();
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
