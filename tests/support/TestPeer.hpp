#pragma once

// A stand-in for the server on a local socket, for tests and benchmarks. It
// speaks the socket protocol with its own plain POSIX and Boost.JSON code
// (a handshake line and its answer, then one JSON header line plus the
// announced payload per call and per reply), so that a fault of the
// client's framing is not mirrored here. Every test scripts its answers.
// A call header longer than 64 MiB is read to its end without being kept
// and refused ("badRequest") in words that name its size, and the
// connection then closed, as a server that bounds what it reads does.

#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <memory>
#include <optional>
#include <string_view>
#include <string>
#include <thread>
#include <vector>

#include "support/Eventually.hpp"  // what the tests wait for the peer with

namespace quorvane::testing {

// One call as the peer read it.
struct PeerRequest {
  std::string headerText;
  boost::json::object header;
  std::optional<std::string> payload;
  int connection = 0;  // which accepted connection, from 1
  std::string type() const;
};

// What the peer writes back for one call (or for the handshake).
struct PeerReply {
  std::string bytes;                    // written as they are
  std::chrono::milliseconds delay{0};   // waited before writing
  std::size_t closeAfterBytes = std::string::npos;  // write this many bytes, then close
  bool closeAfter = false;              // close the connection after writing
  // Close the connection this long after writing, reading nothing more, as a
  // server's close(2) does (no shutdown first): a request the client wrote
  // meanwhile stays unread, and the client's read then fails with a reset.
  std::optional<std::chrono::microseconds> closeAfterDelay;
  // The same, once the client has sent something more (within 10 s).
  bool closeOnceSent = false;
  // Close as a server's abortive close does (SO_LINGER 0, no shutdown
  // first). A local socket knows no abortive close: the client sees an end
  // of stream, or a reset when the peer left bytes it was sent unread.
  bool reset = false;
  bool hang = false;                    // write nothing and wait until the peer stops
  std::chrono::milliseconds trickle{0}; // pause between single bytes
  std::string later;                    // more bytes, written after `laterDelay`
  std::chrono::microseconds laterDelay{0};

  static PeerReply ok(std::string_view type, const boost::json::value& data = nullptr);
  static PeerReply okBinary(std::string_view type, std::string_view mediaType, std::string payload);
  static PeerReply refusal(std::string_view code, std::string_view message, std::optional<std::string_view> field = std::nullopt);
  // One line: the text and a line feed.
  static PeerReply line(std::string_view text);
  static PeerReply raw(std::string bytes);
  static PeerReply close();
  static PeerReply never();

  static PeerReply accepted();
  static PeerReply refused(std::optional<std::string_view> reason = std::nullopt);
};

// The server's side of one live-session connection (a handshake with
// "use": "session"): one JSON text per line both ways. The test drives it
// from its own thread; the peer's reader keeps every frame the client sends.
class FrameLink {
 public:
  explicit FrameLink(int fd) : fd_(fd) {}
  FrameLink(const FrameLink&) = delete;
  FrameLink& operator=(const FrameLink&) = delete;

  // One frame: the text and a line feed. False when the connection took
  // not all of it (the client closed it, or the peer did).
  bool send(std::string_view text);
  // Bytes as they are (a frame cut short, a line over the limit).
  bool sendRaw(std::string_view bytes);
  // The peer's reader stops taking frames from the connection (after the
  // one it may be reading), so that what the client writes stays unread,
  // until `resumeReading()`, `close()` or the peer stops. Meanwhile the
  // client's closing is not seen either.
  void stopReading();
  void resumeReading();
  // The next frame the client sent that no earlier receive took; none once
  // the client closed and every frame was taken, or when `limit` passed.
  std::optional<std::string> receive(std::chrono::milliseconds limit = std::chrono::milliseconds(5000));
  // The same, parsed; an unparsable frame gives an empty object.
  std::optional<boost::json::object> receiveObject(std::chrono::milliseconds limit = std::chrono::milliseconds(5000));
  // Every frame the client sent so far.
  std::vector<std::string> frames() const;
  // Closes the connection from the server's side.
  void close();
  // Whether the client closed its side.
  bool clientClosed() const;
  // Waits until the client closed its side.
  bool waitForClientClose(std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) const;

  // Called by the peer's reader.
  void received(std::string frame);
  void ended();
  // Waits while reading is stopped.
  void waitToRead();

 private:
  int fd_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::mutex writing_;
  std::vector<std::string> frames_;
  std::size_t taken_ = 0;
  bool ended_ = false;
  bool closed_ = false;
  bool stopped_ = false;
};

// Frames of the server, for the scripts.
namespace frames {
// {"type":"hello","protocol":1,"server":"quorvaned","client_name":<name>}
std::string hello(std::string_view clientName = "Tests");
// {"type":"reply","id":<id>,"ok":{"type":<type>,"data":<data>}}
std::string ok(std::int64_t id, std::string_view type, const boost::json::value& data = nullptr);
// {"type":"reply","id":<id>,"error":{"code","message"}}
std::string refusal(std::int64_t id, std::string_view code, std::string_view message);
// The "id" of a client frame, or -1.
std::int64_t idOf(const boost::json::object& frame);
}  // namespace frames

class TestPeer {
 public:
  // Listens at "<private temporary folder>/<name>".
  explicit TestPeer(std::string name = "quorvaned.sock");
  // Listens at `path` exactly (its folder must exist).
  static std::unique_ptr<TestPeer> at(std::string path);
  ~TestPeer();
  TestPeer(const TestPeer&) = delete;
  TestPeer& operator=(const TestPeer&) = delete;

