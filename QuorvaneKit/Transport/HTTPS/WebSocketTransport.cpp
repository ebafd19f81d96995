#include "QuorvaneKit/Transport/HTTPS/WebSocketTransport.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <atomic>
#include <deque>
#include <utility>

#include "QuorvaneKit/Async/detail/Timing.hpp"
#include "QuorvaneKit/Errors/Messages.hpp"
#include "QuorvaneKit/Transport/HTTPS/detail/CloseFrameWatch.hpp"
#include "QuorvaneKit/Transport/HTTPS/detail/ErasedStream.hpp"
#include "QuorvaneKit/Transport/HTTPS/detail/HTTPSConnection.hpp"
#include "QuorvaneKit/Transport/HTTPS/detail/HTTPSSender.hpp"

namespace quorvane {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;

namespace detail {

// The WebSocket runs over the link's TLS stream seen as an ErasedStream: its
// many operations share one instantiation of the TLS reads and writes.
//
// Beast reports why it failed a connection (a frame that breaks the
// protocol, a message too large) only once its teardown of the link is over,
// and the TLS shutdown in that teardown waits for the server's answer, which
// a misbehaving server never sends. So the teardown hands the link to the
// transport, which ends it within the close limit, and is over at once: the
// failure reaches the reader as soon as the client's close frame is out.
//
// Every byte read from the server passes a CloseFrameWatch on its way up,
// which mends the close codes the library would judge wrongly.
class WebSocketLayer : public ErasedStreamOf<TLSStream> {
 public:
  WebSocketLayer(TLSStream& stream, std::function<void()> endLink)
      : ErasedStreamOf<TLSStream>(stream), endLink_(std::move(endLink)) {}
  void endLink() {
    if (endLink_) endLink_();
  }
  const CloseFrameWatch& watch() const { return watch_; }

 private:
  void readSome(const BufferRun<asio::mutable_buffer>& buffers, Handler handler) override;

  std::function<void()> endLink_;
  CloseFrameWatch watch_;
  // The first byte of a close code, read at the end of a read and held
  // back until the second comes.
  std::optional<unsigned char> held_;
};

void WebSocketLayer::readSome(const BufferRun<asio::mutable_buffer>& buffers, Handler handler) {
  // A TLS stream reads into the first buffer only.
  asio::mutable_buffer into = buffers.count ? buffers.items[0] : asio::mutable_buffer();
  auto* bytes = static_cast<unsigned char*>(into.data());
  std::size_t before = 0;
  if (held_ && into.size() != 0) {
    bytes[0] = *std::exchange(held_, std::nullopt);
    before = 1;
  }
  if (before == into.size() && before != 0) {
    // No room for more: the held byte goes up alone.
    watch_.look(bytes, 1, true);
    asio::post(get_executor(), beast::bind_front_handler(std::move(handler), boost::system::error_code{}, std::size_t(1)));
    return;
  }
  auto reading = [this, bytes, before, handler = std::move(handler)](boost::system::error_code ec, std::size_t n) mutable {
    std::size_t total = before + n;
    if (!ec || n != 0) {
      std::size_t looked = watch_.look(bytes, total, total < 2);
      if (looked < total) {
        held_ = bytes[looked];
        total = looked;
      }
    }
    std::move(handler)(ec, total);
  };
  stream().async_read_some(into + before, asio::bind_executor(stream().get_executor(), std::move(reading)));
}

template <class Handler>
void async_teardown(beast::role_type, WebSocketLayer& layer, Handler&& handler) {
  layer.endLink();
  asio::post(layer.get_executor(), beast::bind_front_handler(std::forward<Handler>(handler), boost::system::error_code{}));
}

inline void teardown(beast::role_type role, WebSocketLayer& layer, boost::system::error_code& ec) {
  beast::teardown(role, layer.stream(), ec);
}

// A failed stream is closed at its socket.
inline void beast_close_socket(WebSocketLayer& layer) { beast::close_socket(beast::get_lowest_layer(layer.stream())); }

}  // namespace detail

namespace {

// Text from the server, on one line: each run of white space and control
// characters becomes one space.
std::string oneLine(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool space = false;
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7f) {
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

// At most `most` bytes of `text`, cut before a character that would not fit
// whole, with "…" after what was cut.
std::string shortened(std::string text, std::size_t most) {
  if (text.size() <= most) return text;
  std::size_t end = most;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80) --end;
  text.resize(end);
  return text + "…";
}

std::string_view closeCodeName(std::uint16_t code) {
  switch (code) {
    case 1000: return "normal closure";
    case 1001: return "going away";
    case 1002: return "protocol error";
    case 1003: return "unknown data";
    case 1007: return "bad payload";
    case 1008: return "policy violation";
    case 1009: return "message too big";
    case 1010: return "needs an extension";
    case 1011: return "internal error";
    case 1012: return "service restart";
    case 1013: return "try again later";
    case 1014: return "bad gateway";
  }
  return {};
}

}  // namespace

RefusedUpgrade::RefusedUpgrade(int status, std::string reason, std::string_view body)
    : status_(status), reason_(shortened(oneLine(reason), maxShownBody)), body_(shortened(oneLine(body), maxShownBody)) {
  what_ = "the server answered the WebSocket upgrade with " + std::to_string(status_);
  if (!reason_.empty()) what_ += " " + reason_;
  if (!body_.empty()) what_ += ": " + body_;
}

WebSocketClose::WebSocketClose(std::uint16_t code, std::string reason, std::exception_ptr underlying)
    : code_(code), reason_(std::move(reason)), underlying_(std::move(underlying)) {
  if (code_ == 0) {
    what_ = "the server closed the WebSocket without a close code";
  } else {
    what_ = "the server closed the WebSocket with code " + std::to_string(code_);
    if (auto name = closeCodeName(code_); !name.empty()) what_ += " (" + std::string(name) + ")";
  }
  if (!reason_.empty()) what_ += ": " + shortened(oneLine(reason_), RefusedUpgrade::maxShownBody);
}

struct WebSocketTransport::State {
  explicit State(asio::any_io_executor executor) : link(std::move(executor)) {}

