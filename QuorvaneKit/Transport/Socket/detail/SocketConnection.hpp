#pragma once

// One connected Unix-domain stream socket, admitted by the one-line JSON
// handshake, on which bytes are written and lines and call replies read.
// Internal to the socket carriers.

#include <sys/types.h>

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/detail/reactor.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/steady_timer.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "QuorvaneKit/Async/Async.hpp"
#include "QuorvaneKit/Errors/Errors.hpp"
#include "QuorvaneKit/Transport/Framing.hpp"
#include "QuorvaneKit/Transport/Socket/SocketIdentity.hpp"
#include "QuorvaneKit/Transport/detail/TextParts.hpp"

namespace quorvane {

// Bytes received and not consumed yet; touched by the connection's one reader.
//
// A long line is kept in parts while it arrives (TextParts), joined once the
// line feed comes.
struct ReadBuffer {
  std::string bytes;           // the unconsumed part begins at `start`
  detail::TextParts earlier;   // a line's first parts, before `bytes`; no line feed in them
  std::vector<char> scratch;   // the reused receive area; it only grows
  std::size_t start = 0;       // the first unconsumed byte
  std::size_t scanned = 0;     // searched for a newline up to here

  // Buffered bytes of a line without its line feed are set aside as a part
  // once at least half this many would have to move to a larger string.
  static constexpr std::size_t partSize = detail::TextParts::partSize;

  // Drops consumed bytes lazily: all of them, or the first k once they are
  // at least half of what is buffered.
  void consume(std::size_t k);
  // Takes `n` bytes just read.
  void append(const char* data, std::size_t n);
  // The first buffered line without its line feed, if one is complete.
  bool takeLine(std::string& line);
  std::size_t pending() const { return earlier.size() + bytes.size() - start; }
};

enum class SocketUse : std::uint8_t { request, session };

// Limits of what is read.
inline constexpr std::size_t handshakeLineLimit = 4096;
inline constexpr std::size_t replyHeaderLimit = maxReplyHeader;
inline constexpr std::size_t minimumReadChunk = 64u << 10;
inline constexpr std::size_t maximumReadChunk = 4u << 20;
inline constexpr std::size_t maximumSocketPath = 103;
// A write of at most this many bytes is joined into one buffer first.
inline constexpr std::size_t smallWrite = 512;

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
  // The two halves of write, for a caller that spares the coroutine when the
  // socket takes everything at once: the bytes written now (throws
  // SocketFailure; nothing was written when it does), then the rest after
  // the first `sent` bytes, counting into `sent` what the socket takes, so
  // that a caller knows after a failure how much went out.
  std::size_t writeNow(std::string_view first, std::string_view second = {}, std::string_view third = {});
  awaitable<void> writeRest(std::string_view first, std::string_view second, std::string_view third, std::size_t& sent);
  // One line without its newline. Throws SocketFailure.
  awaitable<std::string> readLine(std::size_t limit);
  // One call reply: a header line and the payload it announces. Throws
  // SocketFailure, or TransportError for a header that isn't a readable
  // declaration. With the call's `method`, a reply that names another one
  // fails as `outOfStep`.
  awaitable<ReplyMessage> readReply(std::string_view method = {});
  // The same into `reply`, set only once the reply is whole; the caller
  // keeps it until the operation ends (its frame then holds one reply, not
  // two).
  awaitable<void> readReply(std::string_view method, std::optional<ReplyMessage>& reply);
  // readReply in parts, for a caller that spares its coroutine when the
  // reply comes in one read (nearly every small call): while the read that
  // startCall began is under way (replyReadPending), replyReadEnd awaits it
  // and checkReplyRead throws its failure as readReply would; takeReply then
  // takes a reply buffered whole, or its header with `toRead` set to the
  // length of a payload not buffered yet, which readPayload reads into the
  // reply; without a reply buffered, readReply goes on.
  bool replyReadPending();
  // An operation awaited directly (its result a std::tuple of the error):
  // Asio then runs its initiation without a coroutine frame of its own.
  auto replyReadEnd() {
    auto initiate = [this](auto handler) { awaitReplyRead(ReplyReader(std::move(handler))); };
    const auto token = boost::asio::as_tuple(boost::asio::deferred);
    return boost::asio::async_initiate<decltype(token), void(boost::system::error_code)>(initiate, token);
  }
  void checkReplyRead(boost::system::error_code ec);
  std::optional<ReplyMessage> takeReply(std::string_view method, std::size_t& toRead);
  awaitable<void> readPayload(ReplyMessage& reply, std::size_t n);

  // Shuts the socket down in both directions, once; a read or write in
  // progress then fails. Safe from any thread.
  void shutDown();
  bool isClosed() const { return closed_.load(std::memory_order_acquire); }