  const std::string& path() const { return path_; }
  const std::string& folder() const { return folder_; }

  // Scripts; the defaults accept every client and answer every call with
  // {"ok": {"type": <method>, "data": null}}.
  void onHandshake(std::function<PeerReply(const boost::json::object&)> script);
  void onCall(std::function<PeerReply(const PeerRequest&)> script);
  // Asked once a call's header line is read, before its payload: a reply
  // given here is written, once the payload came (as much of it as the
  // socket holds), and the connection then closed with the payload unread
  // (the client sees a reset), as a server that acts on the header alone
  // does. None: the payload is read and `onCall` answers. With a script
  // here, a header line is read without any byte after it.
  void onHeader(std::function<std::optional<PeerReply>(const PeerRequest&)> script);
  // The next call to arrive, on any connection, is not read: the peer closes
  // its connection with the request unread as soon as it comes.
  void closeOnNextArrival();

  // From now on a connection whose handshake carries "use": "session"
  // speaks frames (FrameLink) instead of calls.
  void useFrames();
  // Session connections: the first frame sent after the handshake (none:
  // nothing is sent), by default frames::hello(); and a script that answers
  // each frame the client sends with the frames it returns (by default
  // none: the test answers through the link).
  void sessionHello(std::optional<std::string> frame);
  void onFrame(std::function<std::vector<std::string>(const boost::json::object&)> script);
  // The next session connection not taken yet, waiting up to `limit`.
  std::shared_ptr<FrameLink> session(std::chrono::milliseconds limit = std::chrono::milliseconds(5000));
  int sessionsAccepted() const { return sessions_.load(); }

  int connectionsAccepted() const { return accepted_.load(); }
  int openConnections() const { return open_.load(); }
  int callsAnswered() const { return calls_.load(); }
  std::vector<boost::json::object> handshakes() const;
  std::vector<PeerRequest> requests() const;
  // Closes, from the server's side, every connection not inside a call.
  void closeIdleConnections();
  // Writes `bytes` on every connection not inside a call (as a server out
  // of step would); returns how many it wrote them on. When it returns, the
  // bytes are on the client's side of each socket.
  int writeToIdleConnections(std::string_view bytes);
  void stop();

 private:
  struct Private {};

 public:
  TestPeer(Private, std::string path, std::string folder);

 private:
  struct Connection {
    int fd = -1;
    int number = 0;
    bool inCall = false;
    bool done = false;
  };

  void listen();
  void acceptLoop();
  void serve(std::shared_ptr<Connection> c);
  // Reads one line into `line`; false at end of stream.
  bool readLine(int fd, std::string& pending, std::string& line, std::size_t limit);
  bool readExactly(int fd, std::string& pending, std::size_t n, std::string& out);
  void answer(const std::shared_ptr<Connection>& c, const PeerReply& reply);
  void hang();
  void serveSession(const std::shared_ptr<Connection>& c, std::string pending);

  std::string path_;
  std::string folder_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  std::thread acceptor_;

  mutable std::mutex mutex_;
  std::condition_variable stopped_;
  bool stopping_ = false;
  std::function<PeerReply(const boost::json::object&)> handshakeScript_;
  std::function<PeerReply(const PeerRequest&)> callScript_;
  std::function<std::optional<PeerReply>(const PeerRequest&)> headerScript_;
  std::atomic<bool> closeOnArrival_{false};
  bool frames_ = false;
  std::optional<std::string> sessionHello_;
  std::function<std::vector<std::string>(const boost::json::object&)> frameScript_;
  std::vector<std::shared_ptr<FrameLink>> links_;
  std::size_t linksTaken_ = 0;
  std::condition_variable linked_;
  std::atomic<int> sessions_{0};
  std::vector<boost::json::object> handshakes_;
  std::vector<PeerRequest> requests_;
  std::vector<std::shared_ptr<Connection>> connections_;
  std::vector<std::thread> workers_;

  std::atomic<int> accepted_{0};
  std::atomic<int> open_{0};
  std::atomic<int> calls_{0};
};

// A plain echo server on a local socket: every byte read is written back.
// The baseline of the benchmarks.
//
// With `answer`, it answers lines instead: each line read (without its line
// feed) is handed to `answer` with its number on the connection (from 0),
// and what that appends to `out` is written back, in one write per read.
// Such a peer does per request what the echo does (one read, one write, no
// parsing, no record of what it read), so a client of the line protocol is
// measured against the echo with no server work in between.
class EchoPeer {
 public:
  using Answer = std::function<void(std::size_t index, std::string_view line, std::string& out)>;
  explicit EchoPeer(Answer answer = {});
  ~EchoPeer();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string folder_;
  int listener_ = -1;
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<int> fds_;
  std::vector<std::thread> workers_;
  std::atomic<bool> stopping_{false};
};

}  // namespace quorvane::testing
