#pragma once

// A stand-in for the server over HTTPS on 127.0.0.1, for tests and
// benchmarks: TLS (or plain HTTP) with keys and certificates the tests make
// at run time, optionally asking for or requiring a client certificate,
// answering each path through a script of its own (path -> handler), with
// WebSocket upgrades on the paths given to `webSocket`, and counting what
// it received. Written with blocking Boost.Beast and plain OpenSSL calls,
// apart from the client's own HTTP and TLS code.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "support/Eventually.hpp"  // what the tests wait for the peer with

struct x509_st;
struct evp_pkey_st;

namespace quorvane::testing {

// A private key made by the tests.
class TestKey {
 public:
  static TestKey p256();
  static TestKey p384();
  static TestKey rsa(int bits = 2048);

  evp_pkey_st* native() const { return key_.get(); }
  std::string privateKeyPEM() const;  // PKCS #8, "PRIVATE KEY"
  std::string sec1PEM() const;        // "EC PRIVATE KEY" (EC keys only)
  std::string privateKeyDER() const;  // PKCS #8
  std::string publicKeyDER() const;   // the SubjectPublicKeyInfo as OpenSSL writes it
  // Lowercase hexadecimal SHA-256 of publicKeyDER().
  std::string fingerprint() const;

 private:
  explicit TestKey(std::shared_ptr<evp_pkey_st> key) : key_(std::move(key)) {}
  std::shared_ptr<evp_pkey_st> key_;
};

struct CertificateShape {
  std::string commonName = "Quorvane test server";
  std::vector<std::string> dnsNames{};
  std::vector<std::string> ipAddresses{};
  // Relative to now.
  std::chrono::seconds notBefore = -std::chrono::hours(1);
  std::chrono::seconds notAfter = std::chrono::hours(24);
  bool authority = false;  // basicConstraints CA:TRUE
};

class TestCertificate {
 public:
  // A certificate of `key`, signed by `issuerKey` as `issuer`, or
  // self-signed when no issuer is given.
  static TestCertificate make(const TestKey& key, const CertificateShape& shape, const TestCertificate* issuer = nullptr,
                              const TestKey* issuerKey = nullptr);

  x509_st* native() const { return certificate_.get(); }
  std::string der() const;
  std::string pem() const;

 private:
  explicit TestCertificate(std::shared_ptr<x509_st> c) : certificate_(std::move(c)) {}
  std::shared_ptr<x509_st> certificate_;
};

// One request as the peer read it.
struct TlsRequest {
  std::string method;
  std::string target;  // as sent: "/request?x=1"
  std::string path;    // without the leading slash and the query: "request"
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  int connection = 0;  // which accepted connection, from 1
  std::optional<std::string> clientCertificate;  // DER of what the client presented

  // The first header of that name (any case), or none.
  std::optional<std::string> header(std::string_view name) const;
};

// What the peer answers to one request.
struct TlsReply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::chrono::milliseconds delay{0};  // waited before answering
  std::chrono::milliseconds trickle{0};  // the HTTP answer one byte at a time, this pause before each
  bool hang = false;                   // answers nothing until the peer stops
  bool close = false;                  // closes the connection after answering
  // Closes the connection abortively after answering (or after writing
  // `raw`): SO_LINGER 0, so that the client meets a reset.
  bool reset = false;
  std::optional<std::string> raw;      // written as they are instead of an HTTP answer
  // Interim answers ("100 Continue") written before the answer, this pause
  // before each.
  int interim = 0;
  std::chrono::milliseconds interimPause{0};
  // After answering, reads nothing more (no close_notify either) until the
  // client's side of the connection ends or the peer stops.
  bool stallAfter = false;
  // The body in chunks of this many bytes (Transfer-Encoding: chunked, each
  // chunk written on its own) instead of with a Content-Length.
  std::size_t chunked = 0;

  static TlsReply ok(std::string body, std::string contentType = "application/x-quorvane-message");
  static TlsReply json(std::string body, int status = 200);
  static TlsReply withStatus(int status, std::string body = {});
  static TlsReply redirect(int status, std::string location);
  static TlsReply never();
};

