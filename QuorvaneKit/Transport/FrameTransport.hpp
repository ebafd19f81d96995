#pragma once

// The carrier of a live session's frames (JSON objects, one per frame): the
// protocol the session talks to. Each road brings its own (a local socket
// connection in Transport/Socket, a WebSocket in Transport/HTTPS).

#include <cstddef>
#include <exception>
#include <functional>
#include <string>

#include "QuorvaneKit/Async/Async.hpp"

namespace quorvane {

class FrameTransport {
 public:
  // Receives the failure of a send, or null when the frame went out.
  using Completion = std::function<void(std::exception_ptr)>;

  virtual ~FrameTransport() = default;
  // Sends one frame and returns at once; the completion runs once, on a
  // thread of the transport's choosing. Frames go out in the order given.
  virtual void send(std::string frame, Completion completion) = 0;
  // The next frame, as the bytes of its text. While more than
  // maxUnsentBytes wait to be written, a receive reads nothing and waits
  // until the peer has taken enough of them or the transport is closed.
  virtual awaitable<std::string> receive() = 0;
  // Ends the transport; a pending receive then fails. Safe from any thread.
  virtual void close() = 0;
  // Where the transport's own work runs. A receive called and awaited by a
  // coroutine running here completes here without a hand-off to another
  // thread; from anywhere else it goes there and back. Called once per session, which
  // runs its receive loop here.
  virtual boost::asio::any_io_executor executor();
  // The bytes of the frames given to send that the connection has not
  // taken yet, and whether a receive waits for the peer to take them.
  virtual std::size_t unsentBytes() const { return 0; }
  virtual bool isHoldingBack() const { return false; }
};

// A session frame line may hold at most this many bytes before its newline.
inline constexpr std::size_t maxFrameLine = 8u << 20;

// How many bytes of frames may wait to be written before a transport stops
// reading: twice the largest frame it reads. A peer that does not take what
// it is sent would otherwise have its calls read and answered into a queue
// without end. Reading is held back rather than the connection ended: a
// server that is only slower than a burst of large answers loses nothing
// and the connection goes on once it has taken them, while one that never
// reads leaves this much waiting, beyond the answers of calls already
// running, until it reads or closes or the transport is closed (on a
// WebSocket its heartbeat then ends it too, as the pong cannot come).
inline constexpr std::size_t maxUnsentBytes = 2 * maxFrameLine;

}  // namespace quorvane
