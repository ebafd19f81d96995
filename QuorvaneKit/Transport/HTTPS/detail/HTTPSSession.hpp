#pragma once

// Our stand-in for the platform's URL session: HTTP/1.1 over TLS (or plain
// HTTP to this computer's loopback addresses), connections kept alive and
// reused per host up to a limit, TLS sessions resumed (kept in memory by the
// delegate), nothing kept on disk, no cookies, no stored credentials,
// redirects never followed. The TLS rules come from a SessionDelegate.

#include <chrono>
#include <memory>
#include <optional>
#include <string_view>

#include "QuorvaneKit/Async/Async.hpp"
#include "QuorvaneKit/Transport/Answer.hpp"
#include "QuorvaneKit/Transport/Framing.hpp"
#include "QuorvaneKit/Transport/HTTPS/HTTPSRequest.hpp"
#include "QuorvaneKit/Transport/HTTPS/SessionDelegate.hpp"

namespace quorvane {

// Without a limit, a session opens at most this many connections to a host.
inline constexpr int defaultConnectionsPerHost = 6;
// A kept connection idle for this long is closed instead of reused: below
// the keep-alive timeouts servers commonly keep (5 s and more), so that a
// server seldom closes a connection just as a request goes out on it.
inline constexpr std::chrono::seconds idleHTTPSConnectionLimit{4};
// A server found closing a kept connection it let sit idle for T (the check
// before a call sees the close, or the connection is lost before any byte
// of an answer) has its connections retired from then on once idle for
// this share of T, the least T seen, never above the limit above...
inline constexpr double learnedIdleShare = 0.75;
// ...and never below this: a server that closed one idle for less has its
// connections not reused at all (a new connection for each request), since
// one that closes so soon may close any just as a request goes out on it.
inline constexpr std::chrono::milliseconds learnedIdleFloor{250};
// What was learned is forgotten once kept connections are found open after
// sitting idle for this many times the least T (and at least the floor), by
// this many requests with no close found between them: the close was no
// rule of the server's but a restart's or a drain's. Meanwhile connections
// past the limit are kept, unused, until room is needed, to be seen so.
inline constexpr int survivalFactor = 2;
inline constexpr int survivalsToForget = 2;
// A server that announces its keep-alive timeout (Keep-Alive: timeout=N)
// has its connections retired this much before it, or at half of it when
// the timeout is shorter than twice this.
inline constexpr std::chrono::seconds keepAliveMargin{1};
// Closing a kept TLS connection sends close_notify; this long at most, so
// that a server that reads nothing more holds up nothing.
inline constexpr std::chrono::milliseconds closeNotifyLimit{500};
// Answers (headers and body together) may be at most this large: the
// largest reply message, its header line and payload, fits: the socket's
// header limit and its line feed, so that both roads refuse the same reply.
inline constexpr std::uint64_t maxAnswerSize = maxReplyHeader + 1;

class HTTPSSession {
 public:
  HTTPSSession(std::shared_ptr<SessionDelegate> delegate, std::optional<int> connectionsPerHost);
  ~HTTPSSession();
  HTTPSSession(const HTTPSSession&) = delete;
  HTTPSSession& operator=(const HTTPSSession&) = delete;

  const std::shared_ptr<SessionDelegate>& delegate() const { return delegate_; }

  // One request and its answer, whatever the status, within the request's
  // timeout once it has a connection (see HTTPRequest). Interim answers
  // (1xx) are skipped. A request on a kept connection whose write failed
  // before any of it went out, or a repeatable one (HTTPRequest) lost before
  // any byte of an answer, is sent once more, on a new connection, within
  // the same timeout; any other loss is the caller's, since a reset or an
  // end of stream after the request went out cannot tell a server that
  // never read it from one that ran it. Throws LoadingError, or
  // CancellationError when the calling task is cancelled.
  awaitable<Answer> perform(HTTPRequest request);

  // Running requests finish; their connections, and the idle ones now,
  // are closed instead of kept.
  void finishTasksAndInvalidate();

  // Connections opened so far (tests and benchmarks).
  int connectionsOpened() const;
  // The idle limit learned for a place ("https://host:port"), if any; zero
  // when its connections are not reused (tests).
  std::optional<std::chrono::steady_clock::duration> learnedIdleLimit(std::string_view place) const;

  struct State;

 private:
  std::shared_ptr<SessionDelegate> delegate_;
  std::shared_ptr<State> state_;
};

namespace detail {
// The host of a URL as a connection needs it (brackets removed, percent
// escapes decoded), its port (the scheme's when none), its scheme, and the
// request target; none when the URL is not an absolute http or https URL.
struct URLParts {
  std::string scheme;
  std::string host;
  std::uint16_t port = 0;
  std::string target;
  std::string hostHeader;
};
std::optional<URLParts> requestParts(std::string_view url);

// The timeout a Keep-Alive header's value gives ("timeout=5, max=100"), in
// seconds, a fraction allowed; none when it names none or an unreadable one.
std::optional<std::chrono::nanoseconds> keepAliveTimeout(std::string_view value);
}  // namespace detail

}  // namespace quorvane