// The server's side of one WebSocket.
class WebSocketPeer {
 public:
  virtual ~WebSocketPeer() = default;
  virtual const TlsRequest& request() const = 0;
  // False when the message did not go out (the connection ended).
  virtual bool sendText(std::string_view text) = 0;
  virtual bool sendBinary(std::string_view bytes) = 0;
  // Writes the bytes as they are beneath the WebSocket, such as a frame
  // made by hand that breaks the protocol.
  virtual void sendRaw(std::string_view bytes) = 0;
  virtual void ping() = 0;
  // The next message; none once the client closed or the connection ended.
  virtual std::optional<std::string> receive() = 0;
  // The close code the client sent, once receive() returned none.
  virtual std::optional<std::uint16_t> closeCode() const = 0;
  virtual void close(std::uint16_t code, std::string_view reason = {}) = 0;
  // Pings the client sent that a receive has read (and so answered).
  virtual int pingsAnswered() const = 0;
  // Stops reading, so that pings go unanswered, until the client's side of
  // the connection ends or the peer stops.
  virtual void stall() = 0;
};

struct TlsPeerOptions {
  bool tls = true;  // false: plain HTTP
  // The server's key; its certificate names 127.0.0.1, ::1 and localhost
  // unless `chain` is given (leaf first, the leaf being of `key`).
  std::optional<TestKey> key{};
  std::vector<TestCertificate> chain{};
  bool askForClientCertificate = true;
  bool requireClientCertificate = false;
  // Decides whether a presented client certificate (DER) is accepted.
  std::function<bool(const std::string&)> acceptClientCertificate{};
  int tlsVersion = 0;  // 12 or 13 pins the protocol; 0 allows both
  // Session resumption (the session cache and tickets), as servers have it
  // by default.
  bool resumption = true;
  // Sessions are kept by the peer, and its tickets only name them (a
  // session cache, as servers may have), instead of carrying each session,
  // the client's certificate with it, to be decoded at every resumption.
  bool statefulSessions = false;
  // With `resumption`: sessions are given as ever (tickets issued, sessions
  // kept), at the same cost, but none a client offers is ever found again,
  // so that every handshake is full: a server whose ticket keys turned over
  // since the client's last visit, or whose cache lost the session. A
  // client's first handshake with a server that resumes costs that much.
  bool forgetSessions = false;
  // The peer's close after an answer that closes the connection sends
  // close_notify first (and waits for the client's).
  bool closeNotify = false;
  // A connection idle this long between requests is closed, as a server's
  // keep-alive timeout does; the peer takes `closing` to close it, during
  // which a request that arrives stays unread.
  std::optional<std::chrono::milliseconds> keepAlive{};
  std::chrono::milliseconds closing{0};
  // Answers say the keep-alive timeout ("Keep-Alive: timeout=…", in
  // seconds).
  bool announceKeepAlive = false;
  // An idle connection is closed with a reset instead of an end of stream.
  bool resetIdle = false;
  // An idle connection is closed after close_notify, without waiting for the
  // client's.
  bool closeNotifyIdle = false;
};

class TlsPeer {
 public:
  explicit TlsPeer(TlsPeerOptions options = {});
  ~TlsPeer();
  TlsPeer(const TlsPeer&) = delete;
  TlsPeer& operator=(const TlsPeer&) = delete;

  std::uint16_t port() const { return port_; }
  // "https://127.0.0.1:<port>" (or http).
  std::string baseURL() const;
  const TestKey& key() const { return *options_.key; }
  const TestCertificate& certificate() const { return options_.chain.front(); }
  // The fingerprint of the server's key.
  std::string fingerprint() const { return key().fingerprint(); }

  // From the next handshake on, the server's key is `key`, with a
  // certificate made as the first one was; the keys of its session tickets
  // stay, so that sessions given before still resume. Call it between
  // connections (TLS only).
  void replaceKey(TestKey key);

