#include "QuorvaneKit/Live/ClientSession.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/system/system_error.hpp>

#include <atomic>
#include <ostream>

#include "QuorvaneKit/Async/TimeLimit.hpp"
#include "QuorvaneKit/Async/detail/Timing.hpp"
#include "QuorvaneKit/Credentials/ClientCredential.hpp"
#include "QuorvaneKit/Errors/Messages.hpp"
#include "QuorvaneKit/Live/Frames.hpp"
#include "QuorvaneKit/Transport/HTTPS/HTTPSRequest.hpp"
#include "QuorvaneKit/Transport/HTTPS/SessionDelegate.hpp"
#include "QuorvaneKit/Transport/HTTPS/WebSocketTransport.hpp"
#include "QuorvaneKit/Transport/HTTPS/detail/HTTPSSender.hpp"
#include "QuorvaneKit/Transport/Socket/LocalSocketTransport.hpp"
#include "QuorvaneKit/Transport/Socket/detail/SocketConnection.hpp"
#include "QuorvaneKit/Transport/detail/ReplyDecoding.hpp"
#include "QuorvaneKit/Wire/Coding.hpp"

namespace quorvane {

namespace asio = boost::asio;
namespace json = boost::json;

namespace {

constexpr std::string_view sessionHasEnded = "The session has ended.";
constexpr std::string_view runsNoSessions = "This client runs no sessions.";
constexpr std::string_view unknownFailure = "The operation couldn’t be completed.";

// The user-facing description of a failure.
std::string describe(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    return x.what();
  } catch (...) {
    return std::string(unknownFailure);
  }
}

// The text of an answer to one of the server's calls. A result or error text
// that cannot be written (a number that isn't finite, text that isn't UTF-8)
// is answered with the writing error's description instead: the server
// waits for every answer, so none is left out.
template <class Result>
std::string answerText(Result result) {
  try {
    return live::writeFrame(result);
  } catch (...) {
    result.ok = std::nullopt;
    result.error = describe(std::current_exception());
  }
  return live::writeFrame(result);
}

std::chrono::steady_clock::duration limitOf(std::chrono::seconds d) {
  return timing::scaled(d);
}

ClientSession::Hello decodeHello(std::string_view bytes) {
  detail::ParsedBody body(bytes);
  if (!body.value()) std::rethrow_exception(body.error());
  wire::In in{body.value(), nullptr};
  const json::object& o = wire::expectObject(in);
  ClientSession::Hello hello;
  wire::required(in, wire::member(o, "protocol"), "protocol", hello.protocol);
  wire::required(in, wire::member(o, "server"), "server", hello.server);
  wire::required(in, wire::member(o, "client_name"), "client_name", hello.clientName);
  if (const json::value* v = wire::member(o, "vocabulary"); v && !v->is_null()) {
    static const wire::Path path{nullptr, "vocabulary"};
    try {
      Vocabulary vocabulary;
      decode(wire::In{v, &path}, vocabulary);
      hello.vocabulary = std::move(vocabulary);
    } catch (const DecodingError&) {
      // Words this client cannot read leave the vocabulary absent; the raw
      // value below keeps them.
    }
    hello.vocabularyJSON = wire::toJSONValue(wire::In{v, &path});
  }
  return hello;
}

// The first frame as a hello: anything else is the cause of a failed opening.
ClientSession::Hello readHello(std::string_view bytes) {
  if (live::readKind(bytes) != "hello") throw LoadingError(LoadingError::Code::badServerResponse, "the first frame is not a hello");
  return decodeHello(bytes);
}

}  // namespace

// ---------------------------------------------------------------- Evicted

Evicted::Evicted(EvictionReason reason) : reason_(std::move(reason)) {
  switch (reason_.kase()) {
    case EvictionReason::replaced: message_ = "Another session took this one’s place."; break;
    case EvictionReason::revoked: message_ = "The server no longer knows this client."; break;
    default: message_ = "The server ended the session."; break;
  }
}

