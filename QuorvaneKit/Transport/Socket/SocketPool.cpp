#include "QuorvaneKit/Transport/Socket/detail/SocketPool.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>

#include "QuorvaneKit/Async/detail/Timing.hpp"
#include "QuorvaneKit/Errors/Messages.hpp"
#include "QuorvaneKit/Transport/ReadMethods.hpp"
#include "QuorvaneKit/Transport/Socket/detail/SocketConnection.hpp"

namespace quorvane {

namespace asio = boost::asio;

namespace {

// `neverHad`: the server provably never had the whole request (see send).
TransportError mapped(const SocketFailure& f, bool neverHad) {
  std::string_view message;
  Outcome outcome = Outcome::mayHaveRun;
  switch (f.kase()) {
    case SocketFailure::closedBeforeReply:
    case SocketFailure::closed:
    case SocketFailure::unread:
      message = messages::serverClosedConnection;
      if (neverHad) outcome = Outcome::didNotRun;
      break;
    case SocketFailure::timedOut: message = messages::serverTimedOut; break;
    case SocketFailure::tooLarge: message = messages::messageTooLarge; break;
    case SocketFailure::outOfStep: message = messages::replyOfAnotherCall; break;
  }
  return TransportError(outcome, std::string(message), std::make_exception_ptr(f));
}

bool isAborted(const boost::system::system_error& e) { return e.code() == asio::error::operation_aborted; }

// Whether running the call twice is harmless: a method that only reads, or a
// keyed call, which the server runs once whatever the number of sends.
bool safeToRepeat(const RequestMessage& message) { return message.key.has_value() || onlyReads(message.type); }

// Whether the server provably never had the whole request, after `f` with
// `sent` bytes of it written. Nothing written: nothing can have reached it.
// A request of one header line and no payload that meets a reset before any
// byte of the reply: a local peer resets a connection only when it closes
// with bytes it was sent still unread, here part of that line, so it never
// had a complete request. A request with a payload proves nothing so: a
// server may act on its header and close with the payload unread.
bool neverHadWhole(const RequestMessage& message, const SocketFailure& f, std::size_t sent) {
  if (f.kase() != SocketFailure::closedBeforeReply && f.kase() != SocketFailure::unread) return false;
  if (sent == 0) return true;
  const bool oneLine = !message.payload || message.payload->empty();
  return oneLine && f.kase() == SocketFailure::unread;
}

std::string_view payloadOf(const RequestMessage& message) {
  return message.payload ? std::string_view(*message.payload) : std::string_view();
}

// Whether the connection was lost before any byte of the reply came.
bool lostBeforeReply(const SocketFailure& f) {
  return f.kase() == SocketFailure::closedBeforeReply || f.kase() == SocketFailure::unread;
}

}  // namespace

SocketPool::SocketPool(SocketIdentity identity, int size, std::chrono::nanoseconds timeout)
    : identity_(std::move(identity)),
      size_(std::max(size, 1)),
      timeout_(timeout),
      callLimit_(timing::callLimit(timeout)) {}

// Idle connections end with the pool: nothing else would close them.
SocketPool::~SocketPool() {
  for (auto& idle : state_.idle) idle.connection->shutDown();
}

SocketPool::Counts SocketPool::counts() const {
  std::lock_guard lock(mutex_);
  return Counts{state_.idle.size(), state_.open, state_.waiting.size(), state_.reaping, state_.closed};
}

std::optional<std::optional<SocketPool::Lease>> SocketPool::decideLocked(const std::stop_token& stop) {
  if (state_.closed || stop.stop_requested()) return std::optional<Lease>();
  if (!state_.idle.empty()) {
    // The connection returned most recently, however long it has been idle.
    auto connection = std::move(state_.idle.back().connection);
    state_.idle.pop_back();
    return std::optional<Lease>(Lease{std::move(connection)});
  }
  if (state_.open < size_) {
    ++state_.open;
    return std::optional<Lease>(Lease{});
  }
  return std::nullopt;
}

bool SocketPool::leaseNow(const std::stop_token& stop, std::optional<Lease>& lease) {
  std::optional<std::optional<Lease>> now;
  {
    std::lock_guard lock(mutex_);
    now = decideLocked(stop);
  }
  if (!now) return false;
  lease = std::move(*now);
  return true;
}

awaitable<std::optional<SocketPool::Lease>> SocketPool::acquire(std::stop_token stop) {
  auto self = shared_from_this();
  std::uint64_t id;
  {
    std::lock_guard lock(mutex_);
    id = state_.nextID++;
  }
  auto start = [self, id, stop](std::shared_ptr<Waiter> waiter) {
    std::optional<std::optional<Lease>> decided;
    {
      std::lock_guard lock(self->mutex_);
      decided = self->decideLocked(stop);
      if (!decided) self->state_.waiting.emplace_back(id, waiter);
    }
    if (decided) waiter->resume(std::move(*decided));
  };
  auto onCancel = [self, id](std::shared_ptr<Waiter>) { self->cancelWaiter(id); };
  auto waiting = Waiter::suspend(start, onCancel);
  co_return co_await std::move(waiting);
}

void SocketPool::cancelWaiter(std::uint64_t id) {
  std::shared_ptr<Waiter> found;
  {
    std::lock_guard lock(mutex_);
    for (auto it = state_.waiting.begin(); it != state_.waiting.end(); ++it) {
      if (it->first == id) {
        found = std::move(it->second);
        state_.waiting.erase(it);
        break;
      }
    }
  }
  if (found) found->resume(std::nullopt);
}

awaitable<ReplyMessage> SocketPool::send(RequestMessage&& message) { return sendOn(shared_from_this(), std::move(message)); }

awaitable<ReplyMessage> SocketPool::sendOn(std::shared_ptr<SocketPool> self, RequestMessage message) {
  std::stop_token stop = stopTokenOf(co_await asio::this_coro::executor);
  // One deadline for the call from its first exchange, however many
  // connections it is sent on.
  std::optional<std::chrono::steady_clock::time_point> until;
  // The loss that the call was last sent again after. Each await below is
  // named, and the loss kept as a pointer, to keep the operation's frame
  // small: it is allocated for every call.
  std::exception_ptr lost;
  for (;;) {
    std::optional<Lease> lease;
    // A call that need not wait takes its lease here, without a coroutine.
    if (!self->leaseNow(stop, lease)) try {
      auto acquiring = self->acquire(stop);
      lease = co_await std::move(acquiring);
    } catch (const boost::system::system_error& e) {
      if (isAborted(e) && stop.stop_requested()) throw CancellationError();
      throw;
    }
    if (!lease) {
      if (stop.stop_requested()) throw CancellationError();
      throw TransportError(Outcome::didNotRun, std::string(messages::clientClosed));
    }

    if (lost && until && std::chrono::steady_clock::now() >= *until) {
      // The call's time went on the connections lost before.
      if (lease->kept)
        self->release(std::move(lease->kept));
      else
        self->discard();
      std::rethrow_exception(lost);
    }
    const bool kept = lease->kept != nullptr;
    std::shared_ptr<SocketConnection> connection = std::move(lease->kept);
    if (kept && !connection->startCall()) {
      // Closed by the server while idle, or holding bytes nobody asked
      // for: nothing was sent on it, so any call may take another. Each
      // round removes one.
      connection->shutDown();
      connection.reset();
      self->discard();
      continue;
    }
    if (!kept) {
      try {
        auto opening = SocketConnection::open(self->identity_, SocketUse::request);
        connection = co_await std::move(opening);
      } catch (const boost::system::system_error& e) {
        self->discard();
        if (isAborted(e) && stop.stop_requested()) throw CancellationError();
        throw;
      } catch (...) {
        self->discard();
        throw;
      }
    }
    if (!until && self->callLimit_) until = std::chrono::steady_clock::now() + *self->callLimit_;

    // The exchange. `sent` tells, when it fails, how many bytes of the
    // request went out.
    std::size_t sent = 0;
    std::optional<ReplyMessage> reply;
    std::exception_ptr failure;
    {
      // The frame holds the connection for as long as the callback lives.
      struct ShutDown {
        SocketConnection* connection;
        void operator()() const noexcept { connection->shutDown(); }
      };
      std::stop_callback<ShutDown> watch(stop, ShutDown{connection.get()});
      // One deadline for the whole call, however its reply trickles in.
      if (until) connection->startCallDeadline(*until);
      try {
        // A small request is written at once, without a coroutine.
        sent = connection->writeNow(message.header, "\n", payloadOf(message));
        if (sent < message.header.size() + 1 + payloadOf(message).size()) {
          auto writing = connection->writeRest(message.header, "\n", payloadOf(message), sent);
          co_await std::move(writing);
        }
        // The reply read that startCall began is awaited here, and a reply
        // that came whole in it taken without readReply's coroutine.
        if (connection->replyReadPending()) {
          auto waiting = connection->replyReadEnd();
          auto [ec] = co_await std::move(waiting);
          connection->checkReplyRead(ec);
        }
        std::size_t toRead = 0;
        reply = connection->takeReply(message.type, toRead);
        if (!reply) {
          auto reading = connection->readReply(message.type, reply);
          co_await std::move(reading);
        } else if (toRead) {
          auto reading = connection->readPayload(*reply, toRead);
          co_await std::move(reading);
        }
      } catch (...) {
        failure = std::current_exception();
        // A header whose payload never came whole is no reply.
        reply.reset();
      }
      if (until) connection->stopCallDeadline();
    }
    if (reply) {
      self->release(std::move(connection));
      co_return std::move(*reply);
    }
    connection->shutDown();
    connection.reset();
    self->discard();
    if (stop.stop_requested()) throw CancellationError();
    const auto* f = errorAs<SocketFailure>(failure);
    if (!f) std::rethrow_exception(failure);
    // Its slot is given up already. A request the server never had whole
    // cannot have run, whatever its method. On a kept connection, one lost
    // before any byte of its reply may have, and is sent again only when
    // that is harmless; each round removes one connection. On a new one
    // there is nothing kept to blame: the call fails, as one that never ran
    // when the server never had it whole.
    const bool neverHad = neverHadWhole(message, *f, sent);
    if (!kept || (!neverHad && !(lostBeforeReply(*f) && safeToRepeat(message)))) throw mapped(*f, kept ? false : neverHad);
    lost = std::make_exception_ptr(mapped(*f, neverHad));
  }
}

void SocketPool::release(std::shared_ptr<SocketConnection> connection) {
  std::shared_ptr<Waiter> next;
  bool startReaper = false;
  {
    std::lock_guard lock(mutex_);
    if (state_.closed) {
      --state_.open;
      connection->shutDown();
      return;
    }
    if (connection->isClosed() || connection->hasBufferedInput()) {
      // The call's deadline ran out just as the reply completed, or the
      // peer sent more than the reply (a connection out of step, whose next
      // reply would answer the wrong call): the connection ends, only its
      // slot goes on.
      connection->shutDown();
      if (state_.waiting.empty()) {
        --state_.open;
        return;
      }
      next = std::move(state_.waiting.front().second);
      state_.waiting.pop_front();
      connection.reset();
    } else if (!state_.waiting.empty()) {
      next = std::move(state_.waiting.front().second);
      state_.waiting.pop_front();
    } else {
      state_.idle.push_back(Idle{std::move(connection), std::chrono::steady_clock::now()});
      if (!state_.reaping) {
        state_.reaping = true;
        startReaper = true;
      }
    }
  }
  if (next) next->resume(std::optional<Lease>(Lease{std::move(connection)}));
  if (startReaper) asio::co_spawn(Runtime::shared().executor(), reap(weak_from_this()), asio::detached);
}

void SocketPool::discard() {
  std::shared_ptr<Waiter> next;
  {
    std::lock_guard lock(mutex_);
    if (state_.closed || state_.waiting.empty()) {
      --state_.open;
      return;
    }
    next = std::move(state_.waiting.front().second);
    state_.waiting.pop_front();
  }
  // The freed slot passes to the first waiter.
  next->resume(std::optional<Lease>(Lease{}));
}

void SocketPool::close() {
  std::deque<std::pair<std::uint64_t, std::shared_ptr<Waiter>>> waiting;
  {
    std::lock_guard lock(mutex_);
    state_.closed = true;
    for (auto& idle : state_.idle) idle.connection->shutDown();
    state_.open -= static_cast<int>(state_.idle.size());
    state_.idle.clear();
    waiting.swap(state_.waiting);
  }
  for (auto& [id, waiter] : waiting) waiter->resume(std::nullopt);
}

// Holds the pool only while it expires connections, so that a pool whose
// client is gone ends at once, its idle connections with it.
awaitable<void> SocketPool::reap(std::weak_ptr<SocketPool> weak) {
  asio::steady_timer timer(Runtime::shared().executor());
  for (;;) {
    timer.expires_after(timing::scaled(idleReaperPause));
    // A pause that ends early counts as finished.
    auto pausing = timer.async_wait(asio::as_tuple(asio::use_awaitable));
    co_await std::move(pausing);
    auto pool = weak.lock();
    if (!pool || pool->expireIdle()) co_return;
  }
}

bool SocketPool::expireIdle() {
  std::lock_guard lock(mutex_);
  auto now = std::chrono::steady_clock::now();
  auto limit = timing::scaled(idleSocketConnectionLimit);
  std::vector<Idle> kept;
  kept.reserve(state_.idle.size());
  for (auto& idle : state_.idle) {
    if (now - idle.since >= limit) {
      idle.connection->shutDown();
      --state_.open;
    } else {
      kept.push_back(std::move(idle));
    }
  }
  state_.idle = std::move(kept);
  if (state_.idle.empty()) {
    state_.reaping = false;
    return true;
  }
  return false;
}

}  // namespace quorvane
