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

  // Text messages; the errors of the WebSocket reach the completion as they are.
  void send(std::string frame, Completion completion) override;
  // A text message gives its UTF-8 bytes, a binary one its bytes. The
  // WebSocket's errors are thrown as they are (boost::system::system_error).
  awaitable<std::string> receive() override;
  // Closes with the code 1001 and ends the connection.
  void close() override;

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
