#pragma once

// The one place where the library sends an HTTP request that carries a
// credential. It refuses to build a request for a base URL that is not safe
// for a credential, keeps one session for the TLS settings of the accesses
// it is given (the client certificate and the pinned server keys), and
// sorts every failure by whether the request may have reached the server.
// Every request asks for an answer without a content coding, and an answer
// in one anyway is refused here (see send). It never reads the status
// otherwise: every HTTP answer comes back as an Answer.

#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "QuorvaneKit/Async/Async.hpp"
#include "QuorvaneKit/Transport/Answer.hpp"
#include "QuorvaneKit/Transport/HTTPS/Access.hpp"
#include "QuorvaneKit/Transport/HTTPS/HTTPSRequest.hpp"

namespace quorvane {

class HTTPSSession;
class SessionDelegate;

// The transport failure of a request whose server's key was refused.
inline constexpr std::string_view wrongServer = "The server isn’t the one this credential is for.";

class HTTPSSender final {
 public:
  // `connectionsPerHost`: the session's limit of simultaneous connections
  // to one host; none leaves the default.
  explicit HTTPSSender(std::optional<int> connectionsPerHost = std::nullopt);
  // Lets the kept session finish its running requests, then closes it.
  ~HTTPSSender();
  HTTPSSender(const HTTPSSender&) = delete;
  HTTPSSender& operator=(const HTTPSSender&) = delete;

  std::optional<int> connectionsPerHost() const { return connectionsPerHost_; }

  // A GET of `path` below the access's base URL, with the access's headers,
  // "Accept-Encoding: identity" and the timeout; the caller sets the method,
  // the body and its own headers. Throws CredentialError for a base URL that
  // is not safe.
  static HTTPRequest request(const Access& access, std::string_view path, std::chrono::nanoseconds timeout);

  // Sends the request (built from the same access) on the session for the
  // access's TLS settings, within the request's timeout. Throws
  // TransportError (didNotRun when the request certainly did not reach the
  // server; "The request timed out." mayHaveRun), CredentialError (the
  // identity cannot be made) or CancellationError. An answer in a content
  // coding other than identity fails, when its status is 200, as "The
  // answer couldn’t be read." (mayHaveRun) over a DecodingError that names
  // the coding; with any other status it comes back without its body. The
  // operation keeps its own request and access; the sender must outlive it.
  awaitable<Answer> send(HTTPRequest request, Access access);

  // The kept session, if any (tests and benchmarks).
  std::shared_ptr<HTTPSSession> session() const;

  struct Open {
    std::optional<MutualTLS> tls;
    std::shared_ptr<HTTPSSession> session;
    std::shared_ptr<SessionDelegate> delegate;
  };

 private:
  // The session for `tls`, made when the kept one is for other settings.
  Open take(const std::optional<MutualTLS>& tls);

  mutable std::mutex mutex_;
  std::optional<Open> open_;
  std::optional<int> connectionsPerHost_;
};

namespace detail {
// Throws the TransportError for a request or upgrade that failed with
// `failure` on a session of `delegate`: didNotRun with wrongServer when the
// server's key was refused, else sorted by the loading error's code.
[[noreturn]] void throwTransportFailure(std::exception_ptr failure, const SessionDelegate& delegate);
}  // namespace detail

// Whether a credential may go to `url`: https to any host, or http to a
// loopback host. Throws CredentialError invalid "<scheme>://<host> isn’t
// safe to send a credential to.".
void requireSafeForCredential(std::string_view url);

// "localhost", "::1" (brackets aside) or 127 followed by three dotted
// groups of one to three digits.
bool isLoopbackHost(std::string_view host);

// The base URL with `path` appended as path components.
std::string appendingPath(std::string_view baseURL, std::string_view path);

}  // namespace quorvane
