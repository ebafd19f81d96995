#include "QuorvaneKit/Transport/Socket/detail/SocketConnection.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/version.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

#include "QuorvaneKit/Async/detail/Timing.hpp"
#include "QuorvaneKit/Errors/Messages.hpp"
#include "QuorvaneKit/Wire/Coding.hpp"

namespace quorvane {

namespace asio = boost::asio;

void ReadBuffer::consume(std::size_t k) {
  start = scanned = k;
  if (k == bytes.size()) {
    bytes.clear();
    start = scanned = 0;
  } else if (k >= bytes.size() / 2) {
    bytes.erase(0, k);
    start = scanned = 0;
  }
}

void ReadBuffer::append(const char* data, std::size_t n) {
  // Only bytes searched already, and so without a line feed, are set aside.
  if (bytes.size() + n > bytes.capacity() && scanned == bytes.size() && bytes.size() - start >= partSize / 2) {
    if (start) bytes.erase(0, start);
    earlier.add(std::move(bytes));
    bytes = std::string();
    bytes.reserve(partSize);
    start = scanned = 0;
  }
  bytes.append(data, n);
}

bool ReadBuffer::takeLine(std::string& line) {
  const char* from = bytes.data() + scanned;
  const void* hit = std::memchr(from, '\n', bytes.size() - scanned);
  if (!hit) {
    scanned = bytes.size();
    return false;
  }
  const std::size_t i = static_cast<std::size_t>(static_cast<const char*>(hit) - bytes.data());
  if (!earlier.empty()) {
    line = earlier.join(std::string_view(bytes).substr(start, i - start));
    consume(i + 1);
    // The last part's room is not kept for the next reply.
    if (bytes.empty()) std::string().swap(bytes);
    return true;
  }
  if (i + 1 == bytes.size() && bytes.capacity() / 2 <= bytes.size()) {
    // The line ends the buffer and fills at least half of its storage: it
    // takes the buffer's bytes instead of a copy of them.
    line = std::move(bytes);
    line.resize(i);
    if (start) line.erase(0, start);
    bytes.clear();
    start = scanned = 0;
    return true;
  }
  line = bytes.substr(start, i - start);
  consume(i + 1);
  return true;
}

namespace {

// A limit in bytes, with its size in MiB when it is a whole number of them.
std::string sizeText(std::uint64_t n) {
  std::string s = "the limit of " + std::to_string(n) + " bytes";
  if (n >= (1u << 20) && n % (1u << 20) == 0) s += " (" + std::to_string(n >> 20) + " MiB)";
  return s;
}

}  // namespace

// ------------------------------------------------------------ peer check

namespace {

std::mutex trustedMutex;
std::optional<std::vector<uid_t>> trustedOverride;

bool trustedOwner(uid_t uid) {
  std::lock_guard lock(trustedMutex);
  if (trustedOverride) return std::find(trustedOverride->begin(), trustedOverride->end(), uid) != trustedOverride->end();
  return uid == geteuid() || uid == 0;
}

std::string systemText(int err) {
  char buffer[256];
  // The GNU strerror_r returns the text, which may not be in `buffer`.
  return std::string(strerror_r(err, buffer, sizeof buffer));
}

struct ConnectResult {
  int result = 0;
  int error = 0;
  bool cancelled = false;
};

// A blocking connect(2) that gives up at `until`: a local connect waits only
// while the server's listen backlog is full, and then at most its send
// timeout, after which it fails with EAGAIN. Runs on the blocking pool.
ConnectResult connectBefore(int fd, const sockaddr_un& address, std::chrono::steady_clock::time_point until) {
  int flags = ::fcntl(fd, F_GETFL);
  ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  ConnectResult out{-1, EAGAIN, false};
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    timeval limit{static_cast<time_t>(left.count() / 1000000), static_cast<suseconds_t>(left.count() % 1000000)};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    int r = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    out = ConnectResult{r, r < 0 ? errno : 0, false};
    // Interrupted, or woken with time left: try again for what is left.
    if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    break;
  }
  timeval none{};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &none, sizeof none);
  ::fcntl(fd, F_SETFL, flags);
  return out;
}

}  // namespace

