/*
 * Shows a sign-in page through an opener program and waits on a loopback port for the redirect.
 * start() listens, writes the port and a random token to a rendezvous file named after the scheme,
 * spawns the opener and leaves a Run to a worker thread. deliverWebAuthenticationCallback() is the
 * other end: it reads that file, connects and sends the token and the URL. cancel() merely signals
 * the worker, so the completion runs on the worker thread whatever the outcome.
 */
#include "Platform/WebAuthenticationDesktop.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/url/parse.hpp>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "Platform/PrivateFolder.hpp"

extern char** environ;

namespace quorvane::platform {

namespace {

// Folds ASCII letters only, so the result doesn't depend on the locale.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// A scheme in lower case, or "" when the text is none (RFC 3986: a letter,
// then letters, digits, "+", "-" and ".").
std::string schemeName(std::string_view s) {
  // The result becomes part of a file name, and the characters let through below include no slash.
  // Lower case brings both ends to the same file: "MyApp" and "myapp" both lead to
  // "myapp.callback", while "1app" gives "".
  if (s.empty() || s.size() > 64) return {};
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!letter && (i == 0 || !other)) return {};
    out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return out;
}

// The folder exists, is a directory (not a link) of this user, and only
// this user can enter it.
bool prepareFolder(const std::filesystem::path& dir) { return makePrivateFolder(dir) == 0; }

std::string randomToken() {
  unsigned char bytes[32];
  // 32 bytes make 64 hex digits. An empty token means there was no randomness, and start() then
  // gives up.
  if (RAND_bytes(bytes, sizeof bytes) != 1) return {};
  static constexpr char digits[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    token += digits[b >> 4];
    token += digits[b & 15];
  }
  return token;
}

// One file per scheme and folder, so a later session of the same scheme replaces the file of an
// earlier one.
std::filesystem::path rendezvousFile(const std::filesystem::path& dir, const std::string& scheme) {
  return dir / (scheme + ".callback");
}

bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes counts as a failure too, as it would otherwise loop for ever.
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool sendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL turns a peer that has gone into an error return; without it SIGPIPE could end
    // the process.
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Written whole under a temporary name, then renamed into place.
bool writeRendezvous(const std::filesystem::path& file, int port, const std::string& token) {
  // Appended piece by piece: g++ 12 misreads `"." + name` as a copy that may overlap.
  std::string hidden = ".";
  // "myapp.callback" gives the template ".myapp.callback.XXXXXX". It lies in the same folder, so
  // the rename stays on one file system and a reader finds either the old file or the whole new
  // one.
  hidden += file.filename().string();
  hidden += ".XXXXXX";
  std::string temp = (file.parent_path() / hidden).string();
  std::vector<char> name(temp.begin(), temp.end());
  // mkostemp fills in the name in place, so it needs a writable buffer that ends in a null.
  name.push_back('\0');
  Fd fd(::mkostemp(name.data(), O_CLOEXEC));
  if (!fd) return false;
  std::string text = std::to_string(port) + " " + token + "\n";
  bool ok = ::fchmod(fd.get(), 0600) == 0 && writeAll(fd.get(), text);
  fd.reset();
  if (!ok || ::rename(name.data(), file.c_str()) != 0) {
    ::unlink(name.data());
    return false;
  }
  return true;
}

struct Rendezvous {
  int port = 0;
  std::string token;
};

// Read only when the file is a regular file of this user that nobody else
// can read or write.
std::optional<Rendezvous> readRendezvous(const std::filesystem::path& file) {
  Fd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return std::nullopt;
  struct stat info {};
  // Checked on the open descriptor, so the file judged is the file read. Mode 0600 passes; 0640
  // has a bit within 077 and is refused.
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0)
    return std::nullopt;
  // Enough for what writeRendezvous() writes: a port of up to 5 digits, a space, 64 hex digits and
  // a newline make 71 bytes.
  char buffer[256];
  ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
  if (n <= 0) return std::nullopt;
  std::string_view text(buffer, static_cast<std::size_t>(n));
  std::size_t space = text.find(' ');
  std::size_t end = text.find('\n');
  if (space == std::string_view::npos || end == std::string_view::npos || end < space) return std::nullopt;
  Rendezvous r;
  for (char c : text.substr(0, space)) {
    // Testing the port before it is multiplied keeps it from overflowing: it can reach 65535 * 10
    // + 9 = 655359 at most, which the next digit or the range check below refuses.
    if (c < '0' || c > '9' || r.port > 65535) return std::nullopt;
    r.port = r.port * 10 + (c - '0');
  }
  if (r.port < 1 || r.port > 65535) return std::nullopt;
  r.token = std::string(text.substr(space + 1, end - space - 1));
  if (r.token.empty()) return std::nullopt;
  return r;
}

