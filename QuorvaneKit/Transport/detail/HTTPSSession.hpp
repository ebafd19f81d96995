#pragma once

// Our stand-in for the platform's URL session: HTTP/1.1 over TLS (or plain
// HTTP to this computer's loopback addresses), connections kept alive and
// reused per host up to a limit, nothing kept on disk, no cookies, no
// stored credentials, redirects never followed. The TLS rules come from a
// SessionDelegate.

#include <memory>
#include <optional>

#include "QuorvaneKit/Async/Async.hpp"
#include "QuorvaneKit/Transport/Answer.hpp"
#include "QuorvaneKit/Transport/Framing.hpp"
#include "QuorvaneKit/Transport/HTTPSRequest.hpp"
#include "QuorvaneKit/Transport/SessionDelegate.hpp"

namespace quorvane {

// Without a limit, a session opens at most this many connections to a host.
inline constexpr int defaultConnectionsPerHost = 6;
// A kept connection idle for this long is closed instead of reused.
inline constexpr std::chrono::seconds idleConnectionLimit{30};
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
  // timeout once it has a connection (see HTTPRequest). Throws
  // LoadingError, or CancellationError when the calling task is cancelled.
  awaitable<Answer> perform(HTTPRequest request);

  // Running requests finish; their connections, and the idle ones now,
  // are closed instead of kept.
  void finishTasksAndInvalidate();

  // Connections opened so far (tests and benchmarks).
  int connectionsOpened() const;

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
}  // namespace detail

}  // namespace quorvane
