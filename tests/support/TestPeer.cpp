/*
 * Plays the server side of a local socket, with replies that the test scripts. TestPeer accepts on
 * one thread and gives each connection a worker, which reads a handshake line and then either
 * answers calls in a loop or passes a session's frames to a FrameLink that the test holds. Scripts
 * and records are shared under one mutex; a script is copied out under it and run without it, so
 * that it may itself use the peer's setters. stop() wakes the threads, joins the acceptor before
 * the workers, and only then closes the listener. EchoPeer is a smaller peer that sends bytes back
 * or answers lines.
 */
#include "support/TestPeer.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace quorvane::testing {

namespace json = boost::json;

// Gives an empty string where the header has no `type` or one that is not a string.
std::string PeerRequest::type() const {
  if (const json::value* t = header.if_contains("type"); t && t->is_string()) return std::string(t->get_string());
  return {};
}

PeerReply PeerReply::ok(std::string_view type, const json::value& data) {
  json::object ok;
  ok["type"] = type;
  ok["data"] = data;
  json::object envelope;
  envelope["ok"] = std::move(ok);
  return line(json::serialize(envelope));
}

// The payload follows the header's line feed directly and has none of its own: for the payload
// "abc" the header says length 3 and the reply ends at the c.
PeerReply PeerReply::okBinary(std::string_view type, std::string_view mediaType, std::string payload) {
  json::object ok;
  ok["type"] = type;
  ok["data"] = nullptr;
  json::object binary;
  binary["media_type"] = mediaType;
  binary["length"] = payload.size();
  json::object envelope;
  envelope["ok"] = std::move(ok);
  envelope["binary"] = std::move(binary);
  PeerReply r = line(json::serialize(envelope));
  r.bytes += payload;
  return r;
}

// Without a `field` the member is left out altogether rather than written as null.
PeerReply PeerReply::refusal(std::string_view code, std::string_view message, std::optional<std::string_view> field) {
  json::object error;
  error["code"] = code;
  error["message"] = message;
  if (field) error["field"] = *field;
  json::object envelope;
  envelope["error"] = std::move(error);
  return line(json::serialize(envelope));
}

// The line feed ends the reply for the client, so `text` should hold none itself. What
// json::serialize writes meets this, since it escapes line feeds inside strings.
PeerReply PeerReply::line(std::string_view text) {
  PeerReply r;
  // One allocation, so that a large reply costs the peer one copy.
  r.bytes.reserve(text.size() + 1);
  r.bytes.append(text);
  r.bytes += '\n';
  return r;
}

// Adds no line feed, so a test can send half a line or several at once.
PeerReply PeerReply::raw(std::string bytes) {
  PeerReply r;
  r.bytes = std::move(bytes);
  return r;
}

PeerReply PeerReply::close() {
  PeerReply r;
  r.closeAfter = true;
  return r;
}

// The flag makes answer() wait until the peer stops, and closesAfter counts it as the connection's
// end.
PeerReply PeerReply::never() {
  PeerReply r;
  r.hang = true;
  return r;
}

PeerReply PeerReply::accepted() { return line(R"({"outcome":"accepted"})"); }

PeerReply PeerReply::refused(std::optional<std::string_view> reason) {
  json::object o;
  o["outcome"] = "refused";
  if (reason) o["reason"] = *reason;
  return line(json::serialize(o));
}

// ------------------------------------------------------------ helpers

