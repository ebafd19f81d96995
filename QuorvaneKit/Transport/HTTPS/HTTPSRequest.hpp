#pragma once

// One HTTP request as a sender builds it, and the loading errors of the
// HTTP layer, each sorted by whether the request can have reached the
// server's application.

#include <chrono>
#include <exception>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "QuorvaneKit/Errors/Errors.hpp"

namespace quorvane {

struct HTTPRequest {
  std::string method = "GET";
  std::string url;  // absolute
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // The longest the request may take once a connection is free for it:
  // opening a new connection (the TLS handshake included), writing the
  // request and reading the whole answer, however slowly its bytes come.
  // At least a millisecond; none when it is too long for the clock to count
  // to (nanoseconds::max()). Waiting for a connection under the session's
  // limit per host is not counted.
  std::chrono::nanoseconds timeout = std::chrono::seconds(60);
  // Sending it twice does no harm (a call that only reads, or a keyed one):
  // lost on a reused connection before any byte of an answer, it is sent
  // again, where any other request is sent again only when the server never
  // had a byte of it.
  bool repeatable = false;

  // Sets a header, replacing any of the same name (names match in any case).
  void setHeader(std::string_view name, std::string value);
  const std::string* header(std::string_view name) const;
};

// The method, the URL and the header names; never the header values or the
// body, which carry secrets.
std::ostream& operator<<(std::ostream& os, const HTTPRequest& r);

// Why a request failed below HTTP.
class LoadingError : public Error {
 public:
  enum class Code {
    cannotConnectToHost,
    cannotFindHost,
    dnsLookupFailed,
    notConnectedToInternet,
    secureConnectionFailed,
    serverCertificateUntrusted,
    serverCertificateHasBadDate,
    serverCertificateHasUnknownRoot,
    serverCertificateNotYetValid,
    clientCertificateRejected,
    clientCertificateRequired,
    appTransportSecurityRequiresSecureConnection,
    timedOut,
    networkConnectionLost,
    badServerResponse,
    dataLengthExceedsMaximum,
    badURL,
    cancelled,
    unknown,
  };

  // The message is the code's sentence; `detail` is for diagnostics only
  // (the system's or the TLS library's words) and is never shown.
  explicit LoadingError(Code code, std::string detail = {});

  Code code() const { return code_; }
  const std::string& message() const { return message_; }
  const std::string& detail() const { return detail_; }
  const char* what() const noexcept override { return message_.c_str(); }

  // The sentence shown for a code.
  static std::string_view sentence(Code code);

 private:
  Code code_;
  std::string message_;
  std::string detail_;
};

std::ostream& operator<<(std::ostream& os, LoadingError::Code code);

// The loading errors after which a request certainly did not reach the
// server's application: connecting, finding the host, the network, the TLS
// handshake and the trust of either side's certificate.
inline constexpr LoadingError::Code didNotRunCodes[] = {
    LoadingError::Code::cannotConnectToHost,
    LoadingError::Code::cannotFindHost,
    LoadingError::Code::dnsLookupFailed,
    LoadingError::Code::notConnectedToInternet,
    LoadingError::Code::secureConnectionFailed,
    LoadingError::Code::serverCertificateUntrusted,
    LoadingError::Code::serverCertificateHasBadDate,
    LoadingError::Code::serverCertificateHasUnknownRoot,
    LoadingError::Code::serverCertificateNotYetValid,
    LoadingError::Code::clientCertificateRejected,
    LoadingError::Code::clientCertificateRequired,
    LoadingError::Code::appTransportSecurityRequiresSecureConnection,
};

constexpr bool isDidNotRunCode(LoadingError::Code code) {
  for (auto c : didNotRunCodes)
    if (c == code) return true;
  return false;
}

}  // namespace quorvane
