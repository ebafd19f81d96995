#pragma once

// One TCP connection of the HTTP layer, with TLS when the scheme asks for
// it: opening it under a SessionDelegate's rules, and the sorting of every
// failure into a LoadingError. Internal to the HTTPS session and the
// WebSocket transport; includes Asio's TLS and Beast.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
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
  // The deadline passed while it was set: what ran on the link was ended
  // as timed out.
  bool expired = false;
  bool hasIdentity = false;

  boost::beast::tcp_stream& lowest() { return tls ? tls->next_layer() : *plain; }
  // Ends whatever runs on the link; on the strand.
  void abort();
  // The connected socket's descriptor, or -1.
  int descriptor();

  // One deadline for a span of operations (the opening, an exchange): once
  // it passes, the resolver is cancelled and the socket closed, and the
  // link is `expired`. A stream's own expiry arms and cancels a timer around
  // every read and write instead. `owner` holds the link and is kept until
  // the timer's handler has run. On the strand; time_point::max() sets
  // none. Replaces a deadline still set.
  void setDeadline(std::chrono::steady_clock::time_point until, std::shared_ptr<void> owner);
  // Ends the deadline, if one is set; on the strand.
  void clearDeadline();
  bool hasDeadline() const { return deadlineSet_; }

 private:
  std::optional<boost::asio::steady_timer> deadline_;
  std::uint64_t deadlineTick_ = 0;
  bool deadlineSet_ = false;
};

// Sets the link's deadline for a scope and ends it when the scope ends; a
// link that already has one keeps it, and it is left to its setter.
class DeadlineScope {
 public:
  DeadlineScope(Link& link, std::chrono::steady_clock::time_point until, std::shared_ptr<void> owner) {
    if (link.hasDeadline()) return;
    link.setDeadline(until, std::move(owner));
    link_ = &link;
  }
  ~DeadlineScope() {
    if (link_) link_->clearDeadline();
  }
  DeadlineScope(const DeadlineScope&) = delete;
  DeadlineScope& operator=(const DeadlineScope&) = delete;

 private:
  Link* link_ = nullptr;
};

// The host of an http URL must be this computer's own loopback address,
// written as one, or "localhost", which is taken as 127.0.0.1 and ::1
// without asking any resolver: plain text never goes out of the machine.
bool isLiteralLoopback(std::string_view host);

// Resolves, connects and, for https, performs the TLS handshake, all of it
// by `until`: under the link's deadline when the caller set one (for a
// longer span), else under one of its own. `owner` holds the link. Runs on
// the link's strand. Throws LoadingError.
awaitable<void> openLink(Link& link, std::shared_ptr<void> owner, const SessionDelegate& delegate, const URLParts& parts,
                         std::chrono::steady_clock::time_point until);
// The same within `timeout` from now.
inline awaitable<void> openLink(Link& link, std::shared_ptr<void> owner, const SessionDelegate& delegate,
                                const URLParts& parts, std::chrono::steady_clock::duration timeout) {
  return openLink(link, std::move(owner), delegate, parts, std::chrono::steady_clock::now() + timeout);
}

// The LoadingError of a failed operation.
LoadingError classify(const boost::system::error_code& ec, Phase phase, Link& link);

}  // namespace quorvane::detail