void Evicted::print(std::ostream& os) const { os << "Evicted(" << reason_.rawValue() << ": " << message_ << ")"; }

std::ostream& operator<<(std::ostream& os, const Evicted& e) {
  e.print(os);
  return os;
}

// ---------------------------------------------------------------- opening

ClientSession::ClientSession(Private, Hello hello, std::shared_ptr<FrameTransport> transport, Handler handler)
    : hello_(std::move(hello)), transport_(std::move(transport)), handler_(std::move(handler)) {
  if (!handler_.invalidate) handler_.invalidate = [](std::vector<Invalidation>) {};
  if (!handler_.reset) handler_.reset = [] {};
}

ClientSession::~ClientSession() = default;

namespace {

static_assert(live::connectTimeLimit < webSocketOpenTimeout, "a session's opening meets its own limit before any step's");

// The first frame of a carrier that is already connected.
awaitable<std::string> firstFrame(std::shared_ptr<FrameTransport> transport) {
  auto receiving = transport->receive();
  std::string bytes = co_await std::move(receiving);
  co_return bytes;
}

// The upgrade, then the WebSocket's first message.
awaitable<std::string> upgradeAndFirstFrame(std::shared_ptr<WebSocketTransport> ws) {
  auto connecting = ws->connect();
  co_await std::move(connecting);
  auto receiving = ws->receive();
  std::string bytes = co_await std::move(receiving);
  co_return bytes;
}

// What both roads do to open: `first` (not yet started) brings the carrier's
// first frame, within `limit`; `abandon` ends the carrier at once (the time
// limit and the task's cancellation use it too). On failure the carrier is
// abandoned and this throws CancellationError, what `refused` throws for the
// road's own refusals, "The server didn’t answer in time." (didNotRun) when
// the limit fired, or TransportError didNotRun with why the first frame
// failed or isn't a readable hello.
awaitable<ClientSession::Hello> greet(awaitable<std::string> first, std::chrono::seconds limit,
                                      std::function<void()> abandon,
                                      std::function<void(const std::exception_ptr&)> refused) {
  std::stop_token stop = stopTokenOf(co_await asio::this_coro::executor);
  auto limited = withTimeLimit(std::move(first), limitOf(limit), abandon);
  TimeLimited<std::string> outcome = co_await std::move(limited);
  std::exception_ptr failure = outcome.failure;
  std::optional<ClientSession::Hello> hello;
  if (!failure && !stop.stop_requested()) {
    try {
      hello = readHello(*outcome.value);
    } catch (...) {
      failure = std::current_exception();
    }
  }
  bool late = outcome.expired;
  if (failure || late || stop.stop_requested()) {
    abandon();
    if (stop.stop_requested()) throw CancellationError();
    if (refused) refused(failure);
    if (late) throw TransportError(Outcome::didNotRun, std::string(messages::serverTimedOut), failure);
    throw TransportError(Outcome::didNotRun, describe(failure), failure);
  }
  co_return std::move(*hello);
}

}  // namespace

awaitable<std::shared_ptr<ClientSession>> ClientSession::open(std::shared_ptr<FrameTransport> transport, Handler handler) {
  std::function<void()> closeIt = [transport] { transport->close(); };
  auto greeting = greet(firstFrame(transport), live::helloTimeLimit, std::move(closeIt), nullptr);
  Hello hello = co_await std::move(greeting);
  auto session = std::make_shared<ClientSession>(Private{}, std::move(hello), std::move(transport), std::move(handler));
  session->start(nullptr);
  co_return session;
}