// The comparison takes the same time wherever the tokens differ; the lengths must be equal first,
// as CRYPTO_memcmp reads that many bytes from both.
bool sameToken(std::string_view a, std::string_view b) { return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0; }

void setTimeouts(int fd, int seconds) {
  // The limit holds for each single read or write, not for the exchange as a whole.
  timeval tv{seconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Reads "token\nurl\n", at most 8 KiB, within the socket's timeouts.
std::optional<std::pair<std::string, std::string>> readDelivery(int fd) {
  std::string data;
  char buffer[1024];
  // Lines may arrive in pieces, so the search is repeated after each read. The size is tested
  // first: once 8192 bytes are reached the delivery is refused, even if the last read completed
  // it.
  while (data.size() < 8192) {
    std::size_t first = data.find('\n');
    if (first != std::string::npos) {
      std::size_t second = data.find('\n', first + 1);
      if (second != std::string::npos) return std::make_pair(data.substr(0, first), data.substr(first + 1, second - first - 1));
    }
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  return std::nullopt;
}

// Waits for a child that outlived its session, so that it leaves no zombie.
void reapLater(pid_t pid) {
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

// What the waiting thread needs; it outlives the session when the session
// is released from inside its own completion.
struct Run {
  WebAuthenticationCallback callback;
  WebAuthenticationSession::Completion completion;
  std::filesystem::path file;
  std::string token;
  Fd listener;
  Fd stop;  // an eventfd: cancel() writes it
  // Greater than 0 only while the opener has yet to be reaped, so that no process id is waited for
  // again after its child is gone.
  pid_t child = -1;

  void finish(std::optional<std::string> url, std::exception_ptr error) {
    // Closed first, so that no further delivery can connect.
    listener.reset();
    // The file goes only if it still holds this run's token; a later session of the same scheme
    // may have put its own there.
    if (auto r = readRendezvous(file); r && sameToken(r->token, token)) ::unlink(file.c_str());
    if (child > 0) {
      int status = 0;
      // 0 means that the opener is still running. A thread of its own then waits for it, so the
      // completion isn't held up.
      if (::waitpid(child, &status, WNOHANG) == 0) reapLater(child);
      child = -1;
    }
    // Moved out before the call, since the completion may release the session. The worker's own
    // pointer keeps this Run alive meanwhile.
    auto done = std::move(completion);
    completion = nullptr;
    if (done) done(std::move(url), std::move(error));
  }

  void wait() {
    bool childRunning = child > 0;
    for (;;) {
      pollfd fds[2] = {{listener.get(), POLLIN, 0}, {stop.get(), POLLIN, 0}};
      // While the opener runs, poll returns every 100 ms so that its exit is noticed; afterwards
      // it sleeps until a connection or a cancel.
      int n = ::poll(fds, 2, childRunning ? 100 : -1);
      if (n < 0 && errno != EINTR) {
        finish(std::nullopt, std::make_exception_ptr(WebAuthenticationError(WebAuthenticationError::Code::presentationContextInvalid,
                                                                            "The sign-in couldn’t be waited for.")));
        return;
      }
      if (childRunning) {
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child) {
          childRunning = false;
          child = -1;
          // An exit status of 0 only means that the opener has done its part, so the wait goes on.
          // Any other status, or death by a signal, ends the session.
          if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            finish(std::nullopt, std::make_exception_ptr(WebAuthenticationError(
                                     WebAuthenticationError::Code::presentationContextInvalid, "The browser couldn’t be opened.")));
            return;
          }
        }
      }
      if (n <= 0) continue;
      // Looked at before the listener, so a cancel wins when both are ready.
      if (fds[1].revents & POLLIN) {
        finish(std::nullopt, std::make_exception_ptr(WebAuthenticationCancelled()));
        return;
      }
      if (fds[0].revents & POLLIN) {
        Fd connection(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!connection) continue;
        // Connections are served on this thread, so a silent peer holds up the others and a
        // cancel; the timeout bounds each read.
        setTimeouts(connection.get(), 2);
        auto delivery = readDelivery(connection.get());
        // A delivery with another token, or a URL of another kind, does not
        // end the sign-in: the right one may still come.
        bool taken = delivery && sameToken(delivery->first, token) && callback.matches(delivery->second);
        // Answered before finish(), so the sender needn't wait for the completion to run.
        sendAll(connection.get(), taken ? "ok\n" : "refused\n");
        if (taken) {
          finish(std::move(delivery->second), nullptr);
          return;
        }
      }
    }
  }
};

class DesktopSession final : public WebAuthenticationSession {
 public:
  DesktopSession(std::string url, WebAuthenticationCallback callback, Completion completion, DesktopWebAuthentication::Options options)
      : url_(std::move(url)), callback_(std::move(callback)), completion_(std::move(completion)), options_(std::move(options)) {}

  ~DesktopSession() override {
    if (!worker_.joinable()) return;
    // The completion may drop the last reference on the worker thread itself, which cannot join
    // itself. Detaching is enough, as the thread shares ownership of its Run.
    if (worker_.get_id() == std::this_thread::get_id()) {
      worker_.detach();
    } else {
      // From another thread the join waits until the completion has returned, so it doesn't run on
      // after the destructor.
      cancel();
      worker_.join();
    }
  }

  void setPresentationContextProvider(std::weak_ptr<const PresentationContextProviding> provider) override {
    std::lock_guard lock(mutex_);
    provider_ = std::move(provider);
  }

  bool start() override {
    // Held for all of start(), including the call to the provider, which therefore must not call
    // back into this session.
    std::lock_guard lock(mutex_);
    if (started_) return false;
    // Set before the checks, so a start that fails cannot be tried again.
    started_ = true;
    // The page is shown by the browser, outside this application, so an
    // https redirect never comes back here.
    if (callback_.kind != WebAuthenticationCallback::Kind::customScheme) return false;
    std::string scheme = schemeName(callback_.scheme);
    if (scheme.empty()) return false;
    // xdg-open takes no parent window; the anchor is asked for all the same,
    // as every session does.
    if (auto provider = provider_.lock()) (void)provider->presentationAnchor();

    std::filesystem::path folder = options_.folder ? *options_.folder : rendezvousFolder();
    if (!prepareFolder(folder)) return false;

    auto run = std::make_shared<Run>();
    run->callback = callback_;
    run->file = rendezvousFile(folder, scheme);
    run->token = randomToken();
    if (run->token.empty()) return false;
    run->listener = Fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!run->listener) return false;
    // The port stays 0, which lets the system choose a free one; getsockname then reads it back
    // into `address`.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(run->listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(run->listener.get(), 4) != 0 ||
        ::getsockname(run->listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return false;
    // Non-blocking, so that the write in cancel() can never hang.
    run->stop = Fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!run->stop) return false;
    // Comes after listen and before the opener: whoever reads the file finds a port that listens,
    // and a quick redirect finds the file.
    if (!writeRendezvous(run->file, ntohs(address.sin_port), run->token)) return false;

    if (!spawnOpener(run->child)) {
      ::unlink(run->file.c_str());
      return false;
    }
    // Handed over only once the steps above have succeeded, so a start() that returned false never
    // calls it.
    run->completion = std::move(completion_);
    run_ = run;
    worker_ = std::thread([run] { run->wait(); });
    return true;
  }

  void cancel() override {
    std::shared_ptr<Run> run;
    {
      std::lock_guard lock(mutex_);
      run = run_;
    }
    if (!run) return;
    std::uint64_t one = 1;
    // The count is never read back, so the eventfd stays readable and a repeated cancel changes
    // nothing. The session keeps its Run, so the descriptor is still open after the run has
    // finished.
    ssize_t written = ::write(run->stop.get(), &one, sizeof one);
    (void)written;
  }

 private:
  bool spawnOpener(pid_t& pid) {
    posix_spawnattr_t attr;
    if (posix_spawnattr_init(&attr) != 0) return false;
    // The child starts with no blocked signals and default dispositions for
    // the ones a library's threads commonly block or ignore.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGCHLD);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::string opener = options_.opener;
    // The URL is a single argument with no shell in between, so it needs no quoting. The opener's
    // name is copied because argv takes writable text.
    std::vector<char*> argv{opener.data(), url_.data(), nullptr};
    int rc = posix_spawnp(&pid, opener.c_str(), nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    return rc == 0;
  }

  std::mutex mutex_;
  std::string url_;
  WebAuthenticationCallback callback_;
  Completion completion_;
  DesktopWebAuthentication::Options options_;
  std::weak_ptr<const PresentationContextProviding> provider_;
  bool started_ = false;
  std::shared_ptr<Run> run_;
  std::thread worker_;
};

}  // namespace

bool WebAuthenticationCallback::matches(std::string_view url) const {
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed) return false;
  if (!equalsIgnoringCase(parsed->scheme(), scheme)) return false;
  if (kind == Kind::customScheme) return true;
  if (!parsed->has_authority() || parsed->encoded_host() != host || parsed->encoded_path() != path) return false;
  return !parsed->has_port() || parsed->port().empty() || parsed->port() == "443";
}