void detail::setTrustedSocketOwnersForTesting(std::optional<std::vector<uid_t>> owners) {
  std::lock_guard lock(trustedMutex);
  trustedOverride = std::move(owners);
}

// ------------------------------------------------------------ the connection

struct SocketConnection::Private {};

SocketConnection::SocketConnection(Private, int fd)
    : socket_(Runtime::shared().executor()),
      deadline_(Runtime::shared().executor()),
      reactor_(asio::use_service<asio::detail::reactor>(asio::query(socket_.get_executor(), asio::execution::context))) {
  socket_.assign(asio::local::stream_protocol(), fd);
}

SocketConnection::~SocketConnection() {
  boost::system::error_code ignored;
  socket_.close(ignored);
}

int SocketConnection::descriptor() const { return const_cast<Socket&>(socket_).native_handle(); }

void SocketConnection::shutDown() {
  if (!closed_.exchange(true, std::memory_order_acq_rel)) ::shutdown(descriptor(), SHUT_RDWR);
}

awaitable<std::shared_ptr<SocketConnection>> SocketConnection::open(SocketIdentity identity, SocketUse use) {
  std::stop_token stop = stopTokenOf(co_await asio::this_coro::executor);
  // One deadline for the connect and the handshake: a server whose backlog
  // is full answers as late as one that never answers its handshake.
  const auto until = std::chrono::steady_clock::now() + timing::scaled(identity.within);

  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) throw TransportError(Outcome::didNotRun, std::string(messages::socketNotMade));

  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (identity.path.size() > maximumSocketPath) {
    ::close(fd);
    throw CredentialError(CredentialError::Reason::invalid, std::string(messages::socketPathTooLong));
  }
  std::memcpy(address.sun_path, identity.path.data(), identity.path.size());

  // A local connect completes at once, here, unless the server's backlog is
  // full (EAGAIN). Then it waits on the blocking pool, at most until the
  // deadline. Whoever resumes first owns the descriptor: a cancelled caller
  // leaves it to the connecting thread to close.
  ConnectResult connected;
  {
    int r = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    connected = ConnectResult{r, r < 0 ? errno : 0, false};
  }
  if (connected.result < 0 && (connected.error == EAGAIN || connected.error == EINTR)) {
    auto start = [fd, address, until](std::shared_ptr<Continuation<ConnectResult>> c) {
      auto attempt = [fd, address, until, c] {
        if (!c->resume(connectBefore(fd, address, until))) ::close(fd);
      };
      asio::post(Runtime::shared().blockingExecutor(), std::move(attempt));
    };
    auto onCancel = [](std::shared_ptr<Continuation<ConnectResult>> c) { c->resume(ConnectResult{0, 0, true}); };
    auto connecting = Continuation<ConnectResult>::suspend(start, onCancel);
    connected = co_await std::move(connecting);
    if (connected.cancelled) throw CancellationError();
  }
  if (connected.result < 0) {
    ::close(fd);
    if (connected.error == EAGAIN)
      throw TransportError(Outcome::didNotRun, identity.path + std::string(messages::handshakeTimedOutSuffix));
    throw TransportError(Outcome::didNotRun, identity.path + ": " + systemText(connected.error));
  }
  if (stop.stop_requested()) {
    ::close(fd);
    throw CancellationError();
  }

  // The handshake hands the client's key to whatever listens at the path:
  // only a socket of this user (or of root) gets it.
  ucred peer{};
  socklen_t length = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || !trustedOwner(peer.uid)) {
    ::close(fd);
    throw CredentialError(CredentialError::Reason::refused, std::string(messages::socketOfOtherUser));
  }

  auto connection = std::make_shared<SocketConnection>(Private{}, fd);
  co_await connection->handshake(identity, use, until);
  co_return connection;
}

