#pragma once

// One connected Unix-domain stream socket, admitted by the one-line JSON
// handshake, on which bytes are written and lines and call replies read.
// Internal to the socket carriers.

#include <sys/types.h>

#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/steady_timer.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneKit/Async/Async.hpp"
#include "QuorvaneKit/Errors/Errors.hpp"
#include "QuorvaneKit/Transport/Framing.hpp"
#include "QuorvaneKit/Transport/SocketIdentity.hpp"

namespace quorvane {

// Bytes received and not consumed yet; touched by the connection's one reader.
struct ReadBuffer {
  std::string bytes;           // the unconsumed part begins at `start`
  std::vector<char> scratch;   // the reused receive area; it only grows
  std::size_t start = 0;       // the first unconsumed byte
  std::size_t scanned = 0;     // searched for a newline up to here

  // Drops consumed bytes lazily: all of them, or the first k once they are
  // at least half of what is buffered.
  void consume(std::size_t k);
  std::size_t pending() const { return bytes.size() - start; }
};

enum class SocketUse : std::uint8_t { request, session };

// Limits of what is read.
inline constexpr std::size_t handshakeLineLimit = 4096;
inline constexpr std::size_t replyHeaderLimit = maxReplyHeader;
inline constexpr std::size_t minimumReadChunk = 64u << 10;
inline constexpr std::size_t maximumReadChunk = 4u << 20;
inline constexpr std::size_t maximumSocketPath = 103;

class SocketConnection : public std::enable_shared_from_this<SocketConnection> {
 public:
  // Connects to `identity.path`, checks that the socket belongs to this user
  // (or to root) before the key is written, and performs the handshake; the
  // connect and the handshake together take at most `identity.within`.
  // Throws TransportError (didNotRun), CredentialError or CancellationError.
  static awaitable<std::shared_ptr<SocketConnection>> open(SocketIdentity identity, SocketUse use);

  ~SocketConnection();
  SocketConnection(const SocketConnection&) = delete;
  SocketConnection& operator=(const SocketConnection&) = delete;

  // Writes all the bytes of the parts, in order. Throws SocketFailure.
  // The parts are views, so that a large payload is not copied: the caller
  // keeps their bytes (and the connection) alive until the operation ends.
  awaitable<void> write(std::string_view first, std::string_view second = {}, std::string_view third = {});
  // One line without its newline. Throws SocketFailure.
  awaitable<std::string> readLine(std::size_t limit);
  // One call reply: a header line and the payload it announces. Throws
  // SocketFailure, or TransportError for a header that isn't a readable
  // declaration.
  awaitable<ReplyMessage> readReply();

  // Shuts the socket down in both directions, once; a read or write in
  // progress then fails. Safe from any thread.
  void shutDown();
  bool isClosed() const { return closed_.load(std::memory_order_acquire); }

  // One deadline for a whole call: armed before its request is written,
  // stopped once its reply is read. When it passes, the socket is shut down
  // and the read in progress fails with `timedOut`, however the reply
  // trickles in. Not called while a read or write of the same connection
  // starts on another thread.
  void startCallDeadline(std::chrono::steady_clock::duration limit);
  void stopCallDeadline();

  // Whether the connection can carry another call: not shut down, nothing
  // buffered beyond the last reply, and neither an end of stream nor stray
  // bytes waiting on the socket (a peer that closed an idle connection, or
  // one out of step that sent more than it was asked). Call it only between
  // calls.
  bool canCarryAnotherCall();
  // Whether bytes beyond the last reply are buffered already.
  bool hasBufferedInput() const { return buffer_.pending() != 0; }

  int descriptor() const;

  struct Private;
  SocketConnection(Private, int fd);

 private:
  awaitable<void> fill(std::size_t atLeast);
  // Writes what the socket takes now, without waiting; the bytes written.
  // `failed` tells that the socket refused the write (shut down, or the
  // peer gone).
  std::size_t writeAtOnce(const std::array<std::string_view, 3>& parts, bool& failed);
  awaitable<void> handshake(const SocketIdentity& identity, SocketUse use, std::chrono::steady_clock::time_point until);

  boost::asio::local::stream_protocol::socket socket_;
  // The handshake's deadline, then each call's.
  boost::asio::steady_timer deadline_;
  ReadBuffer buffer_;
  std::atomic<bool> closed_{false};
  std::atomic<bool> gaveUp_{false};
  std::atomic<bool> timedOut_{false};
};

namespace detail {
// Tests only: the users whose sockets are trusted with a key (by default
// this process's user and root); none restores the default.
void setTrustedSocketOwnersForTesting(std::optional<std::vector<uid_t>> owners);
}  // namespace detail

}  // namespace quorvane
