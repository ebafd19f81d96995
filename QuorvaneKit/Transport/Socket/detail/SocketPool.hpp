#pragma once

// Pooled call connections on one local socket: opened on demand up to the
// pool's size, lent to one call at a time, reused last in first out, handed
// to waiting calls first come first served, closed after 30 to 40 seconds
// idle. Socket failures become TransportErrors here.
//
// A kept connection is looked at when a call takes it, before its request is
// written (a read of the socket that does not wait, which then waits for the
// reply): one that the server closed, or that delivered bytes nobody asked
// for, is replaced and never read again. A call
// whose request the server provably never had whole is sent again on another
// connection, whatever its method: its write was refused before any byte
// went out, or it was one header line without a payload and met a reset
// before any byte of the reply. Any other loss after the request was written
// may follow a run: the call is sent again only when that is harmless (a
// method that only reads, or a keyed call, whose key makes the server run it
// once) and the loss came before any byte of the reply, all within the
// call's one deadline; any other call fails as one that may have run. A
// reply that names another method than the call's is another call's: the
// call fails as one that may have run, and the connection ends.

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

#include "QuorvaneKit/Async/Async.hpp"
#include "QuorvaneKit/Transport/Framing.hpp"
#include "QuorvaneKit/Transport/Socket/SocketIdentity.hpp"

namespace quorvane {

class SocketConnection;
class SocketFailure;

// An idle connection is closed once it has been idle this long...
inline constexpr std::chrono::seconds idleSocketConnectionLimit{30};
// ...by a reaper that looks this often.
inline constexpr std::chrono::seconds idleReaperPause{10};

class SocketPool : public std::enable_shared_from_this<SocketPool> {
 public:
  // `timeout` (the client's) bounds each sending of a call, from writing its request to the end of its reply.
  SocketPool(SocketIdentity identity, int size, std::chrono::nanoseconds timeout);
  ~SocketPool();

  // One call on a lent connection. A reused connection that turns out closed
  // before the request reached the server is replaced without the caller
  // noticing; see above for one lost after. The operation holds the pool
  // and its own message, moved from `message` here (taken by reference: a
  // message passed on by value is moved once more on each step).
  awaitable<ReplyMessage> send(RequestMessage&& message);
  // Closes the pool for good: idle connections are shut down, waiting calls
  // fail with "The client was closed.".
  void close();

  const SocketIdentity& identity() const { return identity_; }
  int size() const { return size_; }
  std::chrono::nanoseconds timeout() const { return timeout_; }

  // The bookkeeping, for tests.
  struct Counts {
    std::size_t idle = 0;
    int open = 0;
    std::size_t waiting = 0;
    bool reaping = false;
    bool closed = false;
  };
  Counts counts() const;

 private:
  // A kept connection to reuse, or (null) a reserved slot to open one in.
  struct Lease {
    std::shared_ptr<SocketConnection> kept;
  };
  using Waiter = Continuation<std::optional<Lease>>;

  // Waits for a lease (send takes one that need not wait itself).
  awaitable<std::optional<Lease>> acquire(std::stop_token stop);
  // Under the lock: the lease a caller gets now, if it need not wait.
  std::optional<std::optional<Lease>> decideLocked(const std::stop_token& stop);
  // The same under the lock taken here: whether `lease` was decided.
  bool leaseNow(const std::stop_token& stop, std::optional<Lease>& lease);
  // send's operation. The call's exchange on each connection is written out
  // in it rather than in a coroutine of its own: every frame between a call
  // and its socket costs its creation and two resumptions on the way from
  // one reply to the next request.
  static awaitable<ReplyMessage> sendOn(std::shared_ptr<SocketPool> self, RequestMessage message);
  void release(std::shared_ptr<SocketConnection> connection);
  void discard();
  void cancelWaiter(std::uint64_t id);
  static awaitable<void> reap(std::weak_ptr<SocketPool> pool);
  // Returns whether the idle list is now empty (the reaper then ends).
  bool expireIdle();

  SocketIdentity identity_;
  int size_;
  std::chrono::nanoseconds timeout_;
  std::optional<std::chrono::steady_clock::duration> callLimit_;

  struct Idle {
    std::shared_ptr<SocketConnection> connection;
    std::chrono::steady_clock::time_point since;
  };
  struct State {
    std::vector<Idle> idle;  // oldest first
    int open = 0;
    std::deque<std::pair<std::uint64_t, std::shared_ptr<Waiter>>> waiting;
    std::uint64_t nextID = 0;
    bool reaping = false;
    bool closed = false;
  };
  mutable std::mutex mutex_;
  State state_;
};

}  // namespace quorvane