awaitable<void> SocketConnection::handshake(const SocketIdentity& identity, SocketUse use,
                                            std::chrono::steady_clock::time_point until) {
  std::stop_token stop = stopTokenOf(co_await asio::this_coro::executor);
  std::weak_ptr<SocketConnection> weak = weak_from_this();
  deadline_.expires_at(until);
  auto expired = [weak](boost::system::error_code ec) {
    if (ec) return;
    if (auto self = weak.lock()) {
      self->gaveUp_.store(true, std::memory_order_release);
      self->shutDown();
    }
  };
  deadline_.async_wait(expired);

  std::exception_ptr failure;
  try {
    std::string line;
    {
      wire::Writer w(line);
      std::size_t level = w.beginObject();
      bool wroteUse = false;
      for (const auto& [name, value] : identity.fields) {
        if (name == "use") continue;
        if (!wroteUse && name > "use") {
          w.key("use");
          w.string(use == SocketUse::request ? "request" : "session");
          wroteUse = true;
        }
        w.key(name);
        w.string(value);
      }
      if (!wroteUse) {
        w.key("use");
        w.string(use == SocketUse::request ? "request" : "session");
      }
      w.endObject(level);
      line += '\n';
    }
    std::string answer;
    {
      auto self = shared_from_this();
      std::stop_callback<std::function<void()>> watch(stop, std::function<void()>([self] { self->shutDown(); }));
      co_await write(line);
      answer = co_await readLine(handshakeLineLimit);
    }
    Handshake reply = fromJSON<Handshake>(answer);
    if (reply.outcome.view() != "accepted")
      throw CredentialError(CredentialError::Reason::refused,
                            reply.reason ? std::move(*reply.reason).str() : std::string(messages::clientRefused));
    deadline_.cancel();
    co_return;
  } catch (...) {
    failure = std::current_exception();
  }

  deadline_.cancel();
  shutDown();
  try {
    std::rethrow_exception(failure);
  } catch (const CredentialError&) {
    throw;
  } catch (...) {
  }
  if (stop.stop_requested()) throw CancellationError();
  // shutDown's exchange above saw the deadline's, if the deadline ran, so
  // its flag is visible here.
  if (gaveUp_.load(std::memory_order_acquire))
    throw TransportError(Outcome::didNotRun, identity.path + std::string(messages::handshakeTimedOutSuffix));
  throw TransportError(Outcome::didNotRun, std::string(messages::handshakeUnreadable), failure);
}

// ------------------------------------------------------------ a call's deadline

void SocketConnection::startCallDeadline(std::chrono::steady_clock::time_point due) {
  callDue_.store(due.time_since_epoch().count());
  // An armed timer rings at an earlier call's deadline at the latest, and
  // its handler then sets it for this one.
  if (!callTimerArmed_.exchange(true)) armCallDeadline(due);
}

void SocketConnection::stopCallDeadline() { callDue_.store(noCall); }

void SocketConnection::armCallDeadline(std::chrono::steady_clock::time_point due) {
  std::weak_ptr<SocketConnection> weak = weak_from_this();
  auto rang = [weak](boost::system::error_code ec) {
    if (ec) return;
    if (auto self = weak.lock()) self->callDeadlineRang();
  };
  deadline_.expires_at(due);
  deadline_.async_wait(rang);
}

void SocketConnection::callDeadlineRang() {
  using clock = std::chrono::steady_clock;
  for (;;) {
    const std::int64_t due = callDue_.load();
    if (due == noCall) {
      callTimerArmed_.store(false);
      // A call that started just now saw the timer armed and left it to
      // this handler: it is armed again for that call.
      if (callDue_.load() == noCall || callTimerArmed_.exchange(true)) return;
      continue;
    }
    const clock::time_point at{clock::duration(due)};
    if (clock::now() >= at) {
      timedOut_.store(true, std::memory_order_release);
      shutDown();
      callTimerArmed_.store(false);
      return;
    }
    armCallDeadline(at);
    return;
  }
}