awaitable<std::shared_ptr<ClientSession>> ClientSession::open(ClientCredential credential, Handler handler) {
  std::optional<SocketIdentity> identity = credential.socketIdentity();
  if (identity) {
    auto connecting = SocketConnection::open(*identity, SocketUse::session);
    std::shared_ptr<SocketConnection> connection = co_await std::move(connecting);
    auto opening = open(std::static_pointer_cast<FrameTransport>(LocalSocketTransport::make(std::move(connection))), std::move(handler));
    std::shared_ptr<ClientSession> session = co_await std::move(opening);
    co_return session;
  }

  Access access = credential.access();
  std::shared_ptr<WebSocketTransport> ws = WebSocketTransport::make(std::move(access));
  std::function<void()> cancelIt = [ws] { ws->cancel(); };
  // A refused upgrade or server key says more than the failure it caused.
  std::function<void(const std::exception_ptr&)> refused = [ws](const std::exception_ptr& failure) {
    if (ws->refusedStatus() == 403) throw Evicted(EvictionReason(EvictionReason::revoked));
    // Already in the words of an opening that failed, over what was answered.
    if (ws->refusedStatus()) std::rethrow_exception(failure);
    if (ws->delegate()->refused()) {
      // The road's own failure says it already, over its cause: once.
      if (const auto* said = errorAs<TransportError>(failure); said && said->message() == wrongServer)
        std::rethrow_exception(failure);
      throw TransportError(Outcome::didNotRun, std::string(wrongServer), failure);
    }
  };
  auto greeting = greet(upgradeAndFirstFrame(ws), live::connectTimeLimit, std::move(cancelIt), std::move(refused));
  Hello hello = co_await std::move(greeting);
  auto session = std::make_shared<ClientSession>(Private{}, std::move(hello), ws, std::move(handler));
  session->start(ws);
  co_return session;
}

void ClientSession::start(std::shared_ptr<WebSocketTransport> heartbeat) {
  // The loop runs where the transport reads, so that each frame reaches it
  // without a hand-off.
  TaskExecutor onTransport(transport_->executor(), std::make_shared<TaskContext>());
  asio::co_spawn(onTransport, readFrames(shared_from_this()), asio::detached);
  if (heartbeat) spawnTask(keepAlive(std::move(heartbeat), weak_from_this()));
}

// ---------------------------------------------------------------- requests

// One request, kept in the frame of the operation that awaits its reply
// and, while it waits, in `waiting` under its id. Whoever takes it out of
// `waiting` resumes it, once: with a reply on the receive loop's thread when
// the caller's strand is free (the loop holds no lock there), so
// that a round trip needs no other thread to be woken; with a send failure,
// a cancellation or the end posted to the caller's executor. A request that
// never gets into `waiting` (the session has ended, the task is cancelled)
// is posted its failure at once. It takes no block of its own: only its
// resumption ends the frame that holds it.
class ClientSession::Request {
 public:
  // Takes the next id. `executor` is the awaiting coroutine's.
  Request(ClientSession& session, asio::any_io_executor executor)
      : session_(session),
        id_(session.nextID_.fetch_add(1, std::memory_order_relaxed)),
        executor_(std::move(executor)),
        stop_(stopTokenOf(executor_)),
        watch_(stop_, Cancel{this}) {}
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;

  std::int64_t id() const { return id_; }

  // Sends the frame and waits for the reply frame's bytes or why none came.
  awaitable<Reply> send(std::string text) {
    text_ = std::move(text);
    return asio::async_initiate<const asio::use_awaitable_t<>&, void(Reply)>(Start{this}, asio::use_awaitable);
  }

  // Resumes the awaiting operation (`here`: on this thread when its
  // executor allows it, else posted). The request may be gone as soon as
  // the handler is handed over.
  void resume(Reply reply, bool here) {
    asio::any_io_executor ex = std::move(executor_);
    auto work = [h = std::move(*handler_), r = std::move(reply)]() mutable { std::move(h)(std::move(r)); };
    if (!here)
      asio::post(ex, std::move(work));
    else if (const auto* task = ex.target<TaskExecutor>())
      // A task's executor (nearly every caller's) is run without the layer
      // of type erasure around it.
      task->prefer(asio::execution::blocking.possibly).execute(std::move(work));
    else
      asio::prefer(ex, asio::execution::blocking.possibly).execute(std::move(work));
  }

