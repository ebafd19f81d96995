#pragma once

// The client's end of a live session: one long-lived connection carrying
// JSON frames both ways. The server pushes invalidations and resets, calls
// into the client and may evict it; the client offers its services,
// subscribes to invalidations and reports usage and session progress.
//
// A session is opened over the local socket (a local or desktop
// credential), over a WebSocket (a network credential) or over any frame
// carrier, and exists only once the server's hello has been read. It stays
// alive through its own receive loop: releasing every other reference does
// not end it. It ends when its connection ends (the server closes it,
// `close()`, the WebSocket heartbeat, a transport failure); then every
// waiting request fails and `end()` returns the error that ended it.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "QuorvaneKit/Admin/BorrowedSessions.hpp"
#include "QuorvaneKit/Admin/ClientServices.hpp"
#include "QuorvaneKit/Async/Async.hpp"
#include "QuorvaneKit/Core/Invalidations.hpp"
#include "QuorvaneKit/Core/Vocabulary.hpp"
#include "QuorvaneKit/Credentials/ClientCredential.hpp"
#include "QuorvaneKit/Errors/Errors.hpp"
#include "QuorvaneKit/Sessions/ServiceUsage.hpp"
#include "QuorvaneKit/Sessions/SessionMessages.hpp"
#include "QuorvaneKit/Sessions/SessionReports.hpp"
#include "QuorvaneKit/Transport/FrameTransport.hpp"
#include "QuorvaneKit/Wire/JSONValue.hpp"

namespace quorvane {

class WebSocketTransport;

namespace live {
struct Called;
struct ServiceCalled;
}  // namespace live

// The time limits of a live session. Each runs on the steady clock through
// timing::scaled, so tests can shrink them.
namespace live {
// From the start of opening over a frame carrier to the first frame.
inline constexpr std::chrono::seconds helloTimeLimit{30};
// From the start of the WebSocket to its first message: the whole opening
// of a session over the network, each of whose steps webSocketOpenTimeout
// (WebSocketTransport.hpp) bounds as well. Shorter than that, this is the
// limit a session's opening meets; the per-step one bounds a WebSocket that
// is opened on its own.
inline constexpr std::chrono::seconds connectTimeLimit{30};
// The WebSocket heartbeat: the pause before each ping, and how long its
// pong may take before the connection is given up.
inline constexpr std::chrono::seconds heartbeatPause{20};
inline constexpr std::chrono::seconds pongTimeLimit{15};

// How many of the server's calls ("call" and "clientServiceCall" frames)
// one session runs at a time. A further call waits, and with it every frame
// behind it, unread, until one of them has answered: a server cannot start
// calls without end, nor hold more than this many frames' worth of them.
inline constexpr std::size_t maxServedCalls = 16;
}  // namespace live

// The server ended the session (an "evicted" frame, or a refused WebSocket
// upgrade). Equal and hashed by its reason's word.
class Evicted : public Error {
 public:
  explicit Evicted(EvictionReason reason);

  const EvictionReason& reason() const { return reason_; }
  // "Another session took this one’s place." (replaced), "The server no
  // longer knows this client." (revoked), else "The server ended the session."
  const std::string& message() const { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }
  void print(std::ostream& os) const override;

  bool operator==(const Evicted& o) const { return reason_ == o.reason_; }

 private:
  EvictionReason reason_;
  std::string message_;
};

std::ostream& operator<<(std::ostream& os, const Evicted& e);

class ClientSession : public std::enable_shared_from_this<ClientSession> {
 public:
  // The server's first frame.
  struct Hello {
    std::int64_t protocol{};  // stored as sent, never compared
    qstring server;
    qstring clientName;
    // None when the key is missing or its value isn't a readable Vocabulary.
    std::optional<Vocabulary> vocabulary;
    // The same member kept raw; null when missing or null.
    JSONValue vocabularyJSON;
    bool operator==(const Hello&) const = default;
  };

  // The owner's callbacks, callable from any thread. `invalidate` and
  // `reset` run on the receive loop, one frame at a time: no later frame
  // is read until they return, so they must not wait. `call` and
  // `service` run in a task of their own per call, at most
  // live::maxServedCalls at a time; when absent, the session answers the
  // server with an error. While that many run, the next call frame waits
  // unread and so does every frame behind it, replies included. A call
  // that waits for the reply to a request of its own session can then wait
  // until close(), when every slot holds such a call and the server sends
  // another call before those replies: calls should not wait on their own
  // session.
  struct Handler {
    std::function<void(std::vector<Invalidation>)> invalidate = [](std::vector<Invalidation>) {};
    std::function<void()> reset = [] {};
    std::function<awaitable<void>(ClientCall)> call;
    // (service, function, args) -> result.
    std::function<awaitable<JSONValue>(std::string, std::string, JSONValue)> service;
  };

  // Opens a session for the credential: the local socket for a local or
  // desktop credential (the handshake carries "use": "session"), a
  // WebSocket to the access's base URL + "connect" for a network one.
  // Throws what opening the road throws (CredentialError, TransportError),
  // Evicted (revoked) for a refused upgrade with status 403,
  // TransportError didNotRun for a missing, late or unreadable hello, or
  // CancellationError.
  // The credential is taken by value: the coroutine starts only when awaited.
  // No call timeout bounds a session: opening has the road's own deadline, then the time limits above.
  static awaitable<std::shared_ptr<ClientSession>> open(ClientCredential credential, Handler handler);
  // Opens a session over a connected carrier, which the session owns from
  // then on; on failure it has been closed.
  static awaitable<std::shared_ptr<ClientSession>> open(std::shared_ptr<FrameTransport> transport, Handler handler);

