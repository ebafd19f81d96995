/*
 * Runs a LocalSocketTransport against a TestPeer whose raw replies decide where lines end and how
 * much arrives at once. A test first installs the peer's answers, then opens a session, which
 * makes the handshake and hands the connection to the transport. From there frames go out through
 * send and come back one per receive, without their line feeds. Once either side has closed, or a
 * line has grown too long, a receive fails with a TransportError that wraps a SocketFailure.
 */
#include <gtest/gtest.h>

#include "QuorvaneKit/Transport/FrameTransport.hpp"
#include "QuorvaneKit/Transport/Socket/LocalSocketTransport.hpp"
#include "QuorvaneKit/Transport/Socket/detail/SocketConnection.hpp"
#include "Transport/FrameChecks.hpp"
#include "support/ErrorChecks.hpp"
#include "support/Eventually.hpp"
#include "support/TestPeer.hpp"

namespace quorvane {
namespace {

using namespace testing;
using namespace std::chrono_literals;

// ------------------------------------------------------------------ helpers

awaitable<std::shared_ptr<FrameTransport>> openSession(SocketIdentity identity) {
  auto opening = SocketConnection::open(identity, SocketUse::session);
  auto connection = co_await std::move(opening);
  co_return LocalSocketTransport::make(std::move(connection));
}

SocketIdentity sessionIdentity(const TestPeer& peer) { return SocketIdentity{peer.path(), {{"name", "Tests"}}, 5s}; }

// Checks a receive that ended with its connection. The outcome is mayHaveRun whichever side
// closed, and the underlying SocketFailure must be kept.
void expectClosed(SpawnedTask<std::string>& task, std::string_view message) {
  expectFailure<TransportError>(task, [&](const TransportError& e) {
    EXPECT_EQ(e.outcome(), Outcome::mayHaveRun);
    EXPECT_EQ(e.message(), message);
    EXPECT_TRUE(errorAs<SocketFailure>(e.underlying()));
  });
}

// ------------------------------------------------------------------ the local socket

TEST(LocalSocketTransport, FramesAreLinesAndTwoInOneReadComeOneByOne) {
  TestPeer peer;
  peer.onCall([](const PeerRequest& r) {
    // Both lines go out as one reply, so the transport has to keep the second for the next
    // receive.
    if (r.type() == "hello") return PeerReply::raw("{\"a\":1}\n{\"b\":2}\n");
    // Wraps the frame it got, so each answer shows which frame it belongs to: {"type":"one"} comes
    // back as {"echo":{"type":"one"}}.
    return PeerReply::raw("{\"echo\":" + r.headerText + "}\n");
  });
  auto transport = runTask(openSession(sessionIdentity(peer)));
  ASSERT_EQ(peer.handshakes().size(), 1u);
  EXPECT_EQ(peer.handshakes().front().at("use"), "session");

  // sendAndWait gives the send's failure as an exception_ptr; nullptr means it went out.
  EXPECT_EQ(sendAndWait(*transport, R"({"type":"hello"})"), nullptr);
  EXPECT_EQ(runTask(receiveFrom(transport)), R"({"a":1})");
  EXPECT_EQ(runTask(receiveFrom(transport)), R"({"b":2})");
  // Frames sent together leave in order.
  transport->send(R"({"type":"one"})", nullptr);
  transport->send(R"({"type":"two"})", nullptr);
  EXPECT_EQ(runTask(receiveFrom(transport)), R"({"echo":{"type":"one"}})");
  EXPECT_EQ(runTask(receiveFrom(transport)), R"({"echo":{"type":"two"}})");
}

// Tests both sides of the limit. A line of exactly maxFrameLine bytes is delivered, as its line
// feed does not count; one byte more without a line feed ends the connection.
TEST(LocalSocketTransport, AFrameLineMayHoldEightMebibytes) {
  TestPeer peer;
  const std::string full(maxFrameLine, 'x');
  peer.onCall([&](const PeerRequest& r) {
    if (r.type() == "start") return PeerReply::raw(full);
    if (r.type() == "end") return PeerReply::raw("\n");
    return PeerReply::raw(full + "x");
  });
  auto transport = runTask(openSession(sessionIdentity(peer)));
  transport->send(R"({"type":"start"})", nullptr);
  auto receiving = spawnTask(receiveFrom(transport));
  // The peer must be done with "start" before "end" is sent, or the line feed might not arrive
  // separately.
  ASSERT_TRUE(eventually([&] { return peer.callsAnswered() == 1; }));
  // The newline comes in a later read.
  transport->send(R"({"type":"end"})", nullptr);
  EXPECT_EQ(receiving.get().size(), maxFrameLine);

  // Answered with maxFrameLine + 1 bytes and no line feed, so the receive can only end by the
  // limit.
  transport->send(R"({"type":"tooMuch"})", nullptr);
  auto tooLarge = spawnTask(receiveFrom(transport));
  expectClosed(tooLarge, "The server sent a message too large to read.");
}

TEST(LocalSocketTransport, OnlyCloseOrThePeerEndAWaitingReceive) {
  TestPeer peer;
  peer.onCall([](const PeerRequest&) { return PeerReply::close(); });
  auto transport = runTask(openSession(sessionIdentity(peer)));

  auto waiting = spawnTask(receiveFrom(transport));
  waiting.cancel();
  // Still waiting 200 ms after the cancel: cancelling the task does not interrupt a receive, so
  // whoever holds the transport must close it to free the task.
  EXPECT_EQ(waiting.result().wait_for(200ms), std::future_status::timeout);
  transport->close();
  // A second close must have no effect; the failures below still name this client as the one that
  // closed.
  transport->close();
  // This client closed it, not the server.
  expectClosed(waiting, "This client closed the connection.");
  // A send after the close reports the same message through its result.
  std::exception_ptr late = sendAndWait(*transport, R"({"type":"late"})");
  const auto* e = errorAs<TransportError>(late);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->message(), "This client closed the connection.");
  auto later = spawnTask(receiveFrom(transport));
  expectClosed(later, "This client closed the connection.");

  // The server ending the session shows at the next receive.
  auto other = runTask(openSession(sessionIdentity(peer)));
  other->send(R"({"type":"bye"})", nullptr);
  auto ended = spawnTask(receiveFrom(other));
  expectClosed(ended, "The server closed the connection.");
}

// Closing takes precedence over data already received: a receive after close() fails even when a
// whole frame is waiting in the buffer.
TEST(LocalSocketTransport, AfterCloseNothingMoreIsRead) {
  TestPeer peer;
  peer.onCall([](const PeerRequest&) { return PeerReply::raw("{\"a\":1}\n{\"b\":2}\n"); });
  auto transport = runTask(openSession(sessionIdentity(peer)));
  EXPECT_EQ(sendAndWait(*transport, R"({"type":"hello"})"), nullptr);
  EXPECT_EQ(runTask(receiveFrom(transport)), R"({"a":1})");
  // The second frame came in the same read, and stays unread.
  transport->close();
  auto later = spawnTask(receiveFrom(transport));
  expectClosed(later, "This client closed the connection.");
}

}  // namespace
}  // namespace quorvane
