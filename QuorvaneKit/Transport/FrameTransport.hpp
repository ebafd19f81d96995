#pragma once

// The carriers of a live session's frames (JSON objects, one per frame):
// the protocol the session talks to, and its carrier over one local socket
// connection admitted with the use "session", where frames are lines.

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "QuorvaneKit/Transport/Async.hpp"

namespace quorvane {

class SocketConnection;

class FrameTransport {
 public:
  // Receives the failure of a send, or null when the frame went out.
  using Completion = std::function<void(std::exception_ptr)>;

  virtual ~FrameTransport() = default;
  // Sends one frame and returns at once; the completion runs once, on a
  // thread of the transport's choosing. Frames go out in the order given.
  virtual void send(std::string frame, Completion completion) = 0;
  // The next frame, as the bytes of its text.
  virtual awaitable<std::string> receive() = 0;
  // Ends the transport; a pending receive then fails. Safe from any thread.
  virtual void close() = 0;
  // Where the transport's own work runs. A receive awaited by a coroutine
  // running here completes here without a hand-off to another thread; from
  // anywhere else it goes there and back. Called once per session, which
  // runs its receive loop here.
  virtual boost::asio::any_io_executor executor();
};

// A session frame line may hold at most this many bytes before its newline.
inline constexpr std::size_t maxFrameLine = 8u << 20;

// Frames as lines on a local socket connection, which it owns. Failures are
// TransportErrors (mayHaveRun) with the socket's SocketFailure as the
// underlying error. A receive waits without a time limit, and cancelling
// the receiving task does not end it: the peer or close() does.
class LocalSocketTransport final : public FrameTransport, public std::enable_shared_from_this<LocalSocketTransport> {
 public:
  static std::shared_ptr<LocalSocketTransport> make(std::shared_ptr<SocketConnection> connection);

  // With nothing else being written, the frame is written at once on the
  // caller's thread when the socket takes it, and the completion then runs
  // before send returns; otherwise it is queued.
  void send(std::string frame, Completion completion) override;
  awaitable<std::string> receive() override;
  void close() override;
  boost::asio::any_io_executor executor() override;

  const std::shared_ptr<SocketConnection>& connection() const { return connection_; }

  struct Private {};
  LocalSocketTransport(Private, std::shared_ptr<SocketConnection> connection);

 private:
  static awaitable<void> drain(std::shared_ptr<LocalSocketTransport> self);
  // Writes what the socket takes now without waiting; the bytes written.
  std::size_t writeAtOnce(std::string_view bytes, std::exception_ptr& failure);
  static awaitable<std::string> readFrame(std::shared_ptr<LocalSocketTransport> self);

  std::shared_ptr<SocketConnection> connection_;
  // Reads and writes start from one strand, so that one of each may be in
  // flight at a time without two threads touching the socket at once.
  boost::asio::strand<boost::asio::any_io_executor> strand_;
  std::mutex mutex_;
  std::deque<std::pair<std::string, Completion>> queue_;
  bool writing_ = false;
};

}  // namespace quorvane
