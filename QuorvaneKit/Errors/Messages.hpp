#pragma once

// The sentences that failures of calls show to people, in one place so that
// every carrier words the same failure the same way.

#include <string_view>

namespace quorvane::messages {

inline constexpr std::string_view answerUnreadable = "The answer couldn’t be read.";
inline constexpr std::string_view replyUnreadable = "The server’s reply couldn’t be read.";
inline constexpr std::string_view replyTooLarge = "The server’s reply is too large to read.";
inline constexpr std::string_view noBinaryPayload = "The server’s reply has no binary payload.";
inline constexpr std::string_view requestNeedsType = "A request is a JSON object with a type.";
// Follows the method name.
inline constexpr std::string_view carriesBinarySuffix = " carries a binary payload, so it isn’t written as JSON; use its own method.";

inline constexpr std::string_view socketNotMade = "A socket couldn’t be made.";
inline constexpr std::string_view socketPathTooLong = "The server’s socket path is too long.";
inline constexpr std::string_view handshakeUnreadable = "The server’s handshake can’t be read.";
// Follows the socket path.
inline constexpr std::string_view handshakeTimedOutSuffix = " didn’t answer in time.";
inline constexpr std::string_view clientRefused = "The server refused this client.";
inline constexpr std::string_view socketOfOtherUser = "The server’s socket belongs to another user, so this client’s key isn’t sent to it.";
inline constexpr std::string_view noServerSocketPlace = "There’s no usual place for the server’s socket here.";
inline constexpr std::string_view noDesktopSocketPlace = "There’s no usual place for the desktop app’s socket here.";

inline constexpr std::string_view clientClosed = "The client was closed.";
inline constexpr std::string_view serverClosedConnection = "The server closed the connection.";
inline constexpr std::string_view clientClosedConnection = "This client closed the connection.";
inline constexpr std::string_view serverStoppedAnswering = "The server stopped answering.";
inline constexpr std::string_view serverTimedOut = "The server didn’t answer in time.";
inline constexpr std::string_view messageTooLarge = "The server sent a message too large to read.";
inline constexpr std::string_view replyOfAnotherCall = "The server’s reply answers another call.";
inline constexpr std::string_view brokeWebSocketProtocol = "The server broke the WebSocket protocol.";
// What a live session's pending requests and its listeners fail with once
// it ended.
inline constexpr std::string_view sessionEnded = "The session ended.";
// A mock connection after close().
inline constexpr std::string_view connectionClosed = "The connection was closed.";

inline constexpr std::string_view notAClientCredential = "That isn’t a client credential.";
// A callback URL that doesn't answer the authorization under way, in the
// app's and in the cloud's sign-in alike.
inline constexpr std::string_view notTheAuthorizationsAnswer = "That isn’t the answer to this authorization.";
inline constexpr std::string_view desktopHasNoAccess = "A desktop client connects through the desktop app’s socket.";
inline constexpr std::string_view localHasNoAccess = "A local client connects through the server’s socket.";
inline constexpr std::string_view addressUnusable = "The server’s address can’t be used.";

inline constexpr std::string_view taskCancelled = "The task was cancelled.";

}  // namespace quorvane::messages
