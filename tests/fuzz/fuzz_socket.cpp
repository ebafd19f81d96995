// The socket reader over a real Unix socket: a peer in this process admits
// the client by answering its handshake line with the input's first line,
// then sends the rest of the input and closes. The client reads replies
// until the connection fails.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "QuorvaneKit/Async/Async.hpp"
#include "QuorvaneKit/Errors/Errors.hpp"
#include "QuorvaneKit/Transport/Socket/detail/SocketConnection.hpp"
#include "fuzz/Fuzz.hpp"

using namespace quorvane;

namespace {

class Peer {
 public:
  Peer() {
    char folder[] = "/tmp/quorvane-fuzz-XXXXXX";
    if (!::mkdtemp(folder)) std::abort();
    path_ = std::string(folder) + "/s";
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path_.copy(address.sun_path, sizeof address.sun_path - 1);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 4) != 0)
      std::abort();
    std::thread([this] { serve(); }).detach();
  }

  const std::string& path() const { return path_; }

  void setAnswer(std::string_view bytes) {
    std::lock_guard lock(mutex_);
    answer_ = std::string(bytes);
  }

 private:
  void serve() {
    for (;;) {
      int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      // The client's handshake line first, then the answer, whole.
      char c;
      while (::read(fd, &c, 1) == 1 && c != '\n') {
      }
      std::string answer;
      {
        std::lock_guard lock(mutex_);
        answer = answer_;
      }
      std::string_view rest = answer;
      while (!rest.empty()) {
        ssize_t n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
        if (n <= 0) break;
        rest.remove_prefix(static_cast<std::size_t>(n));
      }
      ::shutdown(fd, SHUT_WR);
      char drain[4096];
      while (::read(fd, drain, sizeof drain) > 0) {
      }
      ::close(fd);
    }
  }

  std::string path_;
  int listener_ = -1;
  std::mutex mutex_;
  std::string answer_;
};

awaitable<void> exchange(SocketIdentity identity) {
  auto connection = co_await SocketConnection::open(identity, SocketUse::request);
  for (int i = 0; i < 64; ++i) {
    ReplyMessage reply = co_await connection->readReply();
    (void)reply;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Peer peer;
  peer.setAnswer(fuzz::textOf(data, size));
  SocketIdentity identity{peer.path(), {{"key", "fuzz"}}, std::chrono::seconds(5)};
  try {
    runTask(exchange(identity));
  } catch (const Error&) {
  }
  return 0;
}