 private:
  struct Start {
    Request* request;
    template <class Handler>
    void operator()(Handler&& handler) const {
      request->handler_.emplace(std::forward<Handler>(handler));
      request->start();
    }
  };
  // Runs when the task is cancelled: at once, from the constructor, when it
  // already is (nothing is waiting then, and start sees the stop).
  struct Cancel {
    Request* request;
    void operator()() const {
      if (Request* taken = request->session_.takeWaiter(request->id_, request))
        taken->resume(Reply{{}, std::make_exception_ptr(CancellationError())}, false);
    }
  };

  // Into `waiting`, under the session's lock.
  void enter(State& state) {
    if (state.spare) {
      state.spare.key() = id_;
      state.spare.mapped() = this;
      state.waiting.insert(std::move(state.spare));
    } else {
      state.waiting.emplace(id_, this);
    }
  }

  // Inside the awaiting coroutine's suspension: a failure found here is
  // posted. Once in `waiting` the request may be resumed, and its frame
  // gone, at any moment (on an executor of more than one thread): what the
  // send needs is taken out of it first, the session held until it returns.
  void start() {
    std::shared_ptr<ClientSession> self = session_.shared_from_this();
    std::string text = std::move(text_);
    const std::int64_t id = id_;
    std::exception_ptr failure;
    {
      std::lock_guard lock(self->mutex_);
      if (self->state_.ended)
        failure = std::make_exception_ptr(TransportError(Outcome::didNotRun, std::string(sessionHasEnded), self->state_.ended));
      else if (stop_.stop_requested())
        failure = std::make_exception_ptr(CancellationError());
      else
        enter(self->state_);
    }
    if (failure) {
      resume(Reply{{}, failure}, false);
      return;
    }
    FrameTransport::Completion sent = [self, id](std::exception_ptr error) {
      if (!error) return;
      if (Request* taken = self->takeWaiter(id, nullptr))
        taken->resume(Reply{{}, std::make_exception_ptr(TransportError(Outcome::mayHaveRun, describe(error), error))}, false);
    };
    self->transport_->send(std::move(text), std::move(sent));
  }

  ClientSession& session_;
  const std::int64_t id_;
  asio::any_io_executor executor_;
  // The frame, until it is handed to the carrier.
  std::string text_;
  // The awaiting coroutine's own handler, kept as it is: no block of its own.
  std::optional<asio::async_result<asio::use_awaitable_t<>, void(Reply)>::handler_type> handler_;
  std::stop_token stop_;
  std::stop_callback<Cancel> watch_;
};

ClientSession::Request* ClientSession::takeWaiter(std::int64_t id, const Request* only) {
  std::lock_guard lock(mutex_);
  auto& waiting = state_.waiting;
  auto it = waiting.find(id);
  if (it == waiting.end() || (only && it->second != only)) return nullptr;
  Request* taken = it->second;
  state_.spare = waiting.extract(it);
  return taken;
}

const std::string& ClientSession::bytesOf(const Reply& reply) {
  if (reply.failure) std::rethrow_exception(reply.failure);
  return reply.bytes;
}

void ClientSession::expectResult(const Reply& reply) {
  const std::string& bytes = bytesOf(reply);
  // The receive loop's reading of a plain result is the one the decoding
  // would make again, and found it good.
  if (!reply.plainResult) detail::decodeReplyBody<Ignored>(200, bytes);
}

// Not coroutines: each takes its own reference to the session when it is
// called, so the owner may drop the session before awaiting it (a request
// of an ended session fails with why).

awaitable<void> ClientSession::offer(std::vector<ClientServiceManifest> services) {
  return offering(shared_from_this(), std::move(services));
}

awaitable<void> ClientSession::subscribe() { return subscribing(shared_from_this()); }

awaitable<void> ClientSession::usage(ServiceUsage usage, std::string service) {
  return sendingUsage(shared_from_this(), std::move(usage), std::move(service));
}