  // Scripts by path ("request", "register", "oauth/token"); a path without
  // a script answers 404.
  void route(std::string path, std::function<TlsReply(const TlsRequest&)> handler);
  // Asked once a request's head is read, before its body: a reply given
  // here is written (an HTTP answer, or `raw`; nothing when `raw` is
  // empty) and the connection then closed with the body unread, as a server
  // that acts on the head alone does (the client meets a reset). None: the
  // body is read and `route` answers.
  void routeHead(std::string path, std::function<std::optional<TlsReply>(const TlsRequest&)> handler);
  // The next request to arrive, on any kept connection, is not read: the
  // peer resets its connection as soon as it comes.
  void resetOnNextArrival();
  // From now on each connection is closed this long after each answer,
  // though the answer did not say so (no "Connection: close"); a request
  // that comes meanwhile is never read. None: connections are kept again.
  void closeAfterEachAnswer(std::optional<std::chrono::milliseconds> delay);
  // Closes every connection now waiting for its next request, once, as a
  // server's reload (or a load balancer's drain) does; counted in
  // idleClosed(). Returns how many it closed.
  int closeIdleConnections();
  // WebSocket upgrades on the path; the script runs on the connection's thread.
  void webSocket(std::string path, std::function<void(WebSocketPeer&)> handler);

  int requests(std::string_view path) const;  // requests read on that path
  int requestsTotal() const { return requests_.load(); }
  int connectionsAccepted() const { return accepted_.load(); }
  int handshakesCompleted() const { return handshakes_.load(); }
  int handshakesFailed() const { return failedHandshakes_.load(); }
  // Handshakes that resumed an earlier session.
  int handshakesResumed() const { return resumed_.load(); }
  // TLS 1.3 handshakes whose client offered a session to resume.
  int sessionsOffered() const { return offered_.load(); }
  // Connections the client ended with close_notify.
  int closeNotifiesReceived() const { return closeNotifies_.load(); }
  // Connections the peer closed for being idle.
  int idleClosed() const { return idleClosed_.load(); }
  int openConnections() const { return open_.load(); }
  // The CPU time the peer's workers have spent serving connections, their
  // handshakes, requests and answers (the accepting aside).
  std::chrono::nanoseconds servingCPU() const { return std::chrono::nanoseconds(servingCPU_.load()); }
  std::vector<TlsRequest> received() const;
  void stop();

 private:
  struct Connection;
  void acceptLoop();
  // A worker: serves the accepted connections, one at a time, until the
  // peer stops.
  void work();
  void serve(std::shared_ptr<Connection> c);
  template <class Stream>
  void exchange(Stream& stream, const std::shared_ptr<Connection>& c);
  TlsReply answer(const TlsRequest& r);
  void hang();

  TlsPeerOptions options_;
  std::shared_ptr<void> context_;  // the server's SSL_CTX
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::thread acceptor_;

  mutable std::mutex mutex_;
  std::condition_variable stopped_;
  bool stopping_ = false;
  std::map<std::string, std::function<TlsReply(const TlsRequest&)>, std::less<>> routes_;
  std::map<std::string, std::function<std::optional<TlsReply>(const TlsRequest&)>, std::less<>> heads_;
  std::atomic<bool> resetOnArrival_{false};
  std::atomic<int> closeAfterAnswerMs_{-1};
  std::map<std::string, std::function<void(WebSocketPeer&)>, std::less<>> sockets_;
  std::map<std::string, int, std::less<>> counts_;
  std::vector<TlsRequest> received_;
  std::vector<std::shared_ptr<Connection>> connections_;
  std::vector<std::thread> workers_;
  // Accepted connections no worker took yet, and the workers waiting for
  // one that none was given yet.
  std::deque<std::shared_ptr<Connection>> pending_;
  int idle_ = 0;
  std::condition_variable work_;

  std::atomic<int> accepted_{0};
  std::atomic<int> open_{0};
  std::atomic<int> requests_{0};
  std::atomic<int> handshakes_{0};
  std::atomic<int> failedHandshakes_{0};
  std::atomic<int> resumed_{0};
  std::atomic<int> offered_{0};
  std::atomic<int> closeNotifies_{0};
  std::atomic<int> idleClosed_{0};
  std::atomic<std::int64_t> servingCPU_{0};
};

}  // namespace quorvane::testing