  detail::Link link;
  std::shared_ptr<SessionDelegate> delegate;
  detail::URLParts parts;
  std::map<std::string, std::string> headers;
  std::optional<websocket::stream<detail::WebSocketLayer>> ws;  // over link.tls
  beast::flat_buffer buffer;

  std::atomic<bool> running{false};
  std::atomic<int> refusedStatus{0};
  // The callback of the ping in flight; on the strand.
  std::function<void(std::exception_ptr)> pong;

  std::mutex mutex;
  std::deque<std::pair<std::string, Completion>> queue;
  bool writing = false;
  // The bytes queued, the message being written included; ended once the
  // connection is cut.
  FrameHoldBack holdBack;
  bool closing = false;  // on the strand

  // On the strand: the link is being ended (the TLS shutdown of the closing
  // handshake); the close limit, once either side began to close; and the
  // words of the failure that ended the connection, once a receive saw it.
  bool endingLink = false;
  std::optional<asio::steady_timer> closeLimit;
  std::string_view endedWith;
  // What lies beneath those words instead of the WebSocket's error, when
  // more is known: the server's close frame, or why the server was given up.
  std::exception_ptr cause;

  void failPong() {
    if (auto p = std::exchange(pong, nullptr))
      p(std::make_exception_ptr(boost::system::system_error(asio::error::operation_aborted)));
  }