  // One deadline for a whole call, `due`: armed before its request is written,
  // stopped once its reply is read. When it passes, the socket is shut down
  // and the read in progress fails with `timedOut`, however the reply
  // trickles in. Every call of a connection has the same limit: its timer
  // stays armed across calls and, when it rings early, is set again for the
  // call in progress, so that a call neither arms nor cancels a timer. Not
  // called while a read or write of the same connection starts on another
  // thread.
  void startCallDeadline(std::chrono::steady_clock::time_point due);
  void stopCallDeadline();

  // Whether a kept connection can carry another call: not shut down,
  // nothing buffered beyond the last reply, and nothing (no byte, no end of
  // stream) waiting on the socket itself. Found usable, it awaits the call's
  // reply from now on: the look at the socket is the reply's first read,
  // which the reactor tries at once and, finding nothing there, queues
  // without another system call, so that the call's write is followed by
  // the reactor's wait and one read. Called before the request is written,
  // on the runtime's thread; one found unusable is shut down by the caller.
  bool startCall();
  // Whether bytes beyond the last reply are buffered already.
  bool hasBufferedInput() const { return buffer_.pending() != 0; }

  int descriptor() const;

  struct Private;
  SocketConnection(Private, int fd);

 private:
  // A read of at least `atLeast` bytes: the area to read into, then what
  // the read brought (throws SocketFailure when it brought nothing).
  boost::asio::mutable_buffer fillArea(std::size_t atLeast);
  void filled(boost::system::error_code ec, std::size_t count);
  // A buffered line without its newline, if there is one. Throws
  // SocketFailure (tooLarge) past `limit` without one.
  bool takeLine(std::size_t limit, std::string& line);
  void armCallDeadline(std::chrono::steady_clock::time_point due);
  using ReplyReader = boost::asio::any_completion_handler<void(boost::system::error_code)>;
  class ReplyRead;
  // The reply read started by startCall, as the reactor performs it: false
  // while the socket holds nothing, else true, with the bytes buffered or
  // `ec` set.
  bool performReplyRead(boost::system::error_code& ec);
  // The reply read is under way or ended unseen (replyReadPending): the
  // call's first read awaits it.
  void awaitReplyRead(ReplyReader reader);
  void takePayload(ReplyMessage& reply, std::size_t n);
  // An ended read's operation, kept for the connection's next call.
  struct DropRead {
    void operator()(ReplyRead* read) const;
  };
  using SpareRead = std::unique_ptr<ReplyRead, DropRead>;
  void replyReadEnded(boost::system::error_code ec, SpareRead read);
  // The read was destroyed without running (the runtime ending).
  void replyReadDropped();
  void callDeadlineRang();
  // Writes what the socket takes now, without waiting; the bytes written.
  // `failed` tells that the socket refused the write (shut down, or the
  // peer gone).
  std::size_t writeAtOnce(const std::array<std::string_view, 3>& parts, bool& failed);
  awaitable<void> handshake(const SocketIdentity& identity, SocketUse use, std::chrono::steady_clock::time_point until);

  // Asio's socket, with what the reply read needs of Asio's reactor.
  class Socket : public boost::asio::local::stream_protocol::socket {
   public:
    using boost::asio::local::stream_protocol::socket::basic_stream_socket;
    auto& reactorData() { return impl_.get_implementation().reactor_data_; }
  };
  Socket socket_;
  boost::asio::steady_timer deadline_;
  boost::asio::detail::reactor& reactor_;
  ReadBuffer buffer_;
  std::atomic<bool> closed_{false};
  std::atomic<bool> gaveUp_{false};
  std::atomic<bool> timedOut_{false};
  // The call in progress's deadline (steady-clock ticks), or `noCall`.
  static constexpr std::int64_t noCall = std::numeric_limits<std::int64_t>::max();
  std::atomic<std::int64_t> callDue_{noCall};
  // Whether the call timer is armed: while it is, only its handler touches it.
  std::atomic<bool> callTimerArmed_{false};
  // The reply read, as its reactor operation and the call's reader see it.
  std::mutex replyMutex_;
  bool replyArmed_ = false;   // started, and its operation not ended
  // Set by the operation's look at the socket, which startCall reads
  // after starting it, on the same thread.
  bool replyLooked_ = false;
  bool replyFound_ = false;   // it found bytes, an end or an error
  bool replyEnded_ = false;   // it ended before the reader came
  boost::system::error_code replyError_;
  ReplyReader replyReader_;
  SpareRead spareRead_;
};

namespace detail {
// Tests only: the users whose sockets are trusted with a key (by default
// this process's user and root); none restores the default.
void setTrustedSocketOwnersForTesting(std::optional<std::vector<uid_t>> owners);
}  // namespace detail

}  // namespace quorvane
