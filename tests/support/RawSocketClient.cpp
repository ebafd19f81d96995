/*
 * Sends bytes over a local stream socket with blocking calls and waits for the answer on the same
 * thread. Both exchanges first push their whole message through writeAll; echo then counts the
 * bytes that come back, while exchangeLine gathers them in pending_ up to a line feed. A failed
 * connect leaves fd_ at -1, so connected() has to be asked before either exchange.
 */
#include "support/RawSocketClient.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quorvane::testing {

RawSocketClient::RawSocketClient(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  // A path as long as sun_path is turned away too, which leaves room for the NUL that ends it.
  if (fd < 0 || path.size() >= sizeof a.sun_path) {
    if (fd >= 0) ::close(fd);
    return;
  }
  std::memcpy(a.sun_path, path.data(), path.size());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return;
  }
  fd_ = fd;
}

RawSocketClient::~RawSocketClient() {
  if (fd_ >= 0) ::close(fd_);
}

bool RawSocketClient::writeAll(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t w = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(w));
  }
  return true;
}

bool RawSocketClient::echo(std::string_view bytes) {
  if (!writeAll(bytes)) return false;
  char buf[4096];
  std::size_t got = 0;
  while (got < bytes.size()) {
    ssize_t r = ::read(fd_, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    got += static_cast<std::size_t>(r);
  }
  return true;
}

bool RawSocketClient::exchangeLine(std::string_view bytes, std::string& line) {
  if (!writeAll(bytes)) return false;
  std::size_t scanned = 0;
  for (;;) {
    // The search starts at the bytes not yet looked at, so a long line that comes in pieces is
    // scanned once. What follows the line feed stays in pending_ for the next call.
    std::size_t nl = pending_.find('\n', scanned);
    if (nl != std::string::npos) {
      line.assign(pending_, 0, nl);
      pending_.erase(0, nl + 1);
      return true;
    }
    scanned = pending_.size();
    char buf[65536];
    ssize_t r = ::read(fd_, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    pending_.append(buf, static_cast<std::size_t>(r));
  }
}

}  // namespace quorvane::testing