awaitable<std::optional<SessionMessage>> ClientSession::report(SessionReport report, std::int64_t sessionID,
                                                               std::optional<std::string> subagent) {
  return reporting(shared_from_this(), std::move(report), sessionID, std::move(subagent));
}

awaitable<void> ClientSession::offering(std::shared_ptr<ClientSession> self,
                                        std::vector<ClientServiceManifest> services) {
  asio::any_io_executor executor = co_await asio::this_coro::executor;
  Request request(*self, std::move(executor));
  live::Serving serving{live::processInstance(), ClientCapabilities{std::move(services)}};
  auto exchanging = request.send(live::writeOutgoing("hello", request.id(), serving));
  Reply reply = co_await std::move(exchanging);
  expectResult(reply);
}

awaitable<void> ClientSession::subscribing(std::shared_ptr<ClientSession> self) {
  asio::any_io_executor executor = co_await asio::this_coro::executor;
  Request request(*self, std::move(executor));
  auto exchanging = request.send(live::writeOutgoing("subscribe", request.id()));
  Reply reply = co_await std::move(exchanging);
  expectResult(reply);
}

awaitable<void> ClientSession::sendingUsage(std::shared_ptr<ClientSession> self, ServiceUsage usage,
                                            std::string service) {
  asio::any_io_executor executor = co_await asio::this_coro::executor;
  Request request(*self, std::move(executor));
  ServiceUsageUpdate update{request.id(), std::move(service), std::move(usage)};
  auto exchanging = request.send(live::writeOutgoing("serviceUsage", request.id(), update));
  Reply reply = co_await std::move(exchanging);
  expectResult(reply);
}

awaitable<std::optional<SessionMessage>> ClientSession::reporting(std::shared_ptr<ClientSession> self,
                                                                  SessionReport report, std::int64_t sessionID,
                                                                  std::optional<std::string> subagent) {
  bool isMessage = report.kind() == SessionReport::Case::message;
  asio::any_io_executor executor = co_await asio::this_coro::executor;
  Request request(*self, std::move(executor));
  SessionUpdate update;
  update.id = request.id();
  update.sessionID = sessionID;
  if (subagent) update.subagent = qstring(*subagent);
  update.sessionReport = std::move(report);
  auto exchanging = request.send(live::writeOutgoing("sessionUpdate", request.id(), update));
  Reply reply = co_await std::move(exchanging);
  if (!isMessage) {
    expectResult(reply);
    co_return std::nullopt;
  }
  const std::string& bytes = bytesOf(reply);
  std::optional<SessionMessage> message = detail::decodeReplyBody<std::optional<SessionMessage>>(200, bytes);
  co_return message;
}

// ---------------------------------------------------------------- receiving

awaitable<void> ClientSession::readFrames(std::shared_ptr<ClientSession> self) {
  std::optional<EvictionReason> eviction;
  std::exception_ptr failure;
  for (;;) {
    std::string bytes;
    try {
      auto receiving = self->transport_->receive();
      bytes = co_await std::move(receiving);
    } catch (...) {
      failure = std::current_exception();
      break;
    }
    std::optional<awaitable<void>> call;
    try {
      if (auto reason = self->handleFrame(std::move(bytes), call)) eviction = std::move(reason);
    } catch (...) {
      // A handler that throws changes nothing for the session.
    }
    if (!call) continue;
    // No further frame is read until the call has a slot. After close() the
    // call is dropped: the session is ending, and the next receive fails.
    auto admitting = self->admitCall();
    bool admitted = co_await std::move(admitting);
    if (!admitted) continue;
    spawnTask(serveCall(self, std::move(*call)));
  }
  self->finish(failure, std::move(eviction));
}