// ------------------------------------------------------------ a kept connection's reply

// Asio's reactor is reached here below its public face: the look at a kept
// connection before a call must be the call's first read, so that the
// reactor queues that read without a system call of its own, and only the
// reactor's own operation tells at once what it found.
#if BOOST_VERSION / 100 != 1081
#error "SocketConnection's reply read is written against Boost 1.81's Asio reactor: check it against this Boost's"
#endif

// The reply read as a reactor operation. The reactor performs it under the
// descriptor's lock while the socket is registered, which ends before the
// connection's members do; it completes on the runtime's thread.
class SocketConnection::ReplyRead final : public asio::detail::reactor_op {
 public:
  ReplyRead(SocketConnection* connection, std::weak_ptr<SocketConnection> owner)
      : reactor_op(boost::system::error_code(), &ReplyRead::perform, &ReplyRead::complete),
        connection_(connection),
        owner_(std::move(owner)) {}

  // The operation of an earlier call, made anew for the next one in the
  // same memory, with the same owner.
  static ReplyRead* renewed(ReplyRead* old) {
    SocketConnection* connection = old->connection_;
    std::weak_ptr<SocketConnection> owner = std::move(old->owner_);
    old->~ReplyRead();
    return new (old) ReplyRead(connection, std::move(owner));
  }

 private:
  static status perform(reactor_op* base) {
    auto* self = static_cast<ReplyRead*>(base);
    return self->connection_->performReplyRead(self->ec_) ? done : not_done;
  }
  // Without an owner the runtime is ending and destroys the operation.
  static void complete(void* owner, asio::detail::operation* base, const boost::system::error_code&, std::size_t) {
    std::unique_ptr<ReplyRead> self(static_cast<ReplyRead*>(base));
    auto connection = self->owner_.lock();
    const boost::system::error_code ec = self->ec_;
    if (!connection) return;
    if (owner)
      // The connection keeps the operation for its next call.
      connection->replyReadEnded(ec, SpareRead(self.release()));
    else
      connection->replyReadDropped();
  }

  SocketConnection* connection_;
  std::weak_ptr<SocketConnection> owner_;
};

void SocketConnection::DropRead::operator()(ReplyRead* read) const { delete read; }

