#pragma once

// A live session's frames carried over one local socket connection admitted
// with the use "session", where frames are lines.

#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>

#include <atomic>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>

#include "QuorvaneKit/Async/Async.hpp"
#include "QuorvaneKit/Transport/FrameTransport.hpp"

namespace quorvane {

class SocketConnection;

// Frames as lines on a local socket connection, which it owns. Failures are
// TransportErrors (mayHaveRun) with the socket's SocketFailure as the
// underlying error: "This client closed the connection." once close() was
// called, else "The server closed the connection." (or what else went
// wrong). A receive waits without a time limit, and cancelling the
// receiving task does not end it: the peer or close() does.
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
  std::size_t unsentBytes() const override;
  bool isHoldingBack() const override;

  const std::shared_ptr<SocketConnection>& connection() const { return connection_; }

  struct Private {};
  LocalSocketTransport(Private, std::shared_ptr<SocketConnection> connection);

 private:
  static awaitable<void> drain(std::shared_ptr<LocalSocketTransport> self);
  // Writes what the socket takes now without waiting; the bytes written.
  std::size_t writeAtOnce(std::string_view bytes, std::exception_ptr& failure);
  static awaitable<std::string> readFrame(std::shared_ptr<LocalSocketTransport> self);
  // The transport's words for a failure of the socket.
  std::exception_ptr mapped(std::exception_ptr failure) const;

  std::shared_ptr<SocketConnection> connection_;
  // Reads and writes start from one strand, so that one of each may be in
  // flight at a time without two threads touching the socket at once. A
  // strand of the runtime's io_context itself: one of an any_io_executor
  // does not fit in an any_io_executor's own storage, so every executor
  // Asio derived from it (once per frame read) took a heap block.
  boost::asio::strand<boost::asio::io_context::executor_type> strand_;
  mutable std::mutex mutex_;
  std::deque<std::pair<std::string, Completion>> queue_;
  bool writing_ = false;
  // The bytes queued, the frame being drained included; ended by close().
  FrameHoldBack holdBack_;
  std::atomic<bool> closedHere_{false};
};

}  // namespace quorvane
