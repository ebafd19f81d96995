/*
 * Opens one connection to a server, plain or TLS, and turns whatever goes wrong into a
 * `LoadingError`. `openLink` takes a `Link` through lookup, connection and handshake, storing each
 * stage in it so that `abort` or the deadline can break off the stage under way. Both do so by
 * cancelling the resolver and closing the socket, after setting a flag on the link. `classify`
 * reads those flags before the error code, because the code alone can't tell a timeout from a
 * cancellation.
 */
#include "QuorvaneKit/Transport/HTTPS/detail/HTTPSConnection.hpp"

#include <arpa/inet.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/error.hpp>

namespace quorvane::detail {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

Link::Link(asio::any_io_executor executor) : strand(asio::make_strand(std::move(executor))) {}

// The flag is set before anything is closed, so that the pending operation, which then ends with
// an error, is classified as cancelled. During a lookup there is no socket yet, and only the
// resolver is cancelled.
void Link::abort() {
  aborted = true;
  boost::system::error_code ignored;
  if (resolver) resolver->cancel();
  if (tls || plain) lowest().socket().close(ignored);
}

// Gives -1 both before a stream exists and after its socket was closed.
int Link::descriptor() {
  if (!tls && !plain) return -1;
  auto& socket = lowest().socket();
  return socket.is_open() ? socket.native_handle() : -1;
}

// Replaces any earlier deadline; the clock's maximum means none. The handler holds a bare `this`,
// so `owner` travels with it and must be what keeps the link alive until the handler has run.
void Link::setDeadline(std::chrono::steady_clock::time_point until, std::shared_ptr<void> owner) {
  clearDeadline();
  if (until == std::chrono::steady_clock::time_point::max()) return;
  auto& timer = deadline_ ? *deadline_ : deadline_.emplace(strand);
  timer.expires_at(until);
  deadlineSet_ = true;
  // A handler that ran late, after its deadline was cleared (and perhaps a
  // new one set), finds the tick moved on and does nothing.
  timer.async_wait([this, tick = deadlineTick_, owner = std::move(owner)](boost::system::error_code ec) {
    if (ec || tick != deadlineTick_ || aborted) return;
    deadlineSet_ = false;
    expired = true;
    boost::system::error_code ignored;
    if (resolver) resolver->cancel();
    if (tls || plain) lowest().socket().close(ignored);
  });
}

// Cancelling can't recall a handler that is already queued with success, hence the tick: one armed
// at tick 4 finds 5 after this call and returns. Once a deadline has fired there is nothing left
// to clear.
void Link::clearDeadline() {
  if (!deadlineSet_) return;
  deadlineSet_ = false;
  ++deadlineTick_;
  deadline_->cancel();
}

bool isLiteralLoopback(std::string_view host) {
  if (host == "localhost") return true;
  std::string text(host);
  in_addr v4{};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return false;
}

namespace {

// The grouped codes all mean that the chain doesn't end at a known root. Anything not listed, a
// host name mismatch for instance, counts as untrusted.
LoadingError::Code verifyFailure(long result) {
  switch (result) {
    case X509_V_ERR_CERT_HAS_EXPIRED: return LoadingError::Code::serverCertificateHasBadDate;
    case X509_V_ERR_CERT_NOT_YET_VALID: return LoadingError::Code::serverCertificateNotYetValid;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE: return LoadingError::Code::serverCertificateHasUnknownRoot;
    default: return LoadingError::Code::serverCertificateUntrusted;
  }
}

std::string errorText(const boost::system::error_code& ec) { return ec.message(); }

}  // namespace

LoadingError classify(const boost::system::error_code& ec, Phase phase, Link& link) {
  using Code = LoadingError::Code;
  const std::string detail = errorText(ec);
  // OpenSSL's error queue belongs to the thread; an entry left in it could be taken for the
  // failure of the next TLS operation run there.
  ERR_clear_error();
  // Must come before the cancellation test: a passed deadline closes the socket, and the operation
  // then ends with operation_aborted as well.
  if (ec == beast::error::timeout || link.expired) return LoadingError(Code::timedOut, detail);
  if (ec == asio::error::operation_aborted || link.aborted) return LoadingError(Code::cancelled, detail);

  // Tested before the phase, because under TLS 1.3 a server may refuse the client's certificate
  // only after the client's handshake has ended, so the alert can arrive while writing or reading.
  if (ec.category() == asio::error::get_ssl_category()) {
    switch (ERR_GET_REASON(static_cast<unsigned long>(ec.value()))) {
      case SSL_R_TLSV13_ALERT_CERTIFICATE_REQUIRED: return LoadingError(Code::clientCertificateRequired, detail);
      // This alert gives no cause. Without a client identity it is taken as a demand for one; with
      // one, as a plain handshake failure.
      case SSL_R_SSLV3_ALERT_HANDSHAKE_FAILURE:
        if (!link.hasIdentity) return LoadingError(Code::clientCertificateRequired, detail);
        return LoadingError(Code::secureConnectionFailed, detail);
      case SSL_R_SSLV3_ALERT_BAD_CERTIFICATE:
      case SSL_R_SSLV3_ALERT_UNSUPPORTED_CERTIFICATE:
      case SSL_R_SSLV3_ALERT_CERTIFICATE_REVOKED:
      case SSL_R_SSLV3_ALERT_CERTIFICATE_EXPIRED:
      case SSL_R_SSLV3_ALERT_CERTIFICATE_UNKNOWN:
      case SSL_R_TLSV1_ALERT_UNKNOWN_CA:
      case SSL_R_TLSV1_ALERT_ACCESS_DENIED: return LoadingError(Code::clientCertificateRejected, detail);
      // The error code says only that verification failed; the reason is kept in the TLS
      // connection.
      case SSL_R_CERTIFICATE_VERIFY_FAILED: {
        long result = link.tls ? SSL_get_verify_result(link.tls->native_handle()) : X509_V_OK;
        return LoadingError(verifyFailure(result), detail);
      }
      default: break;
    }
    return LoadingError(phase == Phase::handshake ? Code::secureConnectionFailed : Code::networkConnectionLost, detail);
  }

  switch (phase) {
    case Phase::resolving:
      if (ec == asio::error::host_not_found) return LoadingError(Code::cannotFindHost, detail);
      return LoadingError(Code::dnsLookupFailed, detail);
    case Phase::connecting:
      if (ec == asio::error::network_unreachable || ec == asio::error::network_down)
        return LoadingError(Code::notConnectedToInternet, detail);
      return LoadingError(Code::cannotConnectToHost, detail);
    case Phase::handshake: return LoadingError(Code::secureConnectionFailed, detail);
    case Phase::writing:
    case Phase::reading: break;
  }

  // Categories compare by identity, so one sample code is enough to recognise every error of the
  // HTTP parser.
  static const auto& httpErrors = boost::system::error_code(beast::http::error::bad_version).category();
  if (ec.category() == httpErrors) {
    namespace he = beast::http;
    if (ec == he::error::end_of_stream || ec == he::error::partial_message) return LoadingError(Code::networkConnectionLost, detail);
    if (ec == he::error::body_limit || ec == he::error::header_limit || ec == he::error::buffer_overflow)
      return LoadingError(Code::dataLengthExceedsMaximum, detail);
    return LoadingError(Code::badServerResponse, detail);
  }
  if (ec == asio::error::eof || ec == asio::error::connection_reset || ec == asio::error::broken_pipe ||
      ec == asio::error::connection_aborted || ec == asio::ssl::error::stream_truncated)
    return LoadingError(Code::networkConnectionLost, detail);
  return LoadingError(Code::unknown, detail);
}

// Returns with `link.plain` open for http or `link.tls` open for https, and throws a
// `LoadingError` otherwise. A single deadline spans lookup, connection and handshake.
awaitable<void> openLink(Link& link, std::shared_ptr<void> owner, const SessionDelegate& delegate, const URLParts& parts,
                         std::chrono::steady_clock::time_point until) {
  DeadlineScope deadline(link, until, std::move(owner));
  const bool secure = parts.scheme == "https";
  std::vector<tcp::endpoint> endpoints;
  boost::system::error_code ec;
  auto address = asio::ip::make_address(parts.host, ec);
  if (!ec) {
    endpoints.emplace_back(address, parts.port);
  } else if (parts.host == "localhost") {
    // Never looked up: it is this computer.
    endpoints.emplace_back(asio::ip::address_v4::loopback(), parts.port);
    endpoints.emplace_back(asio::ip::address_v6::loopback(), parts.port);
  } else if (!secure) {
    throw LoadingError(LoadingError::Code::appTransportSecurityRequiresSecureConnection);
  } else {
    // The deadline cancels the resolver, which has none of its own.
    auto& resolver = link.resolver.emplace(link.strand);
    auto resolving = resolver.async_resolve(parts.host, std::to_string(parts.port), asio::as_tuple(asio::use_awaitable));
    auto [rec, results] = co_await std::move(resolving);
    // Checked ahead of the result, since a lookup may finish well just as the deadline passes.
    if (link.expired && !link.aborted) throw LoadingError(LoadingError::Code::timedOut);
    if (rec) throw classify(rec, Phase::resolving, link);
    for (const auto& r : results) endpoints.push_back(r.endpoint());
    if (endpoints.empty()) throw LoadingError(LoadingError::Code::cannotFindHost);
  }
  // An abort during the lookup found no socket to close, so without this test a new one would be
  // opened after it.
  if (link.aborted) throw LoadingError(LoadingError::Code::cancelled);

  auto& plain = link.plain.emplace(link.strand);
  auto connecting = plain.async_connect(endpoints, asio::as_tuple(asio::use_awaitable));
  auto [cec, endpoint] = co_await std::move(connecting);
  if (cec) throw classify(cec, Phase::connecting, link);
  // A failure here is ignored; the option affects only how soon small writes leave.
  plain.socket().set_option(tcp::no_delay(true), ec);
  if (!secure) co_return;

  SSL* ssl = delegate.newConnection(parts.host, parts.port);
  // Set before the handshake, because `classify` needs it to interpret a handshake failure alert.
  link.hasIdentity = delegate.identity().has_value();
  auto& tls = link.tls.emplace(std::move(plain), ssl);
  // The socket now lives in the TLS stream; the local reference `plain` dangles from here on.
  link.plain.reset();
  auto shaking = tls.async_handshake(asio::ssl::stream_base::client, asio::as_tuple(asio::use_awaitable));
  auto [hec] = co_await std::move(shaking);
  // The delegate hears of failed handshakes too, and may refuse one that ended without error.
  if (!delegate.handshakeEnded(ssl, static_cast<bool>(hec))) {
    if (hec) throw classify(hec, Phase::handshake, link);
    throw LoadingError(LoadingError::Code::serverCertificateUntrusted, "a resumed session's server key is no longer pinned");
  }
}

}  // namespace quorvane::detail