// Only the receive loop calls it, which holds the session while it waits.
awaitable<bool> ClientSession::admitCall() {
  {
    std::lock_guard lock(mutex_);
    if (state_.serving < live::maxServedCalls) {
      ++state_.serving;
      co_return true;
    }
  }
  auto self = shared_from_this();
  auto start = [self](Watcher waiter) {
    bool now = false;
    bool admitted = false;
    {
      std::lock_guard lock(self->mutex_);
      if (self->state_.serving < live::maxServedCalls) {
        ++self->state_.serving;
        now = admitted = true;
      } else if (self->state_.closing) {
        now = true;
      } else {
        self->state_.slotWaiter = waiter;
      }
    }
    if (now) waiter->resume(admitted);
  };
  // The loop's task is the session's own: nothing cancels it.
  auto ignoreCancel = [](Watcher) {};
  ++slotWaits_;
  waitingForSlot_ = true;
  auto waiting = Continuation<bool>::suspend(std::move(start), std::move(ignoreCancel));
  bool admitted = co_await std::move(waiting);
  waitingForSlot_ = false;
  ++slotWaits_;
  co_return admitted;
}

awaitable<void> ClientSession::serveCall(std::shared_ptr<ClientSession> self, awaitable<void> call) {
  try {
    co_await std::move(call);
  } catch (...) {
    // Its answer, if any, is all the server gets.
  }
  // The slot goes straight to the frame waiting for one, if any.
  Watcher waiter;
  {
    std::lock_guard lock(self->mutex_);
    if (self->state_.slotWaiter)
      waiter = std::move(self->state_.slotWaiter);
    else
      --self->state_.serving;
  }
  if (waiter) waiter->resume(true);
}

std::optional<EvictionReason> ClientSession::handleFrame(std::string bytes, std::optional<awaitable<void>>& call) {
  std::optional<live::ServerFrame> frame = live::readFrame(bytes);
  if (!frame) return std::nullopt;
  switch (frame->index()) {
    case 0: {
      const auto& replied = std::get<live::Replied>(*frame);
      if (!replied.id) return std::nullopt;
      if (Request* taken = takeWaiter(*replied.id, nullptr))
        taken->resume(Reply{std::move(bytes), nullptr, replied.plainResult}, true);
      return std::nullopt;
    }
    case 1: handler_.invalidate(std::move(std::get<live::Invalidate>(*frame).keys)); return std::nullopt;
    case 2: handler_.reset(); return std::nullopt;
    case 3: call.emplace(answerCall(shared_from_this(), std::move(std::get<live::Called>(*frame)))); return std::nullopt;
    case 4: call.emplace(answerServiceCall(shared_from_this(), std::move(std::get<live::ServiceCalled>(*frame)))); return std::nullopt;
    case 5: return std::move(std::get<live::Eviction>(*frame).reason);
  }
  return std::nullopt;
}

awaitable<void> ClientSession::answerCall(std::shared_ptr<ClientSession> self, live::Called called) {
  std::optional<std::string> error;
  if (!self->handler_.call) {
    error = std::string(runsNoSessions);
  } else if (const auto* unreadable = std::get_if<std::exception_ptr>(&called.call)) {
    error = describe(*unreadable);
  } else {
    try {
      auto calling = self->handler_.call(std::move(std::get<ClientCall>(called.call)));
      co_await std::move(calling);
    } catch (...) {
      error = describe(std::current_exception());
    }
  }
  live::CallResult result{called.id, std::nullopt, error};
  if (!error) result.ok = std::map<std::string, std::string>{{"kind", "accepted"}};
  self->transport_->send(answerText(std::move(result)), [](std::exception_ptr) {});
}

awaitable<void> ClientSession::answerServiceCall(std::shared_ptr<ClientSession> self, live::ServiceCalled called) {
  live::ServiceResult result{called.id, std::nullopt, std::nullopt};
  if (!self->handler_.service) {
    result.error = "This client offers no service " + called.service + ".";
  } else {
    try {
      auto calling = self->handler_.service(called.service, called.function, std::move(called.args));
      result.ok = co_await std::move(calling);
    } catch (...) {
      result.error = describe(std::current_exception());
    }
  }
  self->transport_->send(answerText(std::move(result)), [](std::exception_ptr) {});
}