namespace {

// The folder is later removed with rmdir, which works only on an empty one, so the socket inside
// has to be unlinked first.
std::string privateFolder() {
  char templ[] = "/tmp/qk-peer-XXXXXX";
  if (!mkdtemp(templ)) throw std::runtime_error("mkdtemp failed");
  ::chmod(templ, 0700);
  return templ;
}

// Once this returns, clients can connect even before a thread accepts them, because the kernel
// queues them. A socket file left at `path` would make bind fail, hence the unlink before it.
int listenAt(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  if (path.size() >= sizeof a.sun_path) throw std::runtime_error("path too long for the peer");
  std::memcpy(a.sun_path, path.data(), path.size());
  ::unlink(path.c_str());
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("bind failed: " + std::string(strerror(errno)));
  if (::listen(fd, 64) != 0) throw std::runtime_error("listen failed");
  return fd;
}

// Whether the connection ends with this reply.
bool closesAfter(const PeerReply& r) {
  // npos in closeAfterBytes means that nothing is cut. Any other number ends the connection, even
  // one larger than the reply.
  return r.hang || r.closeAfter || r.reset || r.closeAfterDelay || r.closeOnceSent || r.closeAfterBytes != std::string::npos;
}

// Makes the coming close(2) of `fd` abortive.
void lingerNot(int fd) {
  linger abortive{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
}

// Reads one line from `fd` and nothing past it, so that what follows stays
// unread in the socket.
bool readLineAlone(int fd, std::string& pending, std::string& line, std::size_t limit) {
  // `pending` must hold no line feed on entry, since only newly arrived bytes are searched for
  // one; serve checks this before it chooses this reader.
  for (;;) {
    char buf[65536];
    // MSG_PEEK shows the bytes without taking them, so the read below can stop at the line feed.
    // With "ab\ncd" queued, `take` is 3 and "cd" stays in the socket.
    ssize_t r = ::recv(fd, buf, sizeof buf, MSG_PEEK);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    const auto* nl = static_cast<const char*>(std::memchr(buf, '\n', static_cast<std::size_t>(r)));
    const std::size_t take = nl ? static_cast<std::size_t>(nl - buf) + 1 : static_cast<std::size_t>(r);
    for (std::size_t got = 0; got < take;) {
      ssize_t n = ::read(fd, buf + got, take - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      got += static_cast<std::size_t>(n);
    }
    pending.append(buf, take);
    if (nl) {
      line = pending.substr(0, pending.size() - 1);
      pending.clear();
      return true;
    }
    // The bytes stay in `pending`, whose size then tells the caller that the limit and not the end
    // of the stream stopped the reading.
    if (pending.size() > limit) return false;
  }
}

// Waits until `n` bytes wait unread on `fd`, or until their number stops
// growing (a writer held up by the full socket).
void awaitUnread(int fd, std::size_t n) {
  int last = -1;
  // Looks about once a millisecond and gives up after 20 looks in a row that found no change. Any
  // growth sets the count back to 0, so a slow writer is waited for as long as it makes progress.
  for (int unchanged = 0; unchanged < 20;) {
    int queued = 0;
    if (::ioctl(fd, FIONREAD, &queued) < 0 || static_cast<std::size_t>(queued) >= n) return;
    unchanged = queued == last ? unchanged + 1 : 0;
    last = queued;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Waits until `fd` is readable. A thread blocked in read(2) on a local
// socket is woken whenever the other side takes bytes it was sent (the
// socket's room to write grew), finds nothing and sleeps again: a client
// that reads its reply after the peer went back to its read pays the peer a
// second wake-up each round trip, and one that reads sooner does not. poll(2)
// wakes only for what it waits for, as a server's event loop does, so every
// client meets the same peer; the extra call lengthens every round trip
// alike (the echo's too, which lowers a ratio over it).
bool awaitReadable(int fd) {
  pollfd p{fd, POLLIN, 0};
  for (;;) {
    // There is no time limit. stop() frees a worker that waits here by shutting its socket down,
    // which poll reports, and the read that follows finds the end.
    int r = ::poll(&p, 1, -1);
    if (r > 0) return true;
    if (r < 0 && errno != EINTR) return false;
  }
}

// The longest call header the peer reads, as a server bounds what it holds.
constexpr std::size_t requestHeaderLimit = std::size_t(64) << 20;

// Reads the rest of a line that passed the limit, keeping none of it, and
// counts it: `size` is the line's length without its line feed, `pending`
// what came after it. False at end of stream.
bool skipLine(int fd, std::string& pending, std::size_t& size) {
  // What was already held counts as part of the line, since the caller found no line feed in it.
  size = pending.size();
  pending.clear();
  char buf[65536];
  for (;;) {
    ssize_t r = ::read(fd, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    const void* nl = std::memchr(buf, '\n', std::size_t(r));
    if (!nl) {
      size += std::size_t(r);
      continue;
    }
    const std::size_t at = std::size_t(static_cast<const char*>(nl) - buf);
    // With 100 bytes counted so far and "ab\ncd" just read, `at` is 2, the size becomes 102 and
    // "cd" is kept as the start of what follows.
    size += at;
    pending.assign(buf + at + 1, std::size_t(r) - at - 1);
    return true;
  }
}

// "79.0 MiB (82,836,900 bytes)".
std::string sizeInWords(std::size_t bytes) {
  char mebibytes[32];
  std::snprintf(mebibytes, sizeof mebibytes, "%.1f MiB", double(bytes) / double(1u << 20));
  std::string digits = std::to_string(bytes), grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the number of digits left is a multiple of three: 1234567 has 6 left
    // at index 1 and 3 left at index 4, which gives 1,234,567.
    if (i != 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return std::string(mebibytes) + " (" + grouped + " bytes)";
}

// A server's refusal of a header it would not hold, which names its size;
// the connection then ends, since what may follow the header is unknown.
PeerReply headerTooLarge(std::size_t size) {
  // Shifting the limit right by 20 turns it back into whole mebibytes, so the message says 64.
  PeerReply r = PeerReply::refusal("badRequest", "The request is too large for the server: its header is " + sizeInWords(size) +
                                                     ", and the server reads at most " + std::to_string(requestHeaderLimit >> 20) + " MiB.");
  r.closeAfter = true;
  return r;
}

bool sendAll(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    // MSG_NOSIGNAL turns a write to a client that has gone into an error; otherwise SIGPIPE could
    // end the whole test process. A send may also take only part of the bytes, so the loop goes on
    // with the rest.
    ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

}  // namespace

// ------------------------------------------------------------ session frames

bool FrameLink::send(std::string_view text) {
  // Text and line feed go out in one sendRaw call, so a frame sent from another thread cannot come
  // between them.
  std::string line(text);
  line += '\n';
  return sendRaw(line);
}

bool FrameLink::sendRaw(std::string_view bytes) {
  // This lock is not mutex_: a send held up by a full socket leaves received() and close() free to
  // run, and the shutdown in close() is what gets such a send to return.
  std::lock_guard lock(writing_);
  return sendAll(fd_, bytes.data(), bytes.size());
}

// A reader already inside readLine still delivers the line it waits for. The stop holds from its
// next waitToRead.
void FrameLink::stopReading() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
}

void FrameLink::resumeReading() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = false;
  }
  changed_.notify_all();
}

void FrameLink::waitToRead() {
  std::unique_lock lock(mutex_);
  // close() lets the reader past a stop as well, so that it can run into the end of the connection
  // and finish.
  changed_.wait(lock, [this] { return !stopped_ || closed_; });
}

std::optional<std::string> FrameLink::receive(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  if (!changed_.wait_for(lock, limit, [this] { return taken_ < frames_.size() || ended_; })) return std::nullopt;
  // taken_ is only an index and frames_ keeps everything, so frames() still gives the full
  // history. Frames that came before the end are handed out after it too; nothing is returned once
  // the limit passed or the connection ended with all of them taken.
  if (taken_ < frames_.size()) return frames_[taken_++];
  return std::nullopt;
}

std::optional<json::object> FrameLink::receiveObject(std::chrono::milliseconds limit) {
  auto text = receive(limit);
  if (!text) return std::nullopt;
  json::error_code ec;
  json::value v = json::parse(*text, ec);
  // A frame that is not a JSON object gives an empty object, so that nullopt keeps meaning that no
  // frame came.
  if (ec || !v.is_object()) return json::object();
  return v.get_object();
}

std::vector<std::string> FrameLink::frames() const {
  std::lock_guard lock(mutex_);
  return frames_;
}

// Shuts the socket down in both directions and wakes a stopped reader, but leaves the descriptor
// open: serve owns it and closes it once the session's loop has ended.
void FrameLink::close() {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    closed_ = true;
    ::shutdown(fd_, SHUT_RDWR);
  }
  changed_.notify_all();
}

// True once the session's reading loop is over, which also happens after this side's own close().
bool FrameLink::clientClosed() const {
  std::lock_guard lock(mutex_);
  return ended_;
}

bool FrameLink::waitForClientClose(std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [this] { return ended_; });
}

void FrameLink::received(std::string frame) {
  {
    std::lock_guard lock(mutex_);
    frames_.push_back(std::move(frame));
  }
  changed_.notify_all();
}

void FrameLink::ended() {
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
  }
  changed_.notify_all();
}

namespace frames {

std::string hello(std::string_view clientName) {
  json::object o;
  o["type"] = "hello";
  o["protocol"] = 1;
  o["server"] = "quorvaned";
  o["client_name"] = clientName;
  return json::serialize(o);
}

namespace {

// The reply to call `id`, its `outcome` ("ok" or "error") holding `body`.
std::string reply(std::int64_t id, std::string_view outcome, json::object body) {
  json::object o;
  o["type"] = "reply";
  o["id"] = id;
  o[outcome] = std::move(body);
  return json::serialize(o);
}

}  // namespace

std::string ok(std::int64_t id, std::string_view type, const json::value& data) {
  return reply(id, "ok", json::object{{"type", type}, {"data", data}});
}

std::string refusal(std::int64_t id, std::string_view code, std::string_view message) {
  return reply(id, "error", json::object{{"code", code}, {"message", message}});
}

// Gives -1 where `id` is missing or not an integer. A value written as 5.0 is parsed as a double,
// so it gives -1 as well.
std::int64_t idOf(const json::object& frame) {
  if (const json::value* id = frame.if_contains("id"); id && id->is_int64()) return id->get_int64();
  return -1;
}

}  // namespace frames

// ------------------------------------------------------------ the peer

TestPeer::TestPeer(std::string name) : TestPeer(Private{}, "", privateFolder()) {
  path_ = folder_ + "/" + name;
  listen();
}

// Until a test scripts otherwise, a handshake is accepted and a call is answered ok with its own
// type.
TestPeer::TestPeer(Private, std::string path, std::string folder) : path_(std::move(path)), folder_(std::move(folder)) {
  handshakeScript_ = [](const json::object&) { return PeerReply::accepted(); };
  sessionHello_ = frames::hello();
  callScript_ = [](const PeerRequest& r) { return PeerReply::ok(r.type()); };
}

// The empty folder tells stop() that there is none to remove; it unlinks only the socket at
// `path`.
std::unique_ptr<TestPeer> TestPeer::at(std::string path) {
  auto peer = std::make_unique<TestPeer>(Private{}, std::move(path), std::string());
  peer->listen();
  return peer;
}

void TestPeer::listen() {
  listener_ = listenAt(path_);
  // The pipe has to exist before the thread starts, since acceptLoop polls its reading end from
  // the first round on.
  if (::pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  acceptor_ = std::thread([this] { acceptLoop(); });
}

TestPeer::~TestPeer() { stop(); }

// serve copies the script under the same lock before it runs it, so a change reaches the next
// handshake and not one already being answered.
void TestPeer::onHandshake(std::function<PeerReply(const json::object&)> script) {
  std::lock_guard lock(mutex_);
  handshakeScript_ = std::move(script);
}

void TestPeer::onCall(std::function<PeerReply(const PeerRequest&)> script) {
  std::lock_guard lock(mutex_);
  callScript_ = std::move(script);
}

void TestPeer::onHeader(std::function<std::optional<PeerReply>(const PeerRequest&)> script) {
  std::lock_guard lock(mutex_);
  headerScript_ = std::move(script);
}

// Works once, for whichever connection next becomes readable between calls: serve takes the flag
// back with an exchange, so no second connection sees it.
void TestPeer::closeOnNextArrival() { closeOnArrival_ = true; }

// serve reads the flag together with the handshake script, so it counts for handshakes read after
// this call. Without it a session handshake goes on to the loop of calls.
void TestPeer::useFrames() {
  std::lock_guard lock(mutex_);
  frames_ = true;
}

// With nullopt a session starts without a greeting.
void TestPeer::sessionHello(std::optional<std::string> frame) {
  std::lock_guard lock(mutex_);
  sessionHello_ = std::move(frame);
}

void TestPeer::onFrame(std::function<std::vector<std::string>(const json::object&)> script) {
  std::lock_guard lock(mutex_);
  frameScript_ = std::move(script);
}

// Hands out the sessions in the order they began, each one once, and gives a null pointer when no
// further one begins within `limit`.
std::shared_ptr<FrameLink> TestPeer::session(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  if (!linked_.wait_for(lock, limit, [this] { return linksTaken_ < links_.size(); })) return nullptr;
  return links_[linksTaken_++];
}

// `pending` holds what was read past the handshake line, which may already be the first frames, so
// it must be passed on and not dropped.
void TestPeer::serveSession(const std::shared_ptr<Connection>& c, std::string pending) {
  auto link = std::make_shared<FrameLink>(c->fd);
  std::optional<std::string> hello;
  {
    std::lock_guard lock(mutex_);
    links_.push_back(link);
    hello = sessionHello_;
  }
  ++sessions_;
  linked_.notify_all();
  if (hello) link->send(*hello);
  std::string line;
  for (;;) {
    link->waitToRead();
    if (!readLine(c->fd, pending, line, std::size_t(64) << 20)) break;
    std::function<std::vector<std::string>(const json::object&)> script;
    {
      // Fetched again for each frame, so onFrame can change the script in the middle of a session.
      std::lock_guard lock(mutex_);
      script = frameScript_;
    }
    // Recorded before the answers go out: a test whose client has seen an answer also finds the
    // frame that caused it.
    link->received(line);
    if (script) {
      json::error_code ec;
      json::value v = json::parse(line, ec);
      // A frame that is not a JSON object reaches the script as an empty object.
      for (const auto& answer : script(!ec && v.is_object() ? v.get_object() : json::object())) link->send(answer);
    }
  }
  // Wakes a test that waits in receive or waitForClientClose, which would otherwise sit out its
  // whole limit.
  link->ended();
}

std::vector<json::object> TestPeer::handshakes() const {
  std::lock_guard lock(mutex_);
  return handshakes_;
}

std::vector<PeerRequest> TestPeer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

// A connection counts as idle while no call script runs or answers on it, so one in its handshake
// or in a session is shut down too. The worker then meets the end of the stream and closes the
// descriptor itself.
void TestPeer::closeIdleConnections() {
  std::lock_guard lock(mutex_);
  for (auto& c : connections_)
    if (!c->inCall && !c->done) ::shutdown(c->fd, SHUT_RDWR);
}

// Sends bytes that no call asked for and gives the number of connections that took all of them.
int TestPeer::writeToIdleConnections(std::string_view bytes) {
  std::lock_guard lock(mutex_);
  int written = 0;
  for (auto& c : connections_)
    if (!c->inCall && !c->done && sendAll(c->fd, bytes.data(), bytes.size())) ++written;
  return written;
}

void TestPeer::stop() {
  std::vector<std::shared_ptr<FrameLink>> links;
  {
    std::lock_guard lock(mutex_);
    // A second call does nothing, so a test may stop the peer itself before the destructor does.
    if (stopping_) return;
    stopping_ = true;
    // The shutdown wakes workers blocked in poll, read or send; they then leave their loops.
    for (auto& c : connections_)
      if (!c->done) ::shutdown(c->fd, SHUT_RDWR);
    // Copied out so that the links' own locks are taken after mutex_ is released.
    links = links_;
  }
  // A reader told to stop reading reads on, to the connection's end.
  for (auto& link : links) link->resumeReading();
  // Ends the waits in hang() and the delays in answer(), which no shutdown would reach.
  stopped_.notify_all();
  if (wake_[1] >= 0) {
    char b = 1;
    (void)!::write(wake_[1], &b, 1);
  }
  // Only the accepting thread adds to workers_, so once it has ended the swap below gets every
  // worker.
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mutex_);
    // The threads are moved out and the lock is dropped before the joins, because each worker
    // needs mutex_ to finish; joining with it held would never end.
    workers.swap(workers_);
  }
  for (auto& t : workers) t.join();
  // The accepting thread polls the listener and the pipe, so both are closed only after it has
  // been joined.
  if (listener_ >= 0) ::close(listener_);
  for (int fd : wake_)
    if (fd >= 0) ::close(fd);
  ::unlink(path_.c_str());
  if (!folder_.empty()) ::rmdir(folder_.c_str());
}