  // Ends the connection at once; on the strand.
  void cut() {
    running = false;
    failPong();
    if (closeLimit) closeLimit->cancel();
    holdBack.end();
    if (ws) {
      boost::system::error_code ignored;
      link.lowest().socket().close(ignored);
      link.aborted = true;
    } else {
      link.abort();
    }
  }
};

std::string webSocketURL(const Access& access) {
  std::string url = appendingPath(access.baseURL, "connect");
  std::size_t colon = url.find(':');
  return colon == std::string::npos ? url : "wss" + url.substr(colon);
}

namespace {

// What ended the connection, in the client's words; on the strand. Once a
// receive has told it, a failed send says the same.
std::string_view wordsFor(const WebSocketTransport::State& state, const boost::system::error_code& ec) {
  if (!state.endedWith.empty()) return state.endedWith;
  if (ec == websocket::condition::protocol_violation) return messages::brokeWebSocketProtocol;
  if (ec == websocket::error::message_too_big) return messages::messageTooLarge;
  if (state.closing || state.link.aborted) return messages::clientClosedConnection;
  return messages::serverClosedConnection;
}

// A failure of the connection: the client's words, the WebSocket's error beneath.
std::exception_ptr failureOf(const WebSocketTransport::State& state, const boost::system::error_code& ec) {
  std::exception_ptr beneath = state.cause ? state.cause : std::make_exception_ptr(boost::system::system_error(ec));
  return std::make_exception_ptr(TransportError(Outcome::mayHaveRun, std::string(wordsFor(state, ec)), std::move(beneath)));
}

// From the moment either side begins to close, the connection is cut after
// the close limit, whether or not the server answered; on the strand.
void startCloseLimit(const std::shared_ptr<WebSocketTransport::State>& state) {
  if (state->closeLimit) return;
  auto& timer = state->closeLimit.emplace(state->link.strand);
  timer.expires_after(timing::scaled(webSocketCloseTimeout));
  timer.async_wait([state](boost::system::error_code ec) {
    if (!ec) state->cut();
  });
}

// The last step of closing: the TLS shutdown, then the connection is cut; on
// the strand. The close limit cuts it first when the server never answers.
void endLink(const std::shared_ptr<WebSocketTransport::State>& state) {
  if (state->endingLink) return;
  state->endingLink = true;
  state->running = false;
  state->failPong();
  startCloseLimit(state);
  state->link.tls->async_shutdown(asio::bind_executor(state->link.strand, [state](boost::system::error_code) { state->cut(); }));
}

awaitable<void> upgrade(std::shared_ptr<WebSocketTransport::State> state, detail::URLParts parts,
                        std::map<std::string, std::string> headers) {
  auto timeout = timing::scaled(webSocketOpenTimeout);
  co_await detail::openLink(state->link, state, *state->delegate, parts, timeout);
  if (state->link.aborted) throw LoadingError(LoadingError::Code::cancelled);
  std::function<void()> ending = [weak = std::weak_ptr<WebSocketTransport::State>(state)] {
    if (auto state = weak.lock()) endLink(state);
  };
  auto& ws = state->ws.emplace(*state->link.tls, std::move(ending));
  ws.read_message_max(maxWebSocketMessage);
  ws.set_option(websocket::stream_base::decorator([headers = std::move(headers)](websocket::request_type& request) {
    for (const auto& [name, value] : headers) request.set(name, value);
  }));
  state->link.lowest().expires_after(timeout);
  websocket::response_type response;
  auto shaking = ws.async_handshake(response, parts.hostHeader, parts.target, asio::as_tuple(asio::use_awaitable));
  auto [ec] = co_await std::move(shaking);
  if (ec == websocket::error::upgrade_declined) {
    int status = static_cast<int>(response.result_int());
    state->refusedStatus = status;
    throw RefusedUpgrade(status, std::string(response.reason()), response.body());
  }
  if (ec) throw detail::classify(ec, detail::Phase::reading, state->link);
  state->link.lowest().expires_never();
  // From now on frames may take as long as they take; only closing has a limit.
  websocket::stream_base::timeout limits{};
  limits.handshake_timeout = timing::scaled(webSocketCloseTimeout);
  limits.idle_timeout = websocket::stream_base::none();
  limits.keep_alive_pings = false;
  ws.set_option(limits);
  ws.control_callback([weak = std::weak_ptr<WebSocketTransport::State>(state)](websocket::frame_type kind, beast::string_view) {
    if (kind != websocket::frame_type::pong) return;
    if (auto state = weak.lock())
      if (auto p = std::exchange(state->pong, nullptr)) p(nullptr);
  });
  state->running = true;
}

awaitable<void> drain(std::shared_ptr<WebSocketTransport::State> state) {
  for (;;) {
    std::pair<std::string, FrameTransport::Completion> next;
    {
      std::lock_guard lock(state->mutex);
      if (state->queue.empty()) {
        state->writing = false;
        co_return;
      }
      next = std::move(state->queue.front());
      state->queue.pop_front();
    }
    state->ws->text(true);
    auto writing = state->ws->async_write(asio::buffer(next.first), asio::as_tuple(asio::use_awaitable));
    auto [ec, n] = co_await std::move(writing);
    std::exception_ptr failure = ec ? failureOf(*state, ec) : nullptr;
    state->holdBack.taken(next.first.size());
    if (next.second) next.second(failure);
  }
}

awaitable<std::string> readMessage(std::shared_ptr<WebSocketTransport::State> state) {
  state->buffer.clear();
  auto reading = state->ws->async_read(state->buffer, asio::as_tuple(asio::use_awaitable));
  auto [ec, n] = co_await std::move(reading);
  if (ec) {
    state->running = false;
    state->failPong();
    if (state->endedWith.empty()) {
      state->endedWith = wordsFor(*state, ec);
      // The server's own close frame says why it closed.
      if (ec == websocket::error::closed && state->endedWith == messages::serverClosedConnection) {
        const websocket::close_reason& why = state->ws->reason();
        // The library was handed 1014 as 1000.
        auto code = static_cast<std::uint16_t>(why.code);
        if (auto sent = state->ws->next_layer().watch().mendedFrom(); sent && detail::isCloseCodeToAccept(*sent)) code = *sent;
        state->cause = std::make_exception_ptr(WebSocketClose(code, std::string(why.reason.data(), why.reason.size()),
                                                              std::make_exception_ptr(boost::system::system_error(ec))));
      }
    }
    std::rethrow_exception(failureOf(*state, ec));
  }
  std::string message = beast::buffers_to_string(state->buffer.data());
  state->buffer.clear();
  co_return message;
}

// A peer that does not take what it is sent is read no further until it has
// taken enough, or the connection is cut; closing, the closing handshake
// reads what it must itself. On the strand.
awaitable<std::string> receiveOnStrand(std::shared_ptr<WebSocketTransport::State> state) {
  auto room = state->holdBack.roomToRead();
  co_await std::move(room);
  auto reading = readMessage(std::move(state));
  std::string message = co_await std::move(reading);
  co_return message;
}

void closeOnStrand(std::shared_ptr<WebSocketTransport::State> state) {
  if (state->closing) return;
  state->closing = true;
  state->running = false;
  if (!state->ws) {
    state->cut();
    return;
  }
  // A connection that is already being ended ends within its close limit.
  // The closing handshake waits behind the message being written, so a peer
  // that takes nothing would hold it for ever without that limit.
  if (state->endingLink) return;
  startCloseLimit(state);
  state->ws->async_close(websocket::close_reason(goingAway), [state](boost::system::error_code) {
    if (!state->endingLink) state->cut();
  });
}

}  // namespace

WebSocketTransport::WebSocketTransport(std::shared_ptr<State> state) : state_(std::move(state)) {}

WebSocketTransport::~WebSocketTransport() {
  auto state = state_;
  asio::post(state->link.strand, [state] { closeOnStrand(state); });
}

const std::shared_ptr<SessionDelegate>& WebSocketTransport::delegate() const { return state_->delegate; }

std::shared_ptr<WebSocketTransport> WebSocketTransport::make(Access access) {
  // The upgrade carries the access's headers, so it goes only where a
  // credential may.
  requireSafeForCredential(access.baseURL);
  std::string url = webSocketURL(access);
  // Read as https: without a port of its own the WebSocket takes that of wss.
  auto parts = detail::requestParts("https" + url.substr(3));
  if (!parts) throw CredentialError(CredentialError::Reason::invalid, "The server’s address can’t be used.");
  auto state = std::make_shared<State>(Runtime::shared().executor());
  state->delegate = std::make_shared<SessionDelegate>(access.tls);
  state->parts = std::move(*parts);
  state->headers = std::move(access.headers);
  return std::make_shared<WebSocketTransport>(std::move(state));
}

namespace {

awaitable<void> connecting(std::shared_ptr<WebSocketTransport::State> state) {
  std::stop_token stop = stopTokenOf(co_await asio::this_coro::executor);
  checkCancellation(stop);
  std::exception_ptr failure;
  {
    std::function<void()> abort = [state] { asio::post(state->link.strand, [state] { state->cut(); }); };
    std::stop_callback<std::function<void()>> watch(stop, std::move(abort));
    auto connecting = asio::co_spawn(state->link.strand, upgrade(state, state->parts, state->headers), asio::use_awaitable);
    try {
      co_await std::move(connecting);
    } catch (...) {
      failure = std::current_exception();
    }
  }
  if (failure) {
    if (stop.stop_requested()) throw CancellationError();
    // An answer that is not an upgrade, in the words of one that can't be
    // understood, with what the server answered beneath them.
    if (errorAs<RefusedUpgrade>(failure))
      throw TransportError(Outcome::didNotRun, std::string(LoadingError::sentence(LoadingError::Code::badServerResponse)),
                           failure);
    detail::throwTransportFailure(failure, *state->delegate);
  }
}

awaitable<std::string> receiving(std::shared_ptr<WebSocketTransport::State> state) {
  if (state->link.strand.running_in_this_thread()) {
    auto reading = receiveOnStrand(state);
    co_return co_await std::move(reading);
  }
  auto onStrand = asio::co_spawn(state->link.strand, receiveOnStrand(state), asio::use_awaitable);
  co_return co_await std::move(onStrand);
}

}  // namespace

// Not coroutines: the operations hold the connection's state, so the
// transport may be released before they are awaited.
awaitable<void> WebSocketTransport::connect() { return connecting(state_); }

awaitable<std::string> WebSocketTransport::receive() { return receiving(state_); }

awaitable<std::shared_ptr<WebSocketTransport>> WebSocketTransport::open(Access access) {
  std::stop_token stop = stopTokenOf(co_await asio::this_coro::executor);
  checkCancellation(stop);
  auto transport = make(std::move(access));
  auto connecting = transport->connect();
  co_await std::move(connecting);
  co_return transport;
}

void WebSocketTransport::cancel() {
  auto state = state_;
  asio::post(state->link.strand, [state] { state->cut(); });
}

void WebSocketTransport::abandonUnanswered(std::exception_ptr why) {
  auto state = state_;
  asio::post(state->link.strand, [state, why = std::move(why)]() mutable {
    if (state->endedWith.empty()) {
      state->endedWith = messages::serverStoppedAnswering;
      state->cause = std::move(why);
    }
    state->cut();
  });
}

std::optional<int> WebSocketTransport::refusedStatus() const {
  int status = state_->refusedStatus.load();
  if (status == 0) return std::nullopt;
  return status;
}

bool WebSocketTransport::isRunning() const { return state_->running.load(); }

void WebSocketTransport::ping(std::function<void(std::exception_ptr)> pong) {
  auto state = state_;
  asio::post(state->link.strand, [state, pong = std::move(pong)]() mutable {
    if (!state->ws || !state->running) {
      pong(std::make_exception_ptr(boost::system::system_error(asio::error::not_connected)));
      return;
    }
    state->failPong();
    state->pong = std::move(pong);
    state->ws->async_ping({}, [state](boost::system::error_code ec) {
      if (!ec) return;
      if (auto p = std::exchange(state->pong, nullptr)) p(std::make_exception_ptr(boost::system::system_error(ec)));
    });
  });
}

void WebSocketTransport::send(std::string frame, Completion completion) {
  bool start = false;
  {
    std::lock_guard lock(state_->mutex);
    state_->holdBack.queued(frame.size());
    state_->queue.emplace_back(std::move(frame), std::move(completion));
    start = !state_->writing;
    state_->writing = true;
  }
  if (start) asio::co_spawn(state_->link.strand, drain(state_), asio::detached);
}

std::size_t WebSocketTransport::unsentBytes() const { return state_->holdBack.unsentBytes(); }

bool WebSocketTransport::isHoldingBack() const { return state_->holdBack.isHoldingBack(); }

asio::any_io_executor WebSocketTransport::executor() { return state_->link.strand; }

void WebSocketTransport::close() {
  auto state = state_;
  asio::post(state->link.strand, [state] { closeOnStrand(state); });
}

}  // namespace quorvane