bool SocketConnection::startCall() {
  if (isClosed() || buffer_.pending() != 0) return false;
  SpareRead spare;
  {
    std::lock_guard lock(replyMutex_);
    if (replyArmed_ || replyEnded_) return false;
    replyArmed_ = true;
    spare = std::move(spareRead_);
  }
  replyLooked_ = replyFound_ = false;
  ReplyRead* op = spare ? ReplyRead::renewed(spare.release()) : new ReplyRead(this, weak_from_this());
  // Tried at once, here: it either finds the socket empty and waits in the
  // reactor, or ends with what it found (its completion follows later).
  reactor_.start_op(asio::detail::reactor::read_op, descriptor(), socket_.reactorData(), op, false, true);
  if (replyLooked_) return !replyFound_;
  // Queued without a look (the reactor already knew the socket readable
  // since its last read, or is ending): the socket is asked itself.
  char byte;
  for (;;) {
    const ssize_t n = ::recv(descriptor(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
}

bool SocketConnection::performReplyRead(boost::system::error_code& ec) {
  replyLooked_ = true;
  auto area = fillArea(1);
  for (;;) {
    const ssize_t n = ::recv(descriptor(), area.data(), area.size(), MSG_DONTWAIT);
    if (n > 0) {
      buffer_.append(buffer_.scratch.data(), static_cast<std::size_t>(n));
    } else if (n == 0) {
      ec = asio::error::eof;
    } else if (errno == EINTR) {
      continue;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      return false;
    } else {
      ec = boost::system::error_code(errno, boost::system::system_category());
    }
    replyFound_ = true;
    return true;
  }
}

bool SocketConnection::replyReadPending() {
  std::lock_guard lock(replyMutex_);
  return replyArmed_ || replyEnded_;
}

void SocketConnection::awaitReplyRead(ReplyReader reader) {
  boost::system::error_code ec;
  {
    std::lock_guard lock(replyMutex_);
    if (!replyEnded_) {
      // Swapped, not assigned: Asio 1.81's move assignment of the type
      // copies itself without end.
      replyReader_.swap(reader);
      return;
    }
    ec = replyError_;
    replyEnded_ = false;
  }
  // Not resumed inside its own initiation.
  auto resume = [reader = std::move(reader), ec]() mutable { std::move(reader)(ec); };
  asio::post(socket_.get_executor(), std::move(resume));
}

void SocketConnection::replyReadEnded(boost::system::error_code ec, SpareRead read) {
  ReplyReader reader;
  {
    std::lock_guard lock(replyMutex_);
    replyArmed_ = false;
    spareRead_ = std::move(read);
    if (!replyReader_) {
      replyEnded_ = true;
      replyError_ = ec;
      return;
    }
    reader.swap(replyReader_);
  }
  // A completion on the socket's context, whose thread is the reader's: it
  // resumes the reader at once, as a dispatch would.
  std::move(reader)(ec);
}

void SocketConnection::replyReadDropped() {
  ReplyReader reader;
  std::lock_guard lock(replyMutex_);
  replyArmed_ = false;
  reader.swap(replyReader_);
}

// ------------------------------------------------------------ writing

std::size_t SocketConnection::writeAtOnce(const std::array<std::string_view, 3>& parts, bool& failed) {
  failed = false;
  if (isClosed()) {
    failed = true;
    return 0;
  }
  const std::size_t total = parts[0].size() + parts[1].size() + parts[2].size();
  // A small request goes out as one buffer: the kernel takes a send of one
  // buffer for less than a sendmsg of the parts (it copies no vectors in).
  const bool joins = total <= smallWrite;
  char joined[smallWrite];
  iovec vectors[3];
  msghdr message{};
  if (joins) {
    std::size_t at = 0;
    for (const auto& part : parts) {
      if (part.empty()) continue;
      std::memcpy(joined + at, part.data(), part.size());
      at += part.size();
    }
  } else {
    for (std::size_t i = 0; i < parts.size(); ++i) {
      vectors[i].iov_base = const_cast<char*>(parts[i].data());
      vectors[i].iov_len = parts[i].size();
    }
    message.msg_iov = vectors;
    message.msg_iovlen = parts.size();
  }
  for (;;) {
    ssize_t n = joins ? ::send(descriptor(), joined, total, MSG_DONTWAIT | MSG_NOSIGNAL)
                      : ::sendmsg(descriptor(), &message, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n >= 0) return static_cast<std::size_t>(n) < total ? static_cast<std::size_t>(n) : total;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) failed = true;
    return 0;
  }
}

std::size_t SocketConnection::writeNow(std::string_view first, std::string_view second, std::string_view third) {
  bool failed = false;
  std::size_t sent = writeAtOnce({first, second, third}, failed);
  if (failed) {
    if (closed_.load(std::memory_order_acquire) && timedOut_.load(std::memory_order_acquire))
      throw SocketFailure(SocketFailure::timedOut);
    throw SocketFailure(SocketFailure::closedBeforeReply);
  }
  return sent;
}

awaitable<void> SocketConnection::write(std::string_view first, std::string_view second, std::string_view third) {
  // The socket usually takes a request at once: written here, it needs no
  // completion posted through the scheduler (nor the poll that follows one).
  std::size_t sent = writeNow(first, second, third);
  if (sent < first.size() + second.size() + third.size()) co_await writeRest(first, second, third, sent);
}

awaitable<void> SocketConnection::writeRest(std::string_view first, std::string_view second, std::string_view third,
                                            std::size_t& sent) {
  std::array<asio::const_buffer, 3> parts{asio::buffer(first), asio::buffer(second), asio::buffer(third)};
  std::size_t total = first.size() + second.size() + third.size();
  while (sent < total) {
    // What is left of the parts after `sent` bytes.
    std::array<asio::const_buffer, 3> rest;
    std::size_t skip = sent, n = 0;
    for (const auto& p : parts) {
      if (skip >= p.size()) {
        skip -= p.size();
        continue;
      }
      rest[n++] = p + skip;
      skip = 0;
    }
    // Writing to a peer that has gone fails with EPIPE instead of a signal.
    auto sending = socket_.async_send(rest, MSG_NOSIGNAL, asio::as_tuple(asio::use_awaitable));
    auto [ec, count] = co_await std::move(sending);
    if (ec || count == 0) {
      // A call's deadline can pass while a large request waits for room.
      if (closed_.load(std::memory_order_acquire) && timedOut_.load(std::memory_order_acquire))
        throw SocketFailure(SocketFailure::timedOut);
      throw SocketFailure(SocketFailure::closedBeforeReply);
    }
    sent += count;
  }
}

// ------------------------------------------------------------ reading

asio::mutable_buffer SocketConnection::fillArea(std::size_t atLeast) {
  std::size_t chunk = std::clamp(atLeast, minimumReadChunk, maximumReadChunk);
  if (buffer_.scratch.size() < chunk) buffer_.scratch.assign(chunk, 0);
  return asio::buffer(buffer_.scratch.data(), chunk);
}

void SocketConnection::filled(boost::system::error_code ec, std::size_t count) {
  if (!ec && count > 0) {
    buffer_.append(buffer_.scratch.data(), count);
    return;
  }
  // The call deadline's shutdown exchanged `closed` after setting its flag.
  if (closed_.load(std::memory_order_acquire) && timedOut_.load(std::memory_order_acquire))
    throw SocketFailure(SocketFailure::timedOut);
  if (buffer_.pending() != 0) throw SocketFailure(SocketFailure::closed);
  // A local peer that closes with bytes it was sent still unread resets the
  // connection; one that read them all ends the stream. Only the first
  // proves that what was written never reached the server.
  if (ec == asio::error::connection_reset) throw SocketFailure(SocketFailure::unread);
  throw SocketFailure(SocketFailure::closedBeforeReply);
}

bool SocketConnection::takeLine(std::size_t limit, std::string& line) {
  if (buffer_.takeLine(line)) return true;
  if (buffer_.pending() > limit)
    throw SocketFailure(SocketFailure::tooLarge, "a line passed " + sizeText(limit) + " without its line feed");
  return false;
}

// The reads below await the socket themselves rather than through a nested
// coroutine: each frame between a call and its socket costs a resumption.
awaitable<std::string> SocketConnection::readLine(std::size_t limit) {
  std::string line;
  while (!takeLine(limit, line)) {
    auto reading = socket_.async_read_some(fillArea(1), asio::as_tuple(asio::use_awaitable));
    auto [ec, count] = co_await std::move(reading);
    filled(ec, count);
  }
  co_return line;
}

void SocketConnection::checkReplyRead(boost::system::error_code ec) {
  if (ec) filled(ec, 0);
}

std::optional<ReplyMessage> SocketConnection::takeReply(std::string_view method, std::size_t& toRead) {
  toRead = 0;
  std::string header;
  try {
    if (!takeLine(replyHeaderLimit, header)) return std::nullopt;
  } catch (const SocketFailure&) {
    throw SocketFailure(SocketFailure::tooLarge,
                        "the reply's header passed " + sizeText(replyHeaderLimit) + " without its line feed");
  }
  bool tooLarge = false;
  std::optional<std::uint64_t> length;
  // An unreadable header keeps the framing's own error; only a declared
  // length past the limit is a message too large. The header is parsed
  // here once, and the reply keeps the parse for decoding.
  bool otherMethod = false;
  std::optional<ReplyMessage> reply = ReplyMessage::read(std::move(header), length, tooLarge, method, otherMethod);
  if (otherMethod)
    throw SocketFailure(SocketFailure::outOfStep, "the reply names another method than " + std::string(method));
  if (tooLarge)
    throw SocketFailure(SocketFailure::tooLarge, "the reply's header declares a payload of " +
                                                     std::to_string(static_cast<std::int64_t>(*length)) +
                                                     " bytes, more than " + sizeText(maxReplyPayload));
  if (!length) return reply;
  const std::size_t n = static_cast<std::size_t>(*length);
  if (buffer_.pending() < n)
    toRead = n;
  else
    takePayload(*reply, n);
  return reply;
}

void SocketConnection::takePayload(ReplyMessage& reply, std::size_t n) {
  auto& b = buffer_;
  if (b.start == 0 && b.bytes.size() == n) {
    reply.payload = std::move(b.bytes);
    b.bytes.clear();
    b.start = b.scanned = 0;
  } else {
    reply.payload = b.bytes.substr(b.start, n);
    b.consume(b.start + n);
  }
}

awaitable<void> SocketConnection::readPayload(ReplyMessage& reply, std::size_t n) {
  auto& b = buffer_;
  // The rest of a payload of known length is read straight into place: the
  // buffer grows once, to the payload's end, and no byte goes through the
  // scratch area. What is consumed goes first, so that the payload can be
  // handed over whole below.
  if (b.start) {
    b.bytes.erase(0, b.start);
    b.start = b.scanned = 0;
  }
  std::size_t have = b.bytes.size();
  const std::size_t target = n;
  b.bytes.resize(target);
  while (have < target) {
    auto reading =
        socket_.async_read_some(asio::buffer(b.bytes.data() + have, target - have), asio::as_tuple(asio::use_awaitable));
    auto [ec, count] = co_await std::move(reading);
    if (ec || count == 0) {
      b.bytes.resize(have);
      // As in fill: the call deadline's shutdown set its flag first.
      if (closed_.load(std::memory_order_acquire) && timedOut_.load(std::memory_order_acquire))
        throw SocketFailure(SocketFailure::timedOut);
      throw SocketFailure(b.pending() != 0 ? SocketFailure::closed : SocketFailure::closedBeforeReply);
    }
    have += count;
  }
  takePayload(reply, n);
}

awaitable<ReplyMessage> SocketConnection::readReply(std::string_view method) {
  std::optional<ReplyMessage> reply;
  auto reading = readReply(method, reply);
  co_await std::move(reading);
  co_return std::move(*reply);
}

awaitable<void> SocketConnection::readReply(std::string_view method, std::optional<ReplyMessage>& reply) {
  for (;;) {
    std::size_t toRead = 0;
    std::optional<ReplyMessage> taken = takeReply(method, toRead);
    if (taken) {
      if (toRead) {
        auto reading = readPayload(*taken, toRead);
        co_await std::move(reading);
      }
      // Only a whole reply reaches the caller.
      reply = std::move(taken);
      co_return;
    }
    if (replyReadPending()) {
      // The read that startCall began: the reply's first bytes are
      // buffered when it ends, or its failure is known.
      auto waiting = replyReadEnd();
      auto [ec] = co_await std::move(waiting);
      checkReplyRead(ec);
      continue;
    }
    auto reading = socket_.async_read_some(fillArea(1), asio::as_tuple(asio::use_awaitable));
    auto [ec, count] = co_await std::move(reading);
    filled(ec, count);
  }
}

}  // namespace quorvane