void TestPeer::acceptLoop() {
  for (;;) {
    // Waits on the pipe beside the listener, so that the byte stop() writes ends the loop without
    // a client having to connect.
    pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    // A connection accepted after stop() went through the list would not be shut down by it, and
    // the join would wait on its worker. Checking under the lock means each connection is either
    // in that list or closed here.
    if (stopping_) {
      ::close(fd);
      return;
    }
    auto c = std::make_shared<Connection>();
    c->fd = fd;
    c->number = ++accepted_;
    ++open_;
    connections_.push_back(c);
    workers_.emplace_back([this, c] { serve(c); });
  }
}

// Hands out one line per call and leaves the bytes after it in `pending`, so the same string has
// to be passed for the connection's whole life. False means the end of the stream, an error, or
// more than `limit` bytes held without a line feed.
bool TestPeer::readLine(int fd, std::string& pending, std::string& line, std::size_t limit) {
  std::size_t scanned = 0;
  for (;;) {
    std::size_t nl = pending.find('\n', scanned);
    if (nl != std::string::npos) {
      line = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      return true;
    }
    // With "ab" held and no line feed in it, the next search begins at index 2.
    scanned = pending.size();
    if (pending.size() > limit) return false;
    char buf[65536];
    ssize_t r = ::read(fd, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    pending.append(buf, static_cast<std::size_t>(r));
  }
}

// Uses up `pending` before it reads from the socket, and keeps any surplus there as the start of
// the next request. For n = 0 it gives an empty string without reading.
bool TestPeer::readExactly(int fd, std::string& pending, std::size_t n, std::string& out) {
  while (pending.size() < n) {
    char buf[65536];
    ssize_t r = ::read(fd, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    pending.append(buf, static_cast<std::size_t>(r));
  }
  out = pending.substr(0, n);
  pending.erase(0, n);
  return true;
}

void TestPeer::hang() {
  std::unique_lock lock(mutex_);
  stopped_.wait(lock, [this] { return stopping_; });
}

// Plays out a reply in a fixed order: the delay, the bytes, the later bytes, then the way the
// connection ends. It does not close the descriptor; serve does so after asking closesAfter.
void TestPeer::answer(const std::shared_ptr<Connection>& c, const PeerReply& reply) {
  if (reply.hang) {
    hang();
    return;
  }
  if (reply.delay.count() > 0) {
    std::unique_lock lock(mutex_);
    // Waits on the condition instead of sleeping, so that stop() cuts the delay short.
    stopped_.wait_for(lock, reply.delay, [this] { return stopping_; });
  }
  // A reply of 10 bytes with closeAfterBytes 4 sends 4; with npos it sends all 10.
  std::size_t n = std::min(reply.closeAfterBytes, reply.bytes.size());
  if (reply.trickle.count() > 0) {
    for (std::size_t i = 0; i < n; ++i) {
      if (!sendAll(c->fd, reply.bytes.data() + i, 1)) break;
      std::this_thread::sleep_for(reply.trickle);
    }
  } else {
    sendAll(c->fd, reply.bytes.data(), n);
  }
  if (!reply.later.empty()) {
    {
      std::unique_lock lock(mutex_);
      stopped_.wait_for(lock, reply.laterDelay, [this] { return stopping_; });
    }
    sendAll(c->fd, reply.later.data(), reply.later.size());
  }
  if (reply.closeAfterDelay) std::this_thread::sleep_for(*reply.closeAfterDelay);
  if (reply.closeOnceSent) {
    // Returns when the client sends more or closes its side, at the latest after 10 seconds. Only
    // then does serve go on to close the connection.
    pollfd p{c->fd, POLLIN, 0};
    (void)::poll(&p, 1, 10000);
  }
  if (reply.reset) {
    // Closed by serve, with no shutdown first.
    lingerNot(c->fd);
    return;
  }
  if (reply.closeAfter || reply.closeAfterBytes != std::string::npos) ::shutdown(c->fd, SHUT_RDWR);
}

// Runs on the connection's own thread from the handshake to the close. Each way out of the loops
// ends in the locked block at the bottom, which is the one place where the descriptor is closed.
void TestPeer::serve(std::shared_ptr<Connection> c) {
  std::string pending, line;
  bool alive = readLine(c->fd, pending, line, 1 << 20);
  if (alive) {
    json::error_code ec;
    json::value v = json::parse(line, ec);
    // A handshake that is not a JSON object is still recorded and given to the script, as an empty
    // object.
    json::object fields = (!ec && v.is_object()) ? v.get_object() : json::object();
    std::function<PeerReply(const json::object&)> script;
    bool frames = false;
    {
      std::lock_guard lock(mutex_);
      handshakes_.push_back(fields);
      script = handshakeScript_;
      frames = frames_;
    }
    PeerReply reply = script(fields);
    answer(c, reply);
    alive = !closesAfter(reply);
    const json::value* use = fields.if_contains("use");
    // A session begins only if the connection stays open, frames are switched on, the client asked
    // for "session", and the reply holds "accepted" in quotes. The reply is searched as text
    // because a script may have written it as raw bytes.
    if (alive && frames && use && use->is_string() && use->get_string() == "session" &&
        reply.bytes.find("\"accepted\"") != std::string::npos) {
      serveSession(c, std::move(pending));
      // The session has run to its end by now, so the loop of calls is skipped.
      alive = false;
    }
  }
  while (alive) {
    // Bytes already held may be the next request, sent together with the last one. poll knows
    // nothing of them, so waiting then could last forever.
    if (pending.empty()) {
      if (!awaitReadable(c->fd)) break;
      if (closeOnArrival_.exchange(false)) {
        // Closed by serve with the request unread.
        lingerNot(c->fd);
        break;
      }
    }
    std::function<std::optional<PeerReply>(const PeerRequest&)> onHeader;
    {
      std::lock_guard lock(mutex_);
      onHeader = headerScript_;
    }
    // A peer that may act on the header alone leaves the payload unread.
    const bool headerAlone = onHeader && pending.find('\n') == std::string::npos;
    // readLineAlone cannot take a line that is already in `pending`, so readLine serves that case
    // even when a header script is set.
    if (!(headerAlone ? readLineAlone(c->fd, pending, line, requestHeaderLimit)
                      : readLine(c->fd, pending, line, requestHeaderLimit))) {
      // Over the limit (not at the end of the stream): read to its end and refused.
      std::size_t size = 0;
      if (pending.size() > requestHeaderLimit && skipLine(c->fd, pending, size)) answer(c, headerTooLarge(size));
      break;
    }
    PeerRequest request;
    // The text is kept beside the parsed header, so a line that is not a JSON object can still be
    // examined; its `header` is then left as it was made.
    request.headerText = line;
    request.connection = c->number;
    json::error_code ec;
    json::value v = json::parse(line, ec);
    if (!ec && v.is_object()) request.header = v.get_object();
    // A header script that returns nothing lets the request go on to the payload and the call
    // script.
    if (std::optional<PeerReply> early = onHeader ? onHeader(request) : std::nullopt) {
      {
        std::lock_guard lock(mutex_);
        // Recorded without its payload, which was not read.
        requests_.push_back(request);
      }
      // The whole request came (as far as the socket holds it), none of its
      // payload read.
      if (const json::value* b = request.header.if_contains("binary"); headerAlone && b && b->is_object())
        if (const json::value* length = b->get_object().if_contains("length"); length && length->is_int64())
          awaitUnread(c->fd, static_cast<std::size_t>(length->get_int64()));
      answer(c, *early);
      // Closed by serve with the payload unread.
      lingerNot(c->fd);
      break;
    }
    if (const json::value* b = request.header.if_contains("binary"); b && b->is_object()) {
      const json::value* length = b->get_object().if_contains("length");
      // A `binary` object whose length is missing or not an integer counts as 0 bytes, and the
      // request gets an empty payload.
      std::size_t n = length && length->is_int64() ? static_cast<std::size_t>(length->get_int64()) : 0;
      std::string payload;
      // If the stream ends before the whole payload came, the request is neither recorded nor
      // answered.
      if (!readExactly(c->fd, pending, n, payload)) break;
      request.payload = std::move(payload);
    }
    std::function<PeerReply(const PeerRequest&)> script;
    {
      std::lock_guard lock(mutex_);
      // Recorded before the script runs, so a test whose client has the reply finds the request in
      // requests().
      requests_.push_back(request);
      script = callScript_;
      // Keeps closeIdleConnections and writeToIdleConnections away from this connection until its
      // answer is out.
      c->inCall = true;
    }
    PeerReply reply = script(request);
    answer(c, reply);
    {
      std::lock_guard lock(mutex_);
      c->inCall = false;
    }
    // Counted after answer() returns, so a client can hold the reply a moment before the number
    // moves.
    ++calls_;
    if (closesAfter(reply)) break;
  }
  // Closing and marking as done happen under one lock. stop() and the idle functions look at
  // `done` under it too, so they cannot touch a descriptor number that the system has since given
  // to something else.
  std::lock_guard lock(mutex_);
  ::close(c->fd);
  c->done = true;
  --open_;
}

// ------------------------------------------------------------ echo

namespace {

// Sends each chunk back as it came, without looking for lines.
void echoBytes(int fd) {
  char buf[65536];
  for (;;) {
    if (!awaitReadable(fd)) break;
    ssize_t r = ::read(fd, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0 || !sendAll(fd, buf, static_cast<std::size_t>(r))) break;
  }
}

void answerLines(int fd, const EchoPeer::Answer& answer) {
  char buf[65536];
  std::string partial, out;
  std::size_t index = 0;
  for (;;) {
    if (!awaitReadable(fd)) break;
    ssize_t r = ::read(fd, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    out.clear();
    std::string_view got(buf, static_cast<std::size_t>(r));
    for (std::size_t nl; (nl = got.find('\n')) != std::string_view::npos; got.remove_prefix(nl + 1)) {
      if (partial.empty()) {
        // A line that lies whole in the buffer is passed as a view without a copy, so the view is
        // good only during the call.
        answer(index++, got.substr(0, nl), out);
      } else {
        partial.append(got.substr(0, nl));
        answer(index++, partial, out);
        partial.clear();
      }
    }
    partial.append(got);
    if (!out.empty() && !sendAll(fd, out.data(), out.size())) break;
  }
}

}  // namespace

EchoPeer::EchoPeer(Answer answer) : folder_(privateFolder()) {
  path_ = folder_ + "/echo.sock";
  listener_ = listenAt(path_);
  acceptor_ = std::thread([this, answer = std::move(answer)] {
    for (;;) {
      int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      std::lock_guard lock(mutex_);
      if (stopping_) {
        ::close(fd);
        return;
      }
      fds_.push_back(fd);
      // Each worker gets its own copy of the answer function; state that such copies share needs
      // its own locking.
      workers_.emplace_back([fd, answer] {
        if (answer)
          answerLines(fd, answer);
        else
          echoBytes(fd);
      });
    }
  });
}

// Takes the threads down in order: the acceptor first, so that no connection is added any more,
// then the workers, and the descriptors after the last thread that uses them.
EchoPeer::~EchoPeer() {
  // Set before the connection below, so that the acceptor sees it when that connection arrives,
  // closes its end and returns.
  stopping_ = true;
  // A connection of our own wakes the accepting thread, which then ends.
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  // The length needs no check here, since listenAt already refused a path that does not fit.
  std::memcpy(a.sun_path, path_.data(), path_.size());
  (void)::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  acceptor_.join();
  ::close(fd);
  {
    std::lock_guard lock(mutex_);
    // Shutting down wakes the workers from poll or send while their descriptors stay valid;
    // closing waits until they are joined.
    for (int fd : fds_) ::shutdown(fd, SHUT_RDWR);
  }
  for (auto& t : workers_) t.join();
  for (int fd : fds_) ::close(fd);
  ::close(listener_);
  ::unlink(path_.c_str());
  ::rmdir(folder_.c_str());
}

}  // namespace quorvane::testing
