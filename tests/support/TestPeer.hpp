#pragma once

// A stand-in for the server on a local socket, for tests and benchmarks. It
// speaks the socket protocol with its own plain POSIX and Boost.JSON code
// (a handshake line and its answer, then one JSON header line plus the
// announced payload per call and per reply), so that a fault of the
// client's framing is not mirrored here. Every test scripts its answers.

#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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
  bool hang = false;                    // write nothing and wait until the peer stops
  std::chrono::milliseconds trickle{0}; // pause between single bytes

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

  int connectionsAccepted() const { return accepted_.load(); }
  int openConnections() const { return open_.load(); }
  int callsAnswered() const { return calls_.load(); }
  std::vector<boost::json::object> handshakes() const;
  std::vector<PeerRequest> requests() const;
  // Closes, from the server's side, every connection not inside a call.
  void closeIdleConnections();
  // Waits until `pred` holds or `limit` passes; returns whether it held.
  bool waitFor(const std::function<bool()>& pred, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) const;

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
class EchoPeer {
 public:
  EchoPeer();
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
