/*
 * Drives SocketConnection directly, without the pool or a client, against a TestPeer or a socket
 * made by the test. Opening connects and exchanges one handshake line within the identity's time
 * limit; only then is a request written and its reply read. Failures while opening come as a
 * TransportError that did not run or as a CredentialError, while those of the read come as a bare
 * SocketFailure. The last tests feed a ReadBuffer by hand to check how lines are cut out of what
 * was read.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "QuorvaneKit/Errors/Messages.hpp"
#include "QuorvaneKit/Transport/Socket/detail/SocketConnection.hpp"
#include "QuorvaneKit/Wire/Coding.hpp"
#include "support/TestPeer.hpp"

namespace quorvane {
namespace {

using testing::eventually;
using testing::PeerReply;
using testing::PeerRequest;
using testing::TestPeer;
namespace json = boost::json;
using namespace std::chrono_literals;

// `within` bounds the opening of the connection; the deadline tests shorten it.
SocketIdentity identityOf(const TestPeer& peer, std::chrono::nanoseconds within = 5s) {
  return SocketIdentity{peer.path(), {{"key", "K"}, {"name", "N"}}, within};
}

// Makes the handshake and nothing more, for tests that look at opening alone.
awaitable<void> openAndDrop(SocketIdentity identity, SocketUse use) {
  auto c = co_await SocketConnection::open(identity, use);
  c->shutDown();
}

// Makes one whole exchange on a new connection. The frame is written as given, so callers end it
// with a line feed themselves.
awaitable<ReplyMessage> openAndCall(SocketIdentity identity, std::string frame) {
  auto c = co_await SocketConnection::open(identity, SocketUse::request);
  co_await c->write(frame);
  co_return co_await c->readReply();
}

// The SocketFailure a call on a fresh connection ends with.
std::optional<SocketFailure::Case> failureOf(const TestPeer& peer, std::string frame = "{\"type\":\"x\"}\n") {
  // Only a SocketFailure becomes a result. An error while opening passes through and fails the
  // test, so it cannot be mistaken for a failed read.
  try {
    runTask(openAndCall(identityOf(peer), std::move(frame)));
  } catch (const SocketFailure& f) {
    return f.kase();
  }
  // The call succeeded; compared with an expected case, this fails the check.
  return std::nullopt;
}

TEST(SocketConnection, HandshakeSendsTheFieldsAndTheUse) {
  TestPeer peer;
  runTask(openAndDrop(SocketIdentity{peer.path(), {{"key", "K1"}, {"name", "N/1"}, {"device_name", "D"}}, 5s},
                      SocketUse::request));
  runTask(openAndDrop(SocketIdentity{peer.path(), {{"name", "Desk"}}, 5s}, SocketUse::session));
  auto seen = peer.handshakes();
  ASSERT_EQ(seen.size(), 2u);
  // "use" is added by the connection to the identity's own fields. Boost.JSON compares objects
  // without regard to the order of members.
  EXPECT_EQ(seen[0], json::parse(R"({"key":"K1","name":"N/1","device_name":"D","use":"request"})").get_object());
  EXPECT_EQ(seen[1], json::parse(R"({"name":"Desk","use":"session"})").get_object());
}

// A handshake ends in one of three ways: accepted, refused (CredentialError), or unreadable
// (TransportError). A row with neither `refused` nor `unreadable` set expects acceptance.
TEST(SocketConnection, HandshakeAnswers) {
  struct Case {
    std::string name;
    PeerReply answer;
    std::optional<std::string> refused{};   // CredentialError message
    bool unreadable = false;                // "The server’s handshake can’t be read."
  };
  // "Accepted" is a readable outcome that is not the exact word, so it counts as a refusal without
  // a reason; a missing outcome counts as unreadable. The 5000 bytes carry no line feed, so they
  // never make a line.
  const Case cases[] = {
      {"accepted with more members", PeerReply::line(R"({"outcome":"accepted","server":"q","n":1})")},
      {"other letter case", PeerReply::line(R"({"outcome":"Accepted"})"), std::string(messages::clientRefused)},
      {"refused with a reason", PeerReply::refused("Not you."), "Not you."},
      {"refused without one", PeerReply::refused(), std::string(messages::clientRefused)},
      {"no outcome", PeerReply::line(R"({"reason":"x"})"), std::nullopt, true},
      {"not JSON", PeerReply::line("hello"), std::nullopt, true},
      {"too long", PeerReply::raw(std::string(5000, 'x')), std::nullopt, true},
      {"closed", PeerReply::close(), std::nullopt, true},
  };
  for (const auto& c : cases) {
    TestPeer peer;
    PeerReply answer = c.answer;
    peer.onHandshake([answer](const json::object&) { return answer; });
    try {
      runTask(openAndDrop(identityOf(peer), SocketUse::request));
      // Reached only when the handshake was accepted.
      EXPECT_FALSE(c.refused || c.unreadable) << c.name;
    } catch (const CredentialError& e) {
      EXPECT_EQ(e.reason(), CredentialError::Reason::refused) << c.name;
      EXPECT_EQ(std::optional(e.message()), c.refused) << c.name;
    } catch (const TransportError& e) {
      EXPECT_TRUE(c.unreadable) << c.name;
      // No request is written before the handshake is over, so a failure here cannot have run
      // anything.
      EXPECT_EQ(e.outcome(), Outcome::didNotRun);
      EXPECT_EQ(e.message(), messages::handshakeUnreadable) << c.name;
      EXPECT_TRUE(e.underlying()) << c.name;
    }
  }
}

TEST(SocketConnection, HandshakeDeadline) {
  TestPeer peer;
  peer.onHandshake([](const json::object&) { return PeerReply::never(); });
  auto started = std::chrono::steady_clock::now();
  try {
    runTask(openAndDrop(identityOf(peer, 200ms), SocketUse::request));
    ADD_FAILURE();
  } catch (const TransportError& e) {
    EXPECT_EQ(e.outcome(), Outcome::didNotRun);
    EXPECT_EQ(e.message(), peer.path() + " didn’t answer in time.");
  }
  // Far looser than the 200 ms limit, to allow for a slow machine, yet short enough to show that
  // the limit took effect.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
}

// A server that listens with a backlog of one and never accepts: once one
// connection waits in its backlog, every further connect waits for room.
class FullBacklog {
 public:
  explicit FullBacklog(std::string path) : path_(std::move(path)) {
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a = address();
    ::unlink(path_.c_str());
    // With a backlog of 0 Linux still lets one connection wait, so the loop below is expected to
    // stop at its second connect.
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener_, 0) != 0)
      throw std::runtime_error("can't listen at " + path_);
    // Fill the backlog without waiting: the first connect that would wait
    // fails with EAGAIN.
    for (int i = 0; i < 16; ++i) {
      int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        // errno has to be read before close(), which may change it.
        full_ = errno == EAGAIN;
        ::close(fd);
        break;
      }
      // Kept open so that it goes on taking up the backlog for as long as the object lives.
      waiting_.push_back(fd);
    }
  }
  ~FullBacklog() {
    for (int fd : waiting_) ::close(fd);
    ::close(listener_);
    ::unlink(path_.c_str());
  }
  // False if the filling stopped for another reason than EAGAIN, or if all 16 connects went
  // through.
  bool full() const { return full_; }

 private:
  sockaddr_un address() const {
    // Zeroed first, so a path shorter than sun_path ends in a NUL although memcpy copies none.
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, path_.data(), path_.size());
    return a;
  }
  std::string path_;
  int listener_ = -1;
  std::vector<int> waiting_;
  bool full_ = false;
};

TEST(SocketConnection, AFullBacklogEndsAtTheDeadline) {
  // Used only for its folder; the socket under test is a different one.
  TestPeer base;
  std::string path = base.folder() + "/full.sock";
  FullBacklog server(path);
  // With room in the backlog the connect would succeed and the handshake would time out instead,
  // with the same message, so the test could not tell the two waits apart.
  ASSERT_TRUE(server.full());
  auto started = std::chrono::steady_clock::now();
  try {
    runTask(openAndDrop(SocketIdentity{path, {{"key", "K"}}, 300ms}, SocketUse::request));
    ADD_FAILURE();
  } catch (const TransportError& e) {
    EXPECT_EQ(e.outcome(), Outcome::didNotRun);
    EXPECT_EQ(e.message(), path + " didn’t answer in time.");
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
}

TEST(SocketConnection, CancellingTheHandshake) {
  TestPeer peer;
  peer.onHandshake([](const json::object&) { return PeerReply::never(); });
  // The 30 s limit lies well beyond the 5 s waited below, so only the cancellation can end the
  // task in time.
  auto task = spawnTask(openAndDrop(identityOf(peer, 30s), SocketUse::request));
  // Makes sure the cancellation meets the wait for the peer's answer and not the connect before
  // it.
  ASSERT_TRUE(eventually([&] { return peer.handshakes().size() == 1; }));
  task.cancel();
  // Checked before get(), which would otherwise block if the cancellation were ignored.
  ASSERT_EQ(task.result().wait_for(5s), std::future_status::ready);
  EXPECT_THROW(task.get(), CancellationError);
}

TEST(SocketConnection, MissingSocketFile) {
  TestPeer peer;
  // The folder exists and only the file is missing, so the system's own error text is what follows
  // the path.
  std::string path = peer.folder() + "/absent.sock";
  try {
    runTask(openAndDrop(SocketIdentity{path, {}, 5s}, SocketUse::request));
    ADD_FAILURE();
  } catch (const TransportError& e) {
    EXPECT_EQ(e.outcome(), Outcome::didNotRun);
    EXPECT_EQ(e.message(), path + ": No such file or directory");
  }
}

// A path of 103 bytes connects and one of 104 is refused. Linux has room for 108 bytes in
// sun_path, so the limit is the client's own.
TEST(SocketConnection, PathLengthLimit) {
  TestPeer base;
  std::string folder = base.folder();
  std::string prefix = folder + "/";
  // Pads the name to the exact length: a prefix of 21 bytes gets 82 times 'p'. The folder must
  // leave room for this.
  std::string path103 = prefix + std::string(103 - prefix.size(), 'p');
  ASSERT_EQ(path103.size(), 103u);
  auto peer = TestPeer::at(path103);
  EXPECT_NO_THROW(runTask(openAndDrop(SocketIdentity{path103, {}, 5s}, SocketUse::request)));
  std::string path104 = path103 + "q";
  try {
    // Nothing listens at this path, yet the error is about its length and not a missing file: the
    // length is checked before connecting.
    runTask(openAndDrop(SocketIdentity{path104, {}, 5s}, SocketUse::request));
    ADD_FAILURE();
  } catch (const CredentialError& e) {
    EXPECT_EQ(e.reason(), CredentialError::Reason::invalid);
    EXPECT_EQ(e.message(), messages::socketPathTooLong);
  }
  peer->stop();
}

TEST(SocketConnection, KeyIsOnlySentToASocketOfThisUser) {
  TestPeer peer;
  // Replaces the accepted owners with a user id the peer's socket is not expected to have, so that
  // this user's own socket looks like someone else's.
  detail::setTrustedSocketOwnersForTesting(std::vector<uid_t>{12345});
  try {
    runTask(openAndDrop(identityOf(peer), SocketUse::request));
    ADD_FAILURE();
  } catch (const CredentialError& e) {
    EXPECT_EQ(e.reason(), CredentialError::Reason::refused);
    EXPECT_EQ(e.message(), messages::socketOfOtherUser);
  }
  // Restores the normal owners, which the last open of this test needs in order to succeed.
  detail::setTrustedSocketOwnersForTesting(std::nullopt);
  // The peer may see the connection, but never a handshake line.
  ASSERT_TRUE(eventually([&] { return peer.openConnections() == 0; }));
  // A connection may have been recorded, but without any field of the identity in it.
  for (const auto& h : peer.handshakes()) EXPECT_TRUE(h.empty());
  EXPECT_NO_THROW(runTask(openAndDrop(identityOf(peer), SocketUse::request)));
}

TEST(SocketConnection, ReplyHeaderLimit) {
  TestPeer peer;
  // A header of exactly the limit (80 MiB, the bound of an HTTPS answer, so
  // that the largest valid listings pass) whose newline comes in a later write.
  static_assert(replyHeaderLimit == 80u << 20);
  // The fixed text takes 29 bytes, 26 before the filling and 3 after it, so the whole header comes
  // to replyHeaderLimit exactly.
  std::string big = R"({"ok":{"type":"x","data":")" + std::string(replyHeaderLimit - 29, 'a') + R"("}})";
  ASSERT_EQ(big.size(), replyHeaderLimit);
  peer.onCall([big](const PeerRequest&) {
    PeerReply r = PeerReply::raw(big + "\n");
    return r;
  });
  auto reply = runTask(openAndCall(identityOf(peer), "{\"type\":\"x\"}\n"));
  EXPECT_EQ(reply.header.size(), replyHeaderLimit);

  // One byte past the limit with no line feed, so the reader has to give up on the size alone.
  peer.onCall([big](const PeerRequest&) { return PeerReply::raw(big + "a"); });
  EXPECT_EQ(failureOf(peer), SocketFailure::tooLarge);
}

TEST(SocketConnection, HowAPeerThatClosesEndsTheRead) {
  TestPeer peer;
  peer.onCall([](const PeerRequest&) {
    PeerReply r = PeerReply::ok("x", 1);
    // Half of the reply arrives, which gives `closed`; a peer that sends nothing at all gives
    // closedBeforeReply further down.
    r.closeAfterBytes = r.bytes.size() / 2;
    return r;
  });
  EXPECT_EQ(failureOf(peer), SocketFailure::closed);
  peer.onCall([](const PeerRequest&) { return PeerReply::close(); });
  EXPECT_EQ(failureOf(peer), SocketFailure::closedBeforeReply);
  // A payload cut short is a connection closed in the middle of a message.
  peer.onCall([](const PeerRequest&) {
    PeerReply r = PeerReply::okBinary("getImage", "image/png", std::string(1000, 'z'));
    // The header arrives whole and announces 1000 bytes, of which 990 come.
    r.closeAfterBytes = r.bytes.size() - 10;
    return r;
  });
  EXPECT_EQ(failureOf(peer), SocketFailure::closed);
}

TEST(SocketConnection, ReadsThePayloadTheHeaderAnnounces) {
  TestPeer peer;
  std::string payload(200000, '\0');
  // Runs through all byte values, line feeds included: at i = 38, 38 * 7 = 266, which is 10 in one
  // byte. A payload read up to a line feed instead of by its length would come out short.
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7);
  peer.onCall([payload](const PeerRequest&) { return PeerReply::okBinary("getImage", "image/png", payload); });
  auto reply = runTask(openAndCall(identityOf(peer), "{\"type\":\"getImage\"}\n"));
  EXPECT_EQ(reply.payload, payload);
  EXPECT_EQ(reply.binaryPayload().mediaType, "image/png");
}

// Consuming moves `start` and erases the bytes only at times: 5 of 16 stay in place, 10 of 12 are
// erased, and a buffer used up is emptied.
TEST(ReadBuffer, ConsumesLazily) {
  ReadBuffer b;
  b.bytes = "aaaa\nbbbbbbbbbb\n";
  b.consume(5);
  EXPECT_EQ(b.start, 5u);
  EXPECT_EQ(b.bytes.size(), 16u);
  // Only 11 bytes are left after `start`, and 16 is the size of the whole buffer: the argument is
  // used here as a position in `bytes`, not as a further count.
  b.consume(16);
  EXPECT_EQ(b.start, 0u);
  EXPECT_TRUE(b.bytes.empty());
  b.bytes = "aaaaaaaaa\nbb";
  b.consume(10);
  EXPECT_EQ(b.bytes, "bb");
  EXPECT_EQ(b.start, 0u);
  EXPECT_EQ(b.scanned, 0u);
}

// A line fed in pieces, as reads bring it, with the start of the next
// line after it: the line comes out whole, once its line feed is in, and
// what follows stays buffered. A long line is kept in parts while it comes
// and joined into exactly its size, instead of a string that doubled.
TEST(ReadBuffer, TakesALineFedInPieces) {
  constexpr std::size_t part = ReadBuffer::partSize;
  struct Case {
    std::size_t length;
    std::size_t piece;
    std::string after;
  } cases[] = {
      {10, 3, ""},
      {10, 64, "next\n"},
      {part / 2 - 1, 64 << 10, ""},
      {part, 64 << 10, "next\n"},
      {3 * part + 5, 64 << 10, "next"},
      // The line feed comes alone at the start of a read, after parts were set aside.
      {2 * part, 2 * part, ""},
      {5 * part / 2, part + 7, "more\nnext\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "length " << c.length << ", pieces of " << c.piece);
    std::string line(c.length, 'x');
    // Puts a changing letter at every 997th byte, such as 'j' at 997, so that parts lost or joined
    // in the wrong order show up in the comparison.
    for (std::size_t i = 0; i < line.size(); i += 997) line[i] = char('a' + i % 26);
    const std::string stream = line + "\n" + c.after;
    ReadBuffer b;
    std::string taken;
    bool have = false;
    std::size_t fed = 0;
    // Stops at the first whole line, so some of the stream may not be fed yet. With length 10 and
    // pieces of 3, the 11 bytes go in as 3, 3, 3 and 2, and only the fourth takeLine succeeds.
    while (!have && fed < stream.size()) {
      const std::size_t n = std::min(c.piece, stream.size() - fed);
      b.append(stream.data() + fed, n);
      fed += n;
      have = b.takeLine(taken);
    }
    ASSERT_TRUE(have);
    EXPECT_EQ(taken, line);
    // Only lines longer than one part are held to this; shorter ones may keep spare capacity.
    if (c.length > part) { EXPECT_LT(taken.capacity() - taken.size(), 64u); }
    // Feeds whatever the loop left, possibly nothing, so that pending() must equal the whole of
    // `after`.
    b.append(stream.data() + fed, stream.size() - fed);
    EXPECT_EQ(b.pending(), c.after.size());
    const std::size_t feed = c.after.find('\n');
    // A remainder such as "next" has no line feed and just stays pending; "more\nnext\n" must give
    // "more" as the next line.
    if (feed != std::string::npos) {
      ASSERT_TRUE(b.takeLine(taken));
      EXPECT_EQ(taken, c.after.substr(0, feed));
    }
  }
}

}  // namespace
}  // namespace quorvane
