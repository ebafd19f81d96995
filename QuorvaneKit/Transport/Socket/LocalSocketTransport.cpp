#include "QuorvaneKit/Transport/Socket/LocalSocketTransport.hpp"

#include <boost/asio/detached.hpp>

#include <sys/socket.h>

#include <cerrno>

#include "QuorvaneKit/Errors/Messages.hpp"
#include "QuorvaneKit/Transport/Socket/detail/SocketConnection.hpp"

namespace quorvane {

namespace asio = boost::asio;

namespace {

// The runtime's executor is its io_context's.
asio::io_context::executor_type runtimeContext() {
  return *Runtime::shared().executor().target<asio::io_context::executor_type>();
}

}  // namespace

LocalSocketTransport::LocalSocketTransport(Private, std::shared_ptr<SocketConnection> connection)
    : connection_(std::move(connection)), strand_(asio::make_strand(runtimeContext())) {}

// The frame carrier's words for what went wrong on the socket: a socket this
// client shut down is not one the server closed.
std::exception_ptr LocalSocketTransport::mapped(std::exception_ptr failure) const {
  const auto* f = errorAs<SocketFailure>(failure);
  if (!f) return failure;
  std::string_view message;
  switch (f->kase()) {
    case SocketFailure::closedBeforeReply:
    case SocketFailure::closed:
    case SocketFailure::unread:
      message = closedHere_.load() ? messages::clientClosedConnection : messages::serverClosedConnection;
      break;
    case SocketFailure::timedOut: message = messages::serverTimedOut; break;
    case SocketFailure::tooLarge: message = messages::messageTooLarge; break;
    case SocketFailure::outOfStep: message = messages::replyOfAnotherCall; break;
  }
  return std::make_exception_ptr(TransportError(Outcome::mayHaveRun, std::string(message), failure));
}

std::shared_ptr<LocalSocketTransport> LocalSocketTransport::make(std::shared_ptr<SocketConnection> connection) {
  return std::make_shared<LocalSocketTransport>(Private{}, std::move(connection));
}

void LocalSocketTransport::send(std::string frame, Completion completion) {
  frame += '\n';
  {
    std::lock_guard lock(mutex_);
    if (writing_) {
      holdBack_.queued(frame.size());
      queue_.emplace_back(std::move(frame), std::move(completion));
      return;
    }
    writing_ = true;
  }
  // Nothing else is being written: the socket usually takes a frame at once,
  // so it goes from here rather than through another thread.
  std::exception_ptr failure;
  std::size_t written = writeAtOnce(frame, failure);
  if (!failure && written < frame.size()) {
    // The rest waits for the socket, ahead of whatever was queued meanwhile.
    frame.erase(0, written);
    {
      std::lock_guard lock(mutex_);
      holdBack_.queued(frame.size());
      queue_.emplace_front(std::move(frame), std::move(completion));
    }
    asio::co_spawn(strand_, drain(shared_from_this()), asio::detached);
    return;
  }
  bool more = false;
  {
    std::lock_guard lock(mutex_);
    more = !queue_.empty();
    if (!more) writing_ = false;
  }
  if (more) asio::co_spawn(strand_, drain(shared_from_this()), asio::detached);
  if (!completion) return;
  if (failure)
    asio::post(strand_, [completion = std::move(completion), failure] { completion(failure); });
  else
    completion(nullptr);
}

std::size_t LocalSocketTransport::writeAtOnce(std::string_view bytes, std::exception_ptr& failure) {
  if (connection_->isClosed()) {
    failure = mapped(std::make_exception_ptr(SocketFailure(SocketFailure::closedBeforeReply)));
    return 0;
  }
  // The descriptor stays open until the connection is destroyed; a shut
  // down socket refuses the write.
  const int fd = connection_->descriptor();
  std::size_t written = 0;
  while (written < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + written, bytes.size() - written, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    failure = mapped(std::make_exception_ptr(SocketFailure(SocketFailure::closedBeforeReply)));
    break;
  }
  return written;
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
      failure = self->mapped(std::current_exception());
    }
    self->holdBack_.taken(next.first.size());
    if (next.second) next.second(failure);
  }
}

std::size_t LocalSocketTransport::unsentBytes() const { return holdBack_.unsentBytes(); }

bool LocalSocketTransport::isHoldingBack() const { return holdBack_.isHoldingBack(); }

awaitable<std::string> LocalSocketTransport::readFrame(std::shared_ptr<LocalSocketTransport> self) {
  // A peer that does not take what it is sent is read no further, even
  // from frames already buffered, until it has taken enough. The test is
  // made here first, so that a receive with room (nearly every one) waits
  // in no coroutine of its own. As for the read itself, only the peer or
  // close() ends the wait.
  if (!self->holdBack_.mayRead()) {
    auto room = self->holdBack_.roomToRead();
    co_await std::move(room);
  }
  // After close() nothing more is read, not even frames already buffered.
  if (self->closedHere_.load())
    std::rethrow_exception(self->mapped(std::make_exception_ptr(SocketFailure(SocketFailure::closedBeforeReply))));
  std::exception_ptr failure;
  try {
    auto reading = self->connection_->readLine(maxFrameLine);
    co_return co_await std::move(reading);
  } catch (...) {
    failure = self->mapped(std::current_exception());
  }
  std::rethrow_exception(failure);
}

awaitable<std::string> LocalSocketTransport::receive() {
  // Not a coroutine itself: called where the socket is read (the session's
  // loop), the read is the awaited operation, with no frame in between.
  if (strand_.running_in_this_thread()) return readFrame(shared_from_this());
  return asio::co_spawn(strand_, readFrame(shared_from_this()), asio::use_awaitable);
}

asio::any_io_executor LocalSocketTransport::executor() { return strand_; }

void LocalSocketTransport::close() {
  closedHere_ = true;
  connection_->shutDown();
  holdBack_.end();
}

}  // namespace quorvane
