#pragma once

// Session frames over a WebSocket to the server, for network credentials:
// "wss" to the access's base URL with "connect" appended, the access's
// headers on the upgrade request, and the same trust rules as HTTPS (the
// client certificate and the pinned server keys of its MutualTLS).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "QuorvaneKit/Errors/Errors.hpp"
#include "QuorvaneKit/Transport/FrameTransport.hpp"
#include "QuorvaneKit/Transport/HTTPS/Access.hpp"

namespace quorvane {

class SessionDelegate;

// Each step of opening a WebSocket may take this long on its own: reaching
// the server (resolving, connecting and the TLS handshake, together), then
// the upgrade's request and answer.
inline constexpr std::chrono::seconds webSocketOpenTimeout{60};
// The largest message received.
inline constexpr std::size_t maxWebSocketMessage = 8'389'632;
// The WebSocket close code sent by close(): going away.
inline constexpr std::uint16_t goingAway = 1001;
// The close limit: from the moment either side begins to close (close(), the
// server's close frame, a frame that breaks the protocol), the connection is
// cut after this long, whether or not the server answered.
inline constexpr std::chrono::seconds webSocketCloseTimeout{5};

// What the server answered when it refused the upgrade, beneath the
// TransportError that opening fails with: the HTTP status, its reason phrase
// and the start of the body (at most maxShownBody bytes of it, line breaks
// and other control characters as spaces), for a person to see why.
class RefusedUpgrade : public Error {
 public:
  static constexpr std::size_t maxShownBody = 200;
  RefusedUpgrade(int status, std::string reason, std::string_view body);
  int status() const { return status_; }
  const std::string& reason() const { return reason_; }
  // The start of the body as shown, "…" at the end when it was cut.
  const std::string& body() const { return body_; }
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  int status_;
  std::string reason_;
  std::string body_;
  std::string what_;
};

// How the server closed the WebSocket: the code and reason of its close
// frame, beneath "The server closed the connection.", with the WebSocket's
// own error below it.
class WebSocketClose : public Error {
 public:
  // `code` 0: the close frame had none.
  WebSocketClose(std::uint16_t code, std::string reason, std::exception_ptr underlying);
  std::uint16_t code() const { return code_; }
  const std::string& reason() const { return reason_; }
  const char* what() const noexcept override { return what_.c_str(); }
  std::exception_ptr underlying() const noexcept override { return underlying_; }

 private:
  std::uint16_t code_;
  std::string reason_;
  std::string what_;
  std::exception_ptr underlying_;
};

class WebSocketTransport final : public FrameTransport, public std::enable_shared_from_this<WebSocketTransport> {
 public:
  // Opens the WebSocket. Throws CredentialError (an unsafe base URL, an
  // identity that cannot be made), TransportError (with
  // "The server isn’t the one this credential is for." when the server's
  // key was refused) or CancellationError.
  static awaitable<std::shared_ptr<WebSocketTransport>> open(Access access);

  // A WebSocket not yet started, for a caller that starts it with
  // `connect()` and may `cancel()` it meanwhile. Throws CredentialError (an
  // unsafe or unusable base URL, an identity that cannot be made).
  static std::shared_ptr<WebSocketTransport> make(Access access);
  // Connects and upgrades; throws as `open` does. When the server refuses
  // the upgrade, `refusedStatus()` tells its HTTP status afterwards, and the
  // TransportError (didNotRun, "The server’s answer couldn’t be
  // understood.") holds a RefusedUpgrade with what it said.
  awaitable<void> connect();
  // Ends the connection at once, without a closing handshake: whatever is
  // pending fails. Safe from any thread, and never calls back inline.
  void cancel();
  // The same for a server that stopped answering (the heartbeat's pong did
  // not come): what is pending fails with "The server stopped answering."
  // over `why`.
  void abandonUnanswered(std::exception_ptr why);
  // The HTTP status that refused the upgrade, once it was refused.
  std::optional<int> refusedStatus() const;
  // From a successful upgrade until the connection ends or is closed.
  bool isRunning() const;
  // Sends a ping; `pong` runs once, with null when the pong came, with the
  // error when the ping could not be sent or the connection ended first.
  // Pongs arrive through a pending receive.
  void ping(std::function<void(std::exception_ptr)> pong);

  // Text messages. A failure reaches the completion as receive() words it.
  void send(std::string frame, Completion completion) override;
  // A text message gives its UTF-8 bytes, a binary one its bytes. Throws
  // TransportError (mayHaveRun) in the client's words, with the WebSocket's
  // error (boost::system::system_error) beneath: "The server broke the
  // WebSocket protocol." (a frame that breaks it), "The server sent a
  // message too large to read.", "This client closed the connection."
  // (close() or cancel()), "The server stopped answering."
  // (abandonUnanswered(), over its cause instead), else "The server closed
  // the connection." (over a WebSocketClose when the server sent its close
  // frame). A frame
  // that breaks the protocol fails the receive as soon as the client's close
  // frame is sent; the connection itself ends within the close limit.
  // Held back while more than maxUnsentBytes wait to be written, and with
  // it the pongs: a server that takes nothing then fails the heartbeat.
  awaitable<std::string> receive() override;
  // Closes with the code 1001 and ends the connection within the close limit,
  // also when the closing handshake waits behind a message the server does
  // not take.
  void close() override;
  // The connection's strand.
  boost::asio::any_io_executor executor() override;
  std::size_t unsentBytes() const override;
  bool isHoldingBack() const override;

  const std::shared_ptr<SessionDelegate>& delegate() const;

  struct State;
  explicit WebSocketTransport(std::shared_ptr<State> state);
  ~WebSocketTransport();

 private:
  std::shared_ptr<State> state_;
};

// The URL a WebSocket of the access goes to: the base URL with "connect"
// appended and the scheme "wss".
std::string webSocketURL(const Access& access);

}  // namespace quorvane