void ClientSession::finish(std::exception_ptr receiveError, std::optional<EvictionReason> eviction) {
  std::exception_ptr endError =
      eviction ? std::make_exception_ptr(Evicted(std::move(*eviction)))
               : std::make_exception_ptr(TransportError(Outcome::mayHaveRun, std::string(messages::sessionEnded), receiveError));
  transport_->close();
  Waiting waiting;
  std::vector<Watcher> watching;
  {
    std::lock_guard lock(mutex_);
    state_.ended = endError;
    waiting.swap(state_.waiting);
    watching.swap(state_.watching);
  }
  for (auto& [id, request] : waiting)
    request->resume(Reply{{}, std::make_exception_ptr(TransportError(Outcome::mayHaveRun, std::string(messages::sessionEnded), endError))}, false);
  for (auto& watcher : watching) watcher->resume(true);
}

// ---------------------------------------------------------------- ending

bool ClientSession::isEnded() const {
  std::lock_guard lock(mutex_);
  return state_.ended != nullptr;
}

void ClientSession::close() {
  // A receive loop waiting for a slot reads on, to the closed transport's end.
  Watcher waiter;
  {
    std::lock_guard lock(mutex_);
    state_.closing = true;
    waiter = std::move(state_.slotWaiter);
  }
  transport_->close();
  if (waiter) waiter->resume(false);
}

awaitable<std::exception_ptr> ClientSession::end() { return ending(shared_from_this()); }

awaitable<std::exception_ptr> ClientSession::ending(std::shared_ptr<ClientSession> self) {
  auto start = [self](Watcher watcher) {
    bool now = false;
    {
      std::lock_guard lock(self->mutex_);
      if (self->state_.ended)
        now = true;
      else
        self->state_.watching.push_back(watcher);
    }
    if (now) watcher->resume(true);
  };
  // Cancelling the wait closes the session; the wait goes on until it ends.
  auto cancel = [self](Watcher) { self->close(); };
  auto waiting = Continuation<bool>::suspend(std::move(start), std::move(cancel));
  co_await std::move(waiting);
  std::exception_ptr ended;
  {
    std::lock_guard lock(self->mutex_);
    ended = self->state_.ended;
  }
  co_return ended;
}

// ---------------------------------------------------------------- heartbeat

awaitable<void> ClientSession::keepAlive(std::shared_ptr<WebSocketTransport> ws, std::weak_ptr<ClientSession> session) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  // Whether the receive loop held back reading, for a slot of the server's
  // calls, at any time since `mark`: a pong it did not read then says
  // nothing of the server, and the next ping asks again.
  auto heldBack = [session](std::uint64_t mark) {
    auto s = session.lock();
    return s && (s->waitingForSlot_.load() || s->slotWaits_.load() != mark);
  };
  for (;;) {
    // A cancelled pause counts as over.
    timer.expires_after(limitOf(live::heartbeatPause));
    auto pausing = timer.async_wait(asio::as_tuple(asio::use_awaitable));
    co_await std::move(pausing);
    if (!ws->isRunning()) co_return;
    auto came = std::make_shared<std::atomic<bool>>(false);
    std::function<void(std::exception_ptr)> pong = [came](std::exception_ptr error) {
      if (!error) came->store(true);
    };
    std::uint64_t mark = 0;
    if (auto s = session.lock()) mark = s->slotWaits_.load();
    ws->ping(std::move(pong));
    timer.expires_after(limitOf(live::pongTimeLimit));
    auto waiting = timer.async_wait(asio::as_tuple(asio::use_awaitable));
    co_await std::move(waiting);
    if (!came->load() && !heldBack(mark)) {
      // The server, not this client, ended the connection by going silent.
      auto silent = std::make_exception_ptr(boost::system::system_error(
          asio::error::timed_out, "no pong came within " + std::to_string(live::pongTimeLimit.count()) + " s of a ping"));
      ws->abandonUnanswered(std::move(silent));
      co_return;
    }
  }
}

}  // namespace quorvane
