#pragma once

// Session frames over a WebSocket to the server, for network credentials:
// "wss" to the access's base URL with "connect" appended, the access's
// headers on the upgrade request, and the same trust rules as HTTPS (the
// client certificate and the pinned server keys of its MutualTLS).

#include <memory>

#include "QuorvaneKit/Transport/Access.hpp"
#include "QuorvaneKit/Transport/FrameTransport.hpp"

namespace quorvane {

class SessionDelegate;

// The opening handshake may take this long.
inline constexpr std::chrono::seconds webSocketOpenTimeout{60};
// The largest message received.
inline constexpr std::size_t maxWebSocketMessage = 8'389'632;
// The WebSocket close code sent by close(): going away.
inline constexpr std::uint16_t goingAway = 1001;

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
  // the upgrade, `refusedStatus()` tells its HTTP status afterwards.
  awaitable<void> connect();
  // Ends the connection at once, without a closing handshake: whatever is
  // pending fails. Safe from any thread, and never calls back inline.
  void cancel();
  // The HTTP status that refused the upgrade, once it was refused.
  std::optional<int> refusedStatus() const;
  // From a successful upgrade until the connection ends or is closed.
  bool isRunning() const;
  // Sends a ping; `pong` runs once, with null when the pong came, with the
  // error when the ping could not be sent or the connection ended first.
  // Pongs arrive through a pending receive.
  void ping(std::function<void(std::exception_ptr)> pong);

  // Text messages. A failure reaches the completion as receive throws it.
  void send(std::string frame, Completion completion) override;
  // A text message gives its UTF-8 bytes, a binary one its bytes. Failures
  // are TransportErrors (mayHaveRun) in the local socket's words ("The
  // server closed the connection.", "The server sent a message too large
  // to read."), with the WebSocket's boost::system::system_error under them.
  awaitable<std::string> receive() override;
  // Closes with the code 1001 and ends the connection.
  void close() override;
  // The connection's strand.
  boost::asio::any_io_executor executor() override;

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
