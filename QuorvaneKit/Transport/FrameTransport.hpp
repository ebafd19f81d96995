#pragma once

// The carrier of a live session's frames (JSON objects, one per frame): the
// protocol the session talks to. Each road brings its own (a local socket
// connection in Transport/Socket, a WebSocket in Transport/HTTPS).

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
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

// What a frame carrier holds back: it counts the bytes of the frames given
// to send that the connection has not taken yet, and holds a receive back
// while more than maxUnsentBytes of them wait, until the peer has taken
// enough or the carrier ends. Safe from any thread; one receive waits at a
// time.
class FrameHoldBack {
 public:
  // Bytes given to send, counted as they are queued (or left to write).
  void queued(std::size_t bytes);
  // Bytes the connection took, or gave up on; wakes the waiting receive
  // once there is room.
  void taken(std::size_t bytes);
  // The carrier ended (closed, or cut off): from now on nothing holds a
  // receive back, and the waiting one is woken.
  void end();
  // Whether a receive may read now.
  bool mayRead();
  // Waits until a receive may read; only the peer taking enough, or end(),
  // ends the wait. The carrier keeps the hold-back alive while it waits.
  awaitable<void> roomToRead();
  std::size_t unsentBytes() const;
  // Whether a receive waits for the peer to take what it was sent.
  bool isHoldingBack() const;

 private:
  // As mayRead(); when not, a waiter given is kept for `taken` or `end`
  // to resume once there is room.
  bool mayRead(const std::shared_ptr<Continuation<bool>>& waiter);

  mutable std::mutex mutex_;
  std::size_t unsent_ = 0;
  bool ended_ = false;
  std::shared_ptr<Continuation<bool>> waiter_;
};

}  // namespace quorvane