std::shared_ptr<WebAuthenticationSession> DesktopWebAuthentication::makeSession(std::string url, WebAuthenticationCallback callback,
                                                                                WebAuthenticationSession::Completion completion) {
  return std::make_shared<DesktopSession>(std::move(url), std::move(callback), std::move(completion), options_);
}

std::filesystem::path rendezvousFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/') return std::filesystem::path(runtime) / "quorvane";
  return std::filesystem::path("/tmp") / ("quorvane-" + std::to_string(::geteuid()));
}

bool deliverWebAuthenticationCallback(const std::string& url, const std::optional<std::filesystem::path>& folder) {
  std::size_t colon = url.find(':');
  if (colon == std::string::npos) return false;
  std::string scheme = schemeName(std::string_view(url).substr(0, colon));
  // The URL travels as one line, so a newline in it would cut it short at the receiving end.
  if (scheme.empty() || url.find('\n') != std::string::npos) return false;
  auto rendezvous = readRendezvous(rendezvousFile(folder ? *folder : rendezvousFolder(), scheme));
  if (!rendezvous) return false;

  Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return false;
  setTimeouts(fd.get(), 5);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(rendezvous->port));
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return false;
  if (!sendAll(fd.get(), rendezvous->token + "\n" + url + "\n")) return false;
  char answer[16];
  std::string reply;
  for (;;) {
    ssize_t n = ::read(fd.get(), answer, sizeof answer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    reply.append(answer, static_cast<std::size_t>(n));
    // The expected answers are short lines; the size limit stops a peer that never sends a
    // newline.
    if (reply.find('\n') != std::string::npos || reply.size() > 16) break;
  }
  // Only the exact answer counts, so a refusal, a timeout and a connection cut short all give
  // false.
  return reply == "ok\n";
}

}  // namespace quorvane::platform
