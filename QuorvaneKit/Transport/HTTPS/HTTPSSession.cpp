#include "QuorvaneKit/Transport/HTTPS/detail/HTTPSSession.hpp"

#include <poll.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/beast/core/buffers_range.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/span_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/write.hpp>

#include <deque>
#include <map>
#include <ostream>

#include "QuorvaneKit/Async/detail/Timing.hpp"
#include "QuorvaneKit/Transport/HTTPS/HTTPSURL.hpp"
#include "QuorvaneKit/Transport/HTTPS/detail/ErasedStream.hpp"
#include "QuorvaneKit/Transport/HTTPS/detail/HTTPSConnection.hpp"
#include "QuorvaneKit/Transport/detail/TextParts.hpp"

namespace quorvane {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;

// ------------------------------------------------------------------ requests

namespace {

bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

void HTTPRequest::setHeader(std::string_view name, std::string value) {
  for (auto it = headers.begin(); it != headers.end();) {
    if (sameName(it->first, name))
      it = headers.erase(it);
    else
      ++it;
  }
  headers.emplace_back(std::string(name), std::move(value));
}

const std::string* HTTPRequest::header(std::string_view name) const {
  for (const auto& [n, v] : headers)
    if (sameName(n, name)) return &v;
  return nullptr;
}

std::ostream& operator<<(std::ostream& os, const HTTPRequest& r) {
  os << "HTTPRequest(" << r.method << " " << redactingUserInfo(r.url) << ", headers: [";
  bool first = true;
  for (const auto& [name, value] : r.headers) {
    os << (first ? "" : ", ") << '"' << name << '"';
    first = false;
  }
  return os << "], body: " << r.body.size() << " bytes)";
}

// ------------------------------------------------------------------ loading errors

std::string_view LoadingError::sentence(Code code) {
  switch (code) {
    case Code::cannotConnectToHost: return "Couldn’t connect to the server.";
    case Code::cannotFindHost: return "A server with that host name couldn’t be found.";
    case Code::dnsLookupFailed: return "The server’s host name couldn’t be looked up.";
    case Code::notConnectedToInternet: return "This computer isn’t connected to a network.";
    case Code::secureConnectionFailed: return "A secure connection to the server couldn’t be made.";
    case Code::serverCertificateUntrusted: return "The server’s certificate isn’t trusted.";
    case Code::serverCertificateHasBadDate: return "The server’s certificate has expired.";
    case Code::serverCertificateHasUnknownRoot: return "The server’s certificate wasn’t issued by a known authority.";
    case Code::serverCertificateNotYetValid: return "The server’s certificate isn’t valid yet.";
    case Code::clientCertificateRejected: return "The server rejected this client’s certificate.";
    case Code::clientCertificateRequired: return "The server requires a client certificate.";
    case Code::appTransportSecurityRequiresSecureConnection:
      return "A connection without TLS is only made to this computer’s own loopback address.";
    case Code::timedOut: return "The request timed out.";
    case Code::networkConnectionLost: return "The network connection was lost.";
    case Code::badServerResponse: return "The server’s answer couldn’t be understood.";
    case Code::dataLengthExceedsMaximum: return "The server’s answer is too large.";
    case Code::badURL: return "The request’s URL can’t be used.";
    case Code::cancelled: return "The request was cancelled.";
    case Code::unknown: break;
  }
  return "The request failed.";
}

LoadingError::LoadingError(Code code, std::string detail)
    : code_(code), message_(sentence(code)), detail_(std::move(detail)) {}

std::ostream& operator<<(std::ostream& os, LoadingError::Code code) {
  static constexpr std::string_view names[] = {"cannotConnectToHost",
                                               "cannotFindHost",
                                               "dnsLookupFailed",
                                               "notConnectedToInternet",
                                               "secureConnectionFailed",
                                               "serverCertificateUntrusted",
                                               "serverCertificateHasBadDate",
                                               "serverCertificateHasUnknownRoot",
                                               "serverCertificateNotYetValid",
                                               "clientCertificateRejected",
                                               "clientCertificateRequired",
                                               "appTransportSecurityRequiresSecureConnection",
                                               "timedOut",
                                               "networkConnectionLost",
                                               "badServerResponse",
                                               "dataLengthExceedsMaximum",
                                               "badURL",
                                               "cancelled",
                                               "unknown"};
  return os << names[static_cast<std::size_t>(code)];
}

// ------------------------------------------------------------------ URLs

std::optional<detail::URLParts> detail::requestParts(std::string_view url) {
  auto u = parseURL(url);
  if (!u || !u->hasAuthority) return std::nullopt;
  URLParts parts;
  parts.scheme = u->scheme;
  for (auto& c : parts.scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (parts.scheme != "https" && parts.scheme != "http") return std::nullopt;
  parts.host = u->hostName();
  if (parts.host.empty()) return std::nullopt;
  if (u->port && !u->port->empty()) {
    auto port = u->portNumber();
    if (!port || *port == 0) return std::nullopt;
    parts.port = static_cast<std::uint16_t>(*port);
  } else {
    parts.port = parts.scheme == "https" ? 443 : 80;
  }
  parts.target = u->path.empty() ? "/" : u->path;
  if (u->query) parts.target += "?" + *u->query;
  parts.hostHeader = u->host;
  if (u->port && !u->port->empty()) parts.hostHeader += ":" + *u->port;
  return parts;
}

// ------------------------------------------------------------------ keep-alive

namespace {

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<std::chrono::nanoseconds> detail::keepAliveTimeout(std::string_view value) {
  // A day is longer than any connection is kept, and keeps the sum small.
  constexpr std::int64_t longest = 86400;
  while (!value.empty()) {
    std::size_t comma = value.find(',');
    std::string_view item = trimmed(value.substr(0, comma));
    value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
    std::size_t equals = item.find('=');
    if (equals == std::string_view::npos || !sameName(trimmed(item.substr(0, equals)), "timeout")) continue;
    std::string_view number = trimmed(item.substr(equals + 1));
    if (number.size() >= 2 && number.front() == '"' && number.back() == '"') number = number.substr(1, number.size() - 2);
    std::size_t i = 0;
    std::int64_t seconds = 0;
    while (i < number.size() && isDigit(number[i])) {
      seconds = std::min(seconds * 10 + (number[i] - '0'), longest);
      ++i;
    }
    if (i == 0) return std::nullopt;
    std::int64_t nanoseconds = 0;
    if (i < number.size() && number[i] == '.') {
      ++i;
      std::int64_t unit = 100'000'000;
      for (; i < number.size() && isDigit(number[i]); ++i, unit /= 10) nanoseconds += (number[i] - '0') * unit;
    }
    if (i != number.size()) return std::nullopt;
    return std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanoseconds);
  }
  return std::nullopt;
}

// ------------------------------------------------------------------ connections

namespace {

using Clock = std::chrono::steady_clock;

struct Connection {
  explicit Connection(asio::any_io_executor executor) : link(std::move(executor)) {}
  detail::Link link;
  beast::flat_buffer buffer;
  Clock::time_point idleSince;
  // A margin before the end of the keep-alive timeout the server announced.
  Clock::time_point retireAt = Clock::time_point::max();
  // It carried an answer before the exchange now on it, and sat idle this
  // long before it was taken for that exchange.
  bool reused = false;
  Clock::duration idleFor{};
  // How the exchange now on it failed, if it did, as far as the server's
  // having the request goes.
  enum class Lost : std::uint8_t {
    no,            // not lost, or lost after part of an answer, or timed out
    neverHad,      // the write failed before any of the request went out
    beforeAnswer,  // lost after the request went out, before any byte of an answer
  } lost = Lost::no;
};

enum class Usable : std::uint8_t { yes, retired, closedByServer };

// A kept connection past the server's own keep-alive timeout is not reused;
// nor is one that the server closed meanwhile (or that holds something
// nobody asked for). How long it sat idle is weighed by the caller.
Usable stillUsable(Connection& c, Clock::time_point now) {
  if (now >= c.retireAt) return Usable::retired;
  int fd = c.link.descriptor();
  if (fd < 0) return Usable::retired;
  pollfd p{fd, POLLIN | POLLRDHUP, 0};
  if (::poll(&p, 1, 0) == 0) return Usable::yes;
  // Bytes alone (a late ticket, say) show no close.
  return (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) ? Usable::closedByServer : Usable::retired;
}

// Sends close_notify and closes, without waiting for the server's: marking
// it as received lets the TLS library finish once its own has gone out.
awaitable<void> farewell(std::shared_ptr<Connection> c) {
  auto& tls = *c->link.tls;
  SSL_set_shutdown(tls.native_handle(), SSL_get_shutdown(tls.native_handle()) | SSL_RECEIVED_SHUTDOWN);
  c->link.lowest().expires_after(timing::scaled(closeNotifyLimit));
  auto shutting = tls.async_shutdown(asio::as_tuple(asio::use_awaitable));
  co_await std::move(shutting);
  c->link.abort();
}

// Ends a connection: one whose exchanges ended well says goodbye on TLS
// first (`cleanly`); one that failed is cut.
void closeSoon(std::shared_ptr<Connection> c, bool cleanly = true) {
  auto strand = c->link.strand;
  if (cleanly) {
    asio::post(strand, [c = std::move(c)]() mutable {
      if (c->link.tls && !c->link.aborted && c->link.descriptor() >= 0) {
        auto strand = c->link.strand;
        asio::co_spawn(strand, farewell(std::move(c)), asio::detached);
      } else {
        c->link.abort();
      }
    });
    return;
  }
  asio::post(strand, [c = std::move(c)] { c->link.abort(); });
}

// What a caller is given: a kept connection, or the right to open one.
struct Lease {
  std::shared_ptr<Connection> connection;
  bool cancelled = false;
};

struct Exchanged {
  Answer answer;
  bool reusable = false;
};

// The body of an answer, read into one string of the length announced, or,
// without one (chunked, or ended by the close), collected in parts and
// joined once at its end: a string that doubles would hold up to three
// times a large answer at once.
struct AnswerBody {
  using value_type = std::string;
  static std::uint64_t size(const value_type& body) { return body.size(); }

  class reader {
   public:
    template <bool isRequest, class Fields>
    reader(http::header<isRequest, Fields>&, value_type& body) : body_(body) {}
    void init(const boost::optional<std::uint64_t>& length, beast::error_code& ec) {
      // The parser has held the length against its limit already.
      if (length) body_.reserve(static_cast<std::size_t>(*length));
      announced_ = length.has_value();
      ec = {};
    }
    template <class Buffers>
    std::size_t put(const Buffers& buffers, beast::error_code& ec) {
      std::size_t n = 0;
      for (auto b : beast::buffers_range_ref(buffers)) {
        if (announced_)
          body_.append(static_cast<const char*>(b.data()), b.size());
        else
          parts_.append(static_cast<const char*>(b.data()), b.size());
        n += b.size();
      }
      ec = {};
      return n;
    }
    void finish(beast::error_code& ec) {
      if (!announced_) body_ = parts_.join();
      ec = {};
    }

   private:
    value_type& body_;
    detail::TextParts parts_;
    bool announced_ = false;
  };
};

// The connection ended under a read: the server closed it, with or
// without close_notify, or reset it.
bool isLoss(const boost::system::error_code& ec) {
  return ec == asio::error::connection_reset || ec == asio::error::broken_pipe || ec == asio::error::eof ||
         ec == asio::error::connection_aborted || ec == http::error::end_of_stream || ec == http::error::partial_message ||
         ec == asio::ssl::error::stream_truncated;
}

// One exchange over the link's stream, plain or TLS, under the link's
// deadline: Beast's writing and reading of a message are compiled once, for
// the erased stream.
awaitable<Exchanged> talk(detail::ErasedStream& stream, Connection& c, const detail::URLParts& parts,
                          const HTTPRequest& request) {
  http::request<http::span_body<const char>> message;
  message.version(11);
  message.method_string(request.method);
  message.target(parts.target);
  message.set(http::field::host, parts.hostHeader);
  for (const auto& [name, value] : request.headers) message.set(name, value);
  message.body() = boost::span<const char>(request.body.data(), request.body.size());
  if (!request.body.empty() || request.method == "POST" || request.method == "PUT" || request.method == "PATCH")
    message.prepare_payload();

  auto writing = http::async_write(stream, message, asio::as_tuple(asio::use_awaitable));
  auto [wec, written] = co_await std::move(writing);
  if (wec) {
    // Nothing written: over TLS not one whole record of the request went
    // out (a record cut short cannot be read), over TCP not one byte. Once
    // some went out the server may have read the request.
    if (!c.link.expired && !c.link.aborted)
      c.lost = written == 0 ? Connection::Lost::neverHad : Connection::Lost::beforeAnswer;
    throw detail::classify(wec, detail::Phase::writing, c.link);
  }

  std::optional<http::response_parser<AnswerBody>> parser;
  for (bool interim = false;; interim = true) {
    parser.emplace();
    parser->body_limit(maxAnswerSize);
    parser->header_limit(64u << 10);
    if (request.method == "HEAD") parser->skip(true);
    while (!parser->is_done()) {
      auto reading = http::async_read_some(stream, c.buffer, *parser, asio::as_tuple(asio::use_awaitable));
      auto [rec, read] = co_await std::move(reading);
      if (rec) {
        // An end of stream, a reset or close_notify alike: whether the
        // server read the request first, nothing here tells.
        if (isLoss(rec) && !c.link.aborted && !c.link.expired && !interim && !parser->got_some() && c.buffer.size() == 0)
          c.lost = Connection::Lost::beforeAnswer;
        throw detail::classify(rec, detail::Phase::reading, c.link);
      }
    }
    // Interim answers (100 Continue, 102, 103) come before the answer; 101
    // is final, as no upgrade is asked here.
    auto status = parser->get().result_int();
    if (status / 100 != 1 || status == 101) break;
  }

  auto& response = parser->get();
  Exchanged out;
  out.answer.status = static_cast<int>(response.result_int());
  if (auto it = response.find("Retry-After"); it != response.end()) out.answer.retryAfter = std::string(it->value());
  if (auto it = response.find(http::field::content_type); it != response.end()) out.answer.contentType = std::string(it->value());
  for (auto [it, end] = response.equal_range(http::field::content_encoding); it != end; ++it) {
    auto& codings = out.answer.contentEncoding;
    codings = codings ? *codings + ", " + std::string(it->value()) : std::string(it->value());
  }
  // An answer that the end of the connection ended leaves nothing to reuse.
  out.reusable = response.keep_alive() && !parser->need_eof() && c.buffer.size() == 0 && out.answer.status != 101;
  if (auto it = response.find("Keep-Alive"); out.reusable && it != response.end()) {
    if (auto timeout = detail::keepAliveTimeout(it->value())) {
      auto keepFor = *timeout - std::min<std::chrono::nanoseconds>(keepAliveMargin, *timeout / 2);
      if (keepFor <= std::chrono::nanoseconds::zero())
        out.reusable = false;
      else
        c.retireAt = Clock::now() + std::chrono::duration_cast<Clock::duration>(keepFor);
    }
  }
  out.answer.body = std::move(response.body());
  co_return out;
}

// Opening a new connection, writing the request and reading the whole
// answer, however slowly its bytes come, interim answers included: all of
// it under one deadline, `until`.
awaitable<Exchanged> exchange(std::shared_ptr<Connection> c, std::shared_ptr<SessionDelegate> delegate, detail::URLParts parts,
                              std::shared_ptr<const HTTPRequest> request, bool fresh, Clock::time_point until) {
  detail::DeadlineScope deadline(c->link, until, c);
  if (fresh) co_await detail::openLink(c->link, c, *delegate, parts, until);
  if (c->link.aborted) throw LoadingError(LoadingError::Code::cancelled);
  if (c->link.tls) {
    detail::ErasedStreamOf<detail::TLSStream> stream(*c->link.tls);
    co_return co_await talk(stream, *c, parts, *request);
  }
  detail::ErasedStreamOf<beast::tcp_stream> stream(*c->link.plain);
  co_return co_await talk(stream, *c, parts, *request);
}

}  // namespace

// ------------------------------------------------------------------ the session

struct HTTPSSession::State : std::enable_shared_from_this<State> {
  struct Pool {
    std::vector<std::shared_ptr<Connection>> idle;  // the last kept is reused first
    int count = 0;                                  // open or opening, idle ones included
    std::deque<std::shared_ptr<Continuation<Lease>>> waiters;
    // The least time a kept connection had sat idle when the server was
    // found to have closed it here (before a request, or under one before
    // any byte of its answer), since kept ones were last seen to outlive
    // such closes.
    std::optional<Clock::duration> closedAt;

    static Clock::duration floor() {
      return std::chrono::duration_cast<Clock::duration>(timing::scaled(learnedIdleFloor));
    }
    // Whether kept connections are reused here at all: not at a place that
    // closed one idle for less than the floor.
    bool reuses() const { return !closedAt || *closedAt >= floor(); }
    Clock::duration idleLimit() const {
      auto most = std::chrono::duration_cast<Clock::duration>(timing::scaled(idleHTTPSConnectionLimit));
      if (!closedAt) return most;
      if (!reuses()) return Clock::duration::zero();
      return std::min(most, std::max(floor(), std::chrono::duration_cast<Clock::duration>(*closedAt * learnedIdleShare)));
    }
    // Takes that found a kept connection open past survivalIdle() since the
    // last close was found.
    int survivals = 0;

    // The server closed a connection that sat idle for `idle`.
    void foundClosed(Clock::duration idle) {
      if (!closedAt || idle < *closedAt) closedAt = idle;
      survivals = 0;
    }
    // Kept connections found open this long show that the closes were no
    // rule of the server's (a restart, a drain): twice the least close, and
    // at least the floor.
    Clock::duration survivalIdle() const {
      return std::max(floor(), closedAt.value_or(Clock::duration::zero()) * survivalFactor);
    }
    // A take found a kept connection open after it sat idle for `idle`.
    // Seen by two takes with no close between them (one could be a server
    // late to close), what the closes taught is forgotten.
    void foundOpen(Clock::duration idle) {
      if (!closedAt || idle < survivalIdle()) return;
      if (++survivals < survivalsToForget) return;
      closedAt.reset();
      survivals = 0;
    }
  };

  std::mutex mutex;
  int limit = defaultConnectionsPerHost;
  bool invalidated = false;
  std::map<std::string, Pool, std::less<>> pools;
  std::atomic<int> opened{0};

  // Under the lock: a kept connection, or a reserved place for a new one,
  // or nothing when the host has its limit. `fresh` asks for a new one,
  // closing the oldest kept ones to make room.
  std::optional<Lease> take(Pool& pool, std::vector<std::shared_ptr<Connection>>& stale, bool fresh) {
    // Every kept connection is looked at: those the server closed go, and
    // what the closed and the open ones show is learned, the closes first.
    const auto now = Clock::now();
    std::optional<Clock::duration> longestOpen;
    std::size_t kept = 0;
    for (auto& c : pool.idle) {
      c->idleFor = now - c->idleSince;
      Usable usable = stillUsable(*c, now);
      if (usable == Usable::yes) {
        longestOpen = std::max(longestOpen.value_or(Clock::duration::zero()), c->idleFor);
        if (&pool.idle[kept] != &c) pool.idle[kept] = std::move(c);
        ++kept;
        continue;
      }
      if (usable == Usable::closedByServer) pool.foundClosed(c->idleFor);
      stale.push_back(std::move(c));
      --pool.count;
    }
    pool.idle.resize(kept);
    if (longestOpen) pool.foundOpen(*longestOpen);
    // Past the idle limit a connection is not reused. Once something was
    // learned it stays, unused, until room is needed, so that it can be seen
    // to outlive the closes; else it is retired.
    const auto idleLimit = pool.idleLimit();
    if (!pool.closedAt) {
      kept = 0;
      for (auto& c : pool.idle) {
        if (c->idleFor < idleLimit) {
          if (&pool.idle[kept] != &c) pool.idle[kept] = std::move(c);
          ++kept;
        } else {
          stale.push_back(std::move(c));
          --pool.count;
        }
      }
      pool.idle.resize(kept);
    }
    if (!fresh && !pool.idle.empty() && pool.idle.back()->idleFor < idleLimit) {
      auto c = std::move(pool.idle.back());
      pool.idle.pop_back();
      return Lease{std::move(c)};
    }
    while (!pool.idle.empty() && pool.count >= limit) {
      stale.push_back(std::move(pool.idle.front()));
      pool.idle.erase(pool.idle.begin());
      --pool.count;
    }
    if (pool.count < limit) {
      ++pool.count;
      return Lease{};
    }
    return std::nullopt;
  }

  // Hands back a connection (kept when `reusable`; closed with a goodbye
  // when it is not but its exchange ended well, `cleanly`), or a place that
  // was reserved and not used (`c` null).
  void release(const std::string& key, std::shared_ptr<Connection> c, bool reusable, bool cleanly = true) {
    std::shared_ptr<Continuation<Lease>> waiter;
    Lease lease;
    std::shared_ptr<Connection> closing;
    {
      std::lock_guard lock(mutex);
      auto& pool = pools[key];
      if (c && reusable && !invalidated) {
        c->idleSince = Clock::now();
        c->reused = true;
        // Handed on at once, it sits idle for no time; taken from `idle`,
        // for as long as take finds.
        c->idleFor = Clock::duration::zero();
        if (!pool.waiters.empty()) {
          waiter = std::move(pool.waiters.front());
          pool.waiters.pop_front();
          lease.connection = std::move(c);
        } else {
          pool.idle.push_back(std::move(c));
        }
      } else {
        closing = std::move(c);
        --pool.count;
        if (!pool.waiters.empty() && pool.count < limit) {
          waiter = std::move(pool.waiters.front());
          pool.waiters.pop_front();
          ++pool.count;
        }
      }
    }
    if (closing) closeSoon(std::move(closing), cleanly);
    // A waiter cancelled meanwhile leaves what it was given to the next.
    if (waiter && !waiter->resume(lease)) release(key, std::move(lease.connection), true);
  }
};

namespace {

awaitable<Lease> acquire(std::shared_ptr<HTTPSSession::State> state, std::string key, bool fresh) {
  std::vector<std::shared_ptr<Connection>> stale;
  std::optional<Lease> lease;
  {
    std::lock_guard lock(state->mutex);
    lease = state->take(state->pools[key], stale, fresh);
  }
  for (auto& c : stale) closeSoon(std::move(c));
  if (lease) co_return std::move(*lease);

  // A waiter for a new connection may be handed one just given back after
  // its answer: as good as new.
  auto start = [state, key, fresh](std::shared_ptr<Continuation<Lease>> waiter) {
    std::vector<std::shared_ptr<Connection>> stale;
    std::optional<Lease> now;
    {
      std::lock_guard lock(state->mutex);
      auto& pool = state->pools[key];
      now = state->take(pool, stale, fresh);
      if (!now) pool.waiters.push_back(waiter);
    }
    for (auto& c : stale) closeSoon(std::move(c));
    if (now && !waiter->resume(std::move(*now))) state->release(key, std::move(now->connection), true);
  };
  auto onCancel = [state, key](std::shared_ptr<Continuation<Lease>> waiter) {
    {
      std::lock_guard lock(state->mutex);
      auto& waiters = state->pools[key].waiters;
      std::erase(waiters, waiter);
    }
    waiter->resume(Lease{nullptr, true});
  };
  auto waiting = Continuation<Lease>::suspend(start, onCancel);
  Lease got = co_await std::move(waiting);
  if (got.cancelled) throw CancellationError();
  co_return got;
}

}  // namespace

HTTPSSession::HTTPSSession(std::shared_ptr<SessionDelegate> delegate, std::optional<int> connectionsPerHost)
    : delegate_(std::move(delegate)), state_(std::make_shared<State>()) {
  if (connectionsPerHost) state_->limit = std::max(*connectionsPerHost, 1);
}

HTTPSSession::~HTTPSSession() { finishTasksAndInvalidate(); }

int HTTPSSession::connectionsOpened() const { return state_->opened.load(); }

std::optional<std::chrono::steady_clock::duration> HTTPSSession::learnedIdleLimit(std::string_view place) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->pools.find(place);
  if (it == state_->pools.end() || !it->second.closedAt) return std::nullopt;
  return it->second.idleLimit();
}

void HTTPSSession::finishTasksAndInvalidate() {
  std::vector<std::shared_ptr<Connection>> idle;
  {
    std::lock_guard lock(state_->mutex);
    state_->invalidated = true;
    for (auto& [key, pool] : state_->pools) {
      pool.count -= static_cast<int>(pool.idle.size());
      for (auto& c : pool.idle) idle.push_back(std::move(c));
      pool.idle.clear();
    }
  }
  for (auto& c : idle) closeSoon(std::move(c));
}

awaitable<Answer> HTTPSSession::perform(HTTPRequest request) {
  std::stop_token stop = stopTokenOf(co_await asio::this_coro::executor);
  checkCancellation(stop);
  auto parts = detail::requestParts(request.url);
  if (!parts) throw LoadingError(LoadingError::Code::badURL);
  if (parts->scheme == "http" && !detail::isLiteralLoopback(parts->host))
    throw LoadingError(LoadingError::Code::appTransportSecurityRequiresSecureConnection);
  std::string key = parts->scheme + "://" + parts->hostHeader;
  auto limit = timing::callLimit(request.timeout);
  auto shared = std::make_shared<const HTTPRequest>(std::move(request));

  auto state = state_;
  std::optional<Clock::time_point> until;
  for (bool again = false;; again = true) {
    auto acquiring = acquire(state, key, again);
    Lease lease = co_await std::move(acquiring);
    if (stop.stop_requested()) {
      state->release(key, std::move(lease.connection), true);
      throw CancellationError();
    }
    // The timeout counts from the first connection the request has; a
    // second sending has what is left of it.
    if (!until) until = limit ? Clock::now() + *limit : Clock::time_point::max();
    bool fresh = !lease.connection;
    std::shared_ptr<Connection> c = fresh ? std::make_shared<Connection>(Runtime::shared().executor()) : std::move(lease.connection);
    if (fresh) ++state->opened;

    Exchanged result;
    std::exception_ptr failure;
    {
      std::function<void()> abort = [c] {
        auto strand = c->link.strand;
        asio::post(strand, [c] { c->link.abort(); });
      };
      std::stop_callback<std::function<void()>> watch(stop, std::move(abort));
      auto exchanging = asio::co_spawn(c->link.strand, exchange(c, delegate_, *parts, shared, fresh, *until), asio::use_awaitable);
      try {
        result = co_await std::move(exchanging);
      } catch (...) {
        failure = std::current_exception();
      }
    }
    if (failure) {
      // Read on the strand's side of the exchange, which has ended.
      const auto lost = c->reused ? c->lost : Connection::Lost::no;
      if (lost != Connection::Lost::no) {
        // The server closed a connection that had sat idle this long.
        std::lock_guard lock(state->mutex);
        state->pools[key].foundClosed(c->idleFor);
      }
      state->release(key, std::move(c), false, false);
      if (stop.stop_requested()) throw CancellationError();
      // Sent once more, on a new connection, when the server never had a
      // byte of it, or when sending it twice does no harm.
      const bool sendAgain = lost == Connection::Lost::neverHad || (lost == Connection::Lost::beforeAnswer && shared->repeatable);
      if (sendAgain && !again) continue;
      std::rethrow_exception(failure);
    }
    state->release(key, std::move(c), result.reusable);
    co_return std::move(result.answer);
  }
}

}  // namespace quorvane
