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

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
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
    : socket_(Runtime::shared().executor()), deadline_(Runtime::shared().executor()) {
  socket_.assign(asio::local::stream_protocol(), fd);
}

SocketConnection::~SocketConnection() {
  boost::system::error_code ignored;
  socket_.close(ignored);
}

int SocketConnection::descriptor() const { return const_cast<asio::local::stream_protocol::socket&>(socket_).native_handle(); }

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

void SocketConnection::startCallDeadline(std::chrono::steady_clock::duration limit) {
  const auto due = std::chrono::steady_clock::now() + limit;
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

// The watch's handler. Destroyed without running (the runtime's reactor
// ending), it ends the reader waiting on it, as the reactor does with its own
// operations.
class SocketConnection::Watch {
 public:
  Watch(std::weak_ptr<SocketConnection> connection, std::uint64_t round) : connection_(std::move(connection)), round_(round) {}
  Watch(Watch&& other) noexcept
      : connection_(std::move(other.connection_)), round_(other.round_), owns_(std::exchange(other.owns_, false)) {}
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;
  Watch& operator=(Watch&&) = delete;
  ~Watch() {
    if (owns_)
      if (auto c = connection_.lock()) c->watchDropped(round_);
  }
  void operator()(boost::system::error_code ec) {
    owns_ = false;
    if (auto c = connection_.lock()) c->watchRang(round_, ec);
  }

 private:
  std::weak_ptr<SocketConnection> connection_;
  std::uint64_t round_;
  bool owns_ = true;
};

void SocketConnection::park() {
  parked_.store(++parkings_, std::memory_order_release);
  std::uint64_t round;
  {
    std::lock_guard lock(watchMutex_);
    // A wait still pending (no read took it over) keeps watching.
    if (watchArmed_) return;
    watchArmed_ = true;
    watchRangLent_ = false;
    round = ++watchRound_;
  }
  // The reactor registers the wait without reading the socket, and checks
  // the socket's readiness as it does: bytes or an end of stream that came
  // before the wait still fire it.
  socket_.async_wait(asio::socket_base::wait_read, Watch(weak_from_this(), round));
}

void SocketConnection::watchRang(std::uint64_t round, boost::system::error_code ec) {
  WatchReader reader;
  {
    std::lock_guard lock(watchMutex_);
    if (!watchArmed_ || round != watchRound_) return;
    watchArmed_ = false;
    // Still parked: readable between calls means the end of the stream or
    // bytes nobody asked for.
    std::uint64_t state = parked_.load(std::memory_order_acquire);
    while (state != 0 && state != unusable)
      if (parked_.compare_exchange_weak(state, unusable, std::memory_order_acq_rel)) return;
    // Lent since: what the wait saw is the call's.
    if (!watchReader_) {
      watchRangLent_ = true;
      watchError_ = ec;
      return;
    }
    reader.swap(watchReader_);
  }
  // This handler runs on the thread of the socket's context, which is the
  // reader's: it resumes the reader at once, as a dispatch would.
  std::move(reader)(ec);
}

void SocketConnection::watchDropped(std::uint64_t round) {
  WatchReader reader;
  {
    std::lock_guard lock(watchMutex_);
    if (!watchArmed_ || round != watchRound_) return;
    watchArmed_ = false;
    reader.swap(watchReader_);
  }
}

bool SocketConnection::watchPending() {
  std::lock_guard lock(watchMutex_);
  return watchArmed_ || watchRangLent_;
}

void SocketConnection::awaitWatch(WatchReader reader) {
  boost::system::error_code ec;
  {
    std::lock_guard lock(watchMutex_);
    if (watchArmed_ && !watchRangLent_) {
      // Swapped, not assigned: Asio 1.81's move assignment of the type
      // copies itself without end.
      watchReader_.swap(reader);
      return;
    }
    ec = watchError_;
    watchRangLent_ = false;
  }
  // Not resumed inside its own initiation.
  auto resume = [reader = std::move(reader), ec]() mutable { std::move(reader)(ec); };
  asio::post(socket_.get_executor(), std::move(resume));
}

bool SocketConnection::canCarryAnotherCall() {
  const std::uint64_t state = parked_.exchange(0, std::memory_order_acq_rel);
  if (isClosed() || buffer_.pending() != 0) return false;
  if (state == 0 || state == unusable) return false;
  // The watch knows only what the reactor has got to so far: bytes or an end
  // of stream already on the socket are asked of the socket itself.
  char byte;
  for (;;) {
    const ssize_t n = ::recv(descriptor(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
}

// ------------------------------------------------------------ writing

std::size_t SocketConnection::writeAtOnce(const std::array<std::string_view, 3>& parts, bool& failed) {
  failed = false;
  if (isClosed()) {
    failed = true;
    return 0;
  }
  iovec vectors[3];
  std::size_t total = 0;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    vectors[i].iov_base = const_cast<char*>(parts[i].data());
    vectors[i].iov_len = parts[i].size();
    total += parts[i].size();
  }
  msghdr message{};
  message.msg_iov = vectors;
  message.msg_iovlen = parts.size();
  for (;;) {
    ssize_t n = ::sendmsg(descriptor(), &message, MSG_DONTWAIT | MSG_NOSIGNAL);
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

awaitable<ReplyMessage> SocketConnection::readReply(std::string_view method) {
  std::string header;
  for (;;) {
    bool have;
    try {
      have = takeLine(replyHeaderLimit, header);
    } catch (const SocketFailure&) {
      throw SocketFailure(SocketFailure::tooLarge,
                          "the reply's header passed " + sizeText(replyHeaderLimit) + " without its line feed");
    }
    if (have) break;
    if (watchPending()) {
      // The parked connection's wait fires when the reply comes: the bytes
      // are then read here, and only a wakeup without any falls back to the
      // socket's own read.
      auto initiate = [this](auto handler) { awaitWatch(WatchReader(std::move(handler))); };
      const auto token = asio::as_tuple(asio::use_awaitable);
      auto waiting = asio::async_initiate<decltype(token), void(boost::system::error_code)>(initiate, token);
      auto [ec] = co_await std::move(waiting);
      if (ec) filled(ec, 0);
      auto area = fillArea(1);
      ssize_t n = ::recv(descriptor(), area.data(), area.size(), MSG_DONTWAIT);
      if (n > 0) {
        filled({}, static_cast<std::size_t>(n));
        continue;
      }
      if (n == 0) filled({}, 0);
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
        filled(boost::system::error_code(errno, boost::system::system_category()), 0);
    }
    auto reading = socket_.async_read_some(fillArea(1), asio::as_tuple(asio::use_awaitable));
    auto [ec, count] = co_await std::move(reading);
    filled(ec, count);
  }
  bool tooLarge = false;
  std::optional<std::uint64_t> length;
  // An unreadable header keeps the framing's own error; only a declared
  // length past the limit is a message too large. The header is parsed
  // here once, and the reply keeps the parse for decoding.
  bool otherMethod = false;
  ReplyMessage reply = ReplyMessage::read(std::move(header), length, tooLarge, method, otherMethod);
  if (otherMethod)
    throw SocketFailure(SocketFailure::outOfStep, "the reply names another method than " + std::string(method));
  if (tooLarge)
    throw SocketFailure(SocketFailure::tooLarge, "the reply's header declares a payload of " +
                                                     std::to_string(static_cast<std::int64_t>(*length)) +
                                                     " bytes, more than " + sizeText(maxReplyPayload));
  if (!length) co_return reply;
  const std::size_t n = static_cast<std::size_t>(*length);
  auto& b = buffer_;
  if (b.pending() < n) {
    // The rest of a payload of known length is read straight into place:
    // the buffer grows once, to the payload's end, and no byte goes through
    // the scratch area. What is consumed goes first, so that the payload
    // can be handed over whole below.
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
  }
  if (b.start == 0 && b.bytes.size() == n) {
    reply.payload = std::move(b.bytes);
    b.bytes.clear();
    b.start = b.scanned = 0;
  } else {
    reply.payload = b.bytes.substr(b.start, n);
    b.consume(b.start + n);
  }
  co_return reply;
}

}  // namespace quorvane
