#include "QuorvaneKit/Transport/FrameTransport.hpp"

#include <boost/asio/detached.hpp>

#include "QuorvaneKit/Transport/Messages.hpp"
#include "QuorvaneKit/Transport/detail/SocketConnection.hpp"

namespace quorvane {

namespace asio = boost::asio;

namespace {

// The frame carrier's words for what went wrong on the socket.
std::exception_ptr mapped(std::exception_ptr failure) {
  const auto* f = errorAs<SocketFailure>(failure);
  if (!f) return failure;
  std::string_view message;
  switch (f->kase()) {
    case SocketFailure::closedBeforeReply:
    case SocketFailure::closed: message = messages::serverClosedConnection; break;
    case SocketFailure::timedOut: message = messages::serverTimedOut; break;
    case SocketFailure::tooLarge: message = messages::messageTooLarge; break;
  }
  return std::make_exception_ptr(TransportError(Outcome::mayHaveRun, std::string(message), failure));
}

}  // namespace

LocalSocketTransport::LocalSocketTransport(Private, std::shared_ptr<SocketConnection> connection)
    : connection_(std::move(connection)), strand_(asio::make_strand(Runtime::shared().executor())) {}

std::shared_ptr<LocalSocketTransport> LocalSocketTransport::make(std::shared_ptr<SocketConnection> connection) {
  return std::make_shared<LocalSocketTransport>(Private{}, std::move(connection));
}

void LocalSocketTransport::send(std::string frame, Completion completion) {
  frame += '\n';
  bool start = false;
  {
    std::lock_guard lock(mutex_);
    queue_.emplace_back(std::move(frame), std::move(completion));
    start = !writing_;
    writing_ = true;
  }
  if (start) asio::co_spawn(strand_, drain(shared_from_this()), asio::detached);
}

awaitable<void> LocalSocketTransport::drain(std::shared_ptr<LocalSocketTransport> self) {
  for (;;) {
    std::pair<std::string, Completion> next;
    {
      std::lock_guard lock(self->mutex_);
      if (self->queue_.empty()) {
        self->writing_ = false;
        co_return;
      }
      next = std::move(self->queue_.front());
      self->queue_.pop_front();
    }
    std::exception_ptr failure;
    try {
      auto writing = self->connection_->write(next.first);
      co_await std::move(writing);
    } catch (...) {
      failure = mapped(std::current_exception());
    }
    if (next.second) next.second(failure);
  }
}

awaitable<std::string> LocalSocketTransport::readFrame(std::shared_ptr<LocalSocketTransport> self) {
  try {
    auto reading = self->connection_->readLine(maxFrameLine);
    co_return co_await std::move(reading);
  } catch (...) {
    std::rethrow_exception(mapped(std::current_exception()));
  }
}

awaitable<std::string> LocalSocketTransport::receive() {
  auto self = shared_from_this();
  auto receiving = asio::co_spawn(strand_, readFrame(self), asio::use_awaitable);
  co_return co_await std::move(receiving);
}

void LocalSocketTransport::close() { connection_->shutDown(); }

}  // namespace quorvane
