#pragma once

// One TCP connection of the HTTP layer, with TLS when the scheme asks for
// it: opening it under a SessionDelegate's rules, and the sorting of every
// failure into a LoadingError. Internal to the HTTPS session and the
// WebSocket transport; includes Asio's TLS and Beast.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include <chrono>
#include <optional>

#include "QuorvaneKit/Async/Async.hpp"
#include "QuorvaneKit/Transport/HTTPS/HTTPSRequest.hpp"
#include "QuorvaneKit/Transport/HTTPS/SessionDelegate.hpp"
#include "QuorvaneKit/Transport/HTTPS/detail/HTTPSSession.hpp"

namespace quorvane::detail {

using TLSStream = boost::asio::ssl::stream<boost::beast::tcp_stream>;

// Where a failure happened, which decides what it means.
enum class Phase { resolving, connecting, handshake, writing, reading };

// Every operation on a link runs on its strand.
struct Link {
  explicit Link(boost::asio::any_io_executor executor);

  boost::asio::strand<boost::asio::any_io_executor> strand;
  std::optional<boost::asio::ip::tcp::resolver> resolver;
  std::optional<boost::beast::tcp_stream> plain;
  std::optional<TLSStream> tls;
  bool aborted = false;
  bool hasIdentity = false;

  boost::beast::tcp_stream& lowest() { return tls ? tls->next_layer() : *plain; }
  // Ends whatever runs on the link; on the strand.
  void abort();
  // The connected socket's descriptor, or -1.
  int descriptor();
};

// The host of an http URL must be this computer's own loopback address,
// written as one, or "localhost", which is taken as 127.0.0.1 and ::1
// without asking any resolver: plain text never goes out of the machine.
bool isLiteralLoopback(std::string_view host);

// Resolves, connects and, for https, performs the TLS handshake, all of it
// by `until`. Runs on the link's strand. Throws LoadingError.
awaitable<void> openLink(Link& link, const SessionDelegate& delegate, const URLParts& parts,
                         std::chrono::steady_clock::time_point until);
// The same within `timeout` from now.
inline awaitable<void> openLink(Link& link, const SessionDelegate& delegate, const URLParts& parts,
                                std::chrono::steady_clock::duration timeout) {
  return openLink(link, delegate, parts, std::chrono::steady_clock::now() + timeout);
}

// The LoadingError of a failed operation.
LoadingError classify(const boost::system::error_code& ec, Phase phase, Link& link);

}  // namespace quorvane::detail