  const Hello& hello() const { return hello_; }
  const std::shared_ptr<FrameTransport>& transport() const { return transport_; }
  const Handler& handler() const { return handler_; }

  // Offers the services (a "hello" frame; "services" is written even when
  // empty) and waits for the reply.
  awaitable<void> offer(std::vector<ClientServiceManifest> services);
  // Asks for invalidations ("subscribe") and waits for the reply.
  awaitable<void> subscribe();
  // Sends one offered service's usage ("serviceUsage").
  awaitable<void> usage(ServiceUsage usage, std::string service);
  // Sends a report about a session ("sessionUpdate"). A message report
  // returns the server's stored message (none when the reply's data is
  // null); every other report returns none.
  awaitable<std::optional<SessionMessage>> report(SessionReport report, std::int64_t sessionID,
                                                  std::optional<std::string> subagent);

  // True once the session has ended.
  bool isEnded() const;
  // Closes the transport; the session then ends through its receive loop.
  void close();
  // Waits for the end and returns the error that ended it: Evicted after
  // an "evicted" frame, else TransportError mayHaveRun "The session
  // ended." Never throws; cancelling the waiting task closes the session
  // and still returns the end error.
  awaitable<std::exception_ptr> end();

  ~ClientSession();
  ClientSession(const ClientSession&) = delete;
  ClientSession& operator=(const ClientSession&) = delete;

  struct Private {};
  ClientSession(Private, Hello hello, std::shared_ptr<FrameTransport> transport, Handler handler);

 private:
  // A request's outcome: the reply frame's bytes, or why none came.
  struct Reply {
    std::string bytes;
    std::exception_ptr failure;
    // The receive loop found a result and no refusal in the reply
    // (live::Replied::plainResult).
    bool plainResult = false;
  };
  // One request waiting for its reply (ClientSession.cpp).
  class Request;
  using Watcher = std::shared_ptr<Continuation<bool>>;

  // The requests waiting for their replies, by id: a hash map, since
  // replies come in any order and a caller may keep many thousands waiting
  // (a sorted vector would shift them all on each reply).
  using Waiting = std::unordered_map<std::int64_t, Request*>;

  struct State {
    Waiting waiting;
    // The entry of the last request taken out of `waiting`, kept for the
    // next one: a request in turn after another takes no block for it.
    Waiting::node_type spare;
    std::vector<Watcher> watching;
    std::exception_ptr ended;
    // The server's calls running, the receive loop waiting for one of them
    // to finish, and whether close() was called.
    std::size_t serving = 0;
    Watcher slotWaiter;
    bool closing = false;
  };

  // Takes the request `id` out of `waiting` (only when it is `*only`, if
  // given); none when it is not there.
  Request* takeWaiter(std::int64_t id, const Request* only);
  // The reply's bytes; throws why none came.
  static const std::string& bytesOf(const Reply& reply);
  // Checks a reply whose result is read as Ignored; throws why none came or
  // the reply's refusal.
  static void expectResult(const Reply& reply);
  // The operations of offer, subscribe, usage, report and end, each holding
  // the session.
  static awaitable<void> offering(std::shared_ptr<ClientSession> self, std::vector<ClientServiceManifest> services);
  static awaitable<void> subscribing(std::shared_ptr<ClientSession> self);
  static awaitable<void> sendingUsage(std::shared_ptr<ClientSession> self, ServiceUsage usage, std::string service);
  static awaitable<std::optional<SessionMessage>> reporting(std::shared_ptr<ClientSession> self, SessionReport report,
                                                            std::int64_t sessionID,
                                                            std::optional<std::string> subagent);
  static awaitable<std::exception_ptr> ending(std::shared_ptr<ClientSession> self);
  static awaitable<void> readFrames(std::shared_ptr<ClientSession> self);
  static awaitable<void> answerCall(std::shared_ptr<ClientSession> self, live::Called called);
  static awaitable<void> answerServiceCall(std::shared_ptr<ClientSession> self, live::ServiceCalled called);
  static awaitable<void> keepAlive(std::shared_ptr<WebSocketTransport> ws, std::weak_ptr<ClientSession> session);
  // The eviction reason of an "evicted" frame. A call of the server is left
  // in `call`, for the loop to run once a slot is free.
  std::optional<EvictionReason> handleFrame(std::string bytes, std::optional<awaitable<void>>& call);
  // Takes a slot for one of the server's calls, waiting while all are taken;
  // false when close() was called meanwhile.
  awaitable<bool> admitCall();
  // Runs an admitted call and gives its slot back.
  static awaitable<void> serveCall(std::shared_ptr<ClientSession> self, awaitable<void> call);
  void finish(std::exception_ptr receiveError, std::optional<EvictionReason> eviction);
  // Starts the receive loop, and the heartbeat on a WebSocket.
  void start(std::shared_ptr<WebSocketTransport> heartbeat);

  Hello hello_;
  std::shared_ptr<FrameTransport> transport_;
  Handler handler_;
  mutable std::mutex mutex_;
  State state_;
  // The id of the next request (1, 2, 3…).
  std::atomic<std::int64_t> nextID_{1};
  // Counts each start and end of the receive loop's waits for a slot, and
  // whether it waits now: the heartbeat does not count a pong that could
  // not be read.
  std::atomic<std::uint64_t> slotWaits_{0};
  std::atomic<bool> waitingForSlot_{false};
};

}  // namespace quorvane

template <>
struct std::hash<quorvane::Evicted> {
  std::size_t operator()(const quorvane::Evicted& e) const noexcept { return std::hash<quorvane::EvictionReason>()(e.reason()); }
};
