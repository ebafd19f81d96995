#include "QuorvaneKit/Live/ClientHost.hpp"

#include "QuorvaneKit/Errors/Messages.hpp"
#include "QuorvaneKit/Live/Service.hpp"

#include <boost/asio/error.hpp>

#include <algorithm>
#include <mutex>
#include <type_traits>

namespace quorvane {

namespace {

bool isCancellation(const std::exception_ptr& e) {
  if (!e) return false;
  if (errorAs<CancellationError>(e)) return true;
  if (const auto* s = errorAs<boost::system::system_error>(e)) return s->code() == boost::asio::error::operation_aborted;
  return false;
}

// An agent's content as a JSON object without its null members; none when
// it cannot be written as an object.
std::optional<JSONValue::Object> contentObject(const SessionAgentContent& content) {
  try {
    JSONValue v = fromJSON<JSONValue>(toJSON(content));
    const auto* o = v.ifObject();
    if (!o) return std::nullopt;
    JSONValue::Object out;
    for (const auto& [k, x] : *o)
      if (!x.isNull()) out.emplace(k, x);
    return out;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The listed content carries every member of the reported one, with the same
// values; members only the listed content has are the server's own.
bool sameContent(const SessionAgentContent& listed, const SessionAgentContent& reported) {
  auto l = contentObject(listed);
  auto r = contentObject(reported);
  if (!l || !r) return false;
  for (const auto& [k, x] : *r) {
    auto it = l->find(k);
    if (it == l->end() || !(it->second == x)) return false;
  }
  return true;
}

// Runs `operation` while holding `host`.
template <class T>
awaitable<T> keeping([[maybe_unused]] std::shared_ptr<ClientHost> host, awaitable<T> operation) {
  if constexpr (std::is_void_v<T>) {
    co_await std::move(operation);
  } else {
    T value = co_await std::move(operation);
    co_return value;
  }
}

std::vector<ClientServiceManifest> manifestsOf(const std::vector<Service>& services) {
  std::vector<ClientServiceManifest> out;
  out.reserve(services.size());
  for (const auto& s : services) out.push_back(s.manifest());
  return out;
}

}  // namespace

// The wake stream of one served session: a buffer of one signal, so that any
// number of signals sent while the delivery is busy leave exactly one.
class ClientHost::Wake : public std::enable_shared_from_this<Wake> {
 public:
  // True for a signal; false once closed, or (when `cancellable`) when the
  // waiting task is cancelled.
  awaitable<bool> next(bool cancellable) {
    auto self = shared_from_this();
    auto begin = [self](std::shared_ptr<Continuation<bool>> c) { self->park(std::move(c)); };
    auto onCancel = [cancellable](std::shared_ptr<Continuation<bool>> c) {
      if (cancellable) c->resume(false);
    };
    auto waiting = Continuation<bool>::suspend(std::move(begin), std::move(onCancel));
    bool signalled = co_await std::move(waiting);
    co_return signalled;
  }

  void signal() {
    std::shared_ptr<Continuation<bool>> w;
    {
      std::lock_guard lock(mutex_);
      if (closed_) return;
      if (!waiter_) {
        pending_ = true;
        return;
      }
      w = std::move(waiter_);
    }
    w->resume(true);
  }

  void close() {
    std::shared_ptr<Continuation<bool>> w;
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      w = std::move(waiter_);
    }
    if (w) w->resume(false);
  }

 private:
  void park(std::shared_ptr<Continuation<bool>> c) {
    bool value = false;
    {
      std::lock_guard lock(mutex_);
      if (pending_) {
        pending_ = false;
        value = true;
      } else if (!closed_) {
        waiter_ = std::move(c);
        return;
      }
    }
    c->resume(value);
  }

  std::mutex mutex_;
  bool pending_ = false;
  bool closed_ = false;
  std::shared_ptr<Continuation<bool>> waiter_;
};

std::shared_ptr<ClientHost> ClientHost::make(Opener open, MessageLister listMessages, std::vector<Service> services,
                                             Handler handler) {
  return std::make_shared<ClientHost>(Private{}, std::move(open), std::move(listMessages), std::move(services),
                                      std::move(handler));
}

ClientHost::ClientHost(Private, Opener open, MessageLister listMessages, std::vector<Service> services, Handler handler)
    : open_(std::move(open)),
      listMessages_(std::move(listMessages)),
      handler_(std::move(handler)),
      services_(std::move(services)) {}

ClientHost::~ClientHost() = default;

// ---------------------------------------------------------------- public

// Not coroutines: each takes its own reference to the host when it is
// called, and the operation holds it until it ends, so the owner may drop
// the host before awaiting it. The operations on the strand read the host
// through `this` for as long as that reference is held.

awaitable<void> ClientHost::run() {
  auto operation = runHere();
  return keeping(shared_from_this(), actor_.perform(std::move(operation)));
}

awaitable<void> ClientHost::offer(std::vector<Service> services) {
  auto operation = offerHere(std::move(services));
  return keeping(shared_from_this(), actor_.perform(std::move(operation)));
}

awaitable<void> ClientHost::usage(ServiceUsage usage, std::string service) {
  auto operation = usageHere(std::move(usage), std::move(service));
  return keeping(shared_from_this(), actor_.perform(std::move(operation)));
}

awaitable<std::optional<SessionMessage>> ClientHost::report(SessionReport report, std::int64_t sessionID,
                                                            std::optional<std::string> subagent) {
  auto operation = hold(std::move(report), sessionID, std::move(subagent));
  return keeping(shared_from_this(), actor_.perform(std::move(operation)));
}

// ---------------------------------------------------------------- on the strand

awaitable<void> ClientHost::runHere() {
  std::exception_ptr error;
  std::shared_ptr<ClientSession> session;
  try {
    auto opening = openSession();
    session = co_await std::move(opening);
  } catch (...) {
    error = std::current_exception();
  }
  if (session) {
    auto serving = serve(session);
    error = co_await std::move(serving);
    if (!error) error = std::make_exception_ptr(TransportError(Outcome::mayHaveRun, std::string(messages::sessionEnded)));
  }
  std::stop_token stop = stopTokenOf(co_await boost::asio::this_coro::executor);
  // Held reports stay for the next run, unless this one was stopped.
  if (!stop.stop_requested() && !isCancellation(error)) std::rethrow_exception(error);
  failHeld(std::make_exception_ptr(CancellationError()));
  throw CancellationError();
}

awaitable<void> ClientHost::offerHere(std::vector<Service> services) {
  services_ = std::move(services);
  std::map<std::string, ServiceUsage> kept;
  for (auto& [name, u] : usages_) {
    for (const auto& s : services_)
      if (s.name() == name) {
        kept.emplace(name, u);
        break;
      }
  }
  usages_ = std::move(kept);
  if (auto session = session_) {
    auto offering = session->offer(manifestsOf(services_));
    co_await std::move(offering);
  }
}

awaitable<JSONValue> ClientHost::callService(std::string service, std::string function, JSONValue args) {
  std::optional<Service> found;
  for (const auto& s : services_)
    if (s.name() == service) {
      found.emplace(s);
      break;
    }
  if (!found) throw ServiceError("This client offers no service " + service + ".");
  auto calling = found->call(std::move(function), std::move(args));
  JSONValue result = co_await std::move(calling);
  co_return result;
}

awaitable<void> ClientHost::usageHere(ServiceUsage usage, std::string service) {
  usages_.insert_or_assign(service, usage);
  if (auto session = session_) {
    auto sending = session->usage(std::move(usage), std::move(service));
    co_await std::move(sending);
  }
}

awaitable<std::optional<SessionMessage>> ClientHost::hold(SessionReport report, std::int64_t sessionID,
                                                          std::optional<std::string> subagent) {
  const std::int64_t id = ++nextID_;
  auto self = shared_from_this();
  // Runs on the strand inside the suspension, so the record is held and the
  // delivery woken before anything else runs on the host.
  auto begin = [self, id, sessionID, report = std::move(report), subagent = std::move(subagent)](Done done) mutable {
    self->held_.push_back(Held{.id = id,
                               .sessionID = sessionID,
                               .report = std::move(report),
                               .subagent = std::move(subagent),
                               .unsure = false,
                               .done = std::move(done)});
    if (self->wake_) self->wake_->signal();
  };
  // The caller's cancellation may come from any thread: it reaches the held
  // record through the strand.
  auto onCancel = [self, id](Done) { boost::asio::post(self->actor_.strand(), [self, id] { self->cancelHeld(id); }); };
  auto waiting = Continuation<Settled>::suspend(std::move(begin), std::move(onCancel));
  Settled settled = co_await std::move(waiting);
  if (settled.error) std::rethrow_exception(settled.error);
  co_return std::move(settled.message);
}

void ClientHost::cancelHeld(std::int64_t id) {
  for (auto it = held_.begin(); it != held_.end(); ++it) {
    if (it->id != id) continue;
    Done done = std::move(it->done);
    held_.erase(it);
    done->resume(Settled{std::nullopt, std::make_exception_ptr(CancellationError())});
    return;
  }
}

void ClientHost::failHeld(std::exception_ptr error) {
  std::vector<Held> failing;
  failing.swap(held_);
  for (auto& h : failing) {
    TransportError stopped(h.unsure ? Outcome::mayHaveRun : Outcome::didNotRun, "The host was stopped.", error);
    h.done->resume(Settled{std::nullopt, std::make_exception_ptr(std::move(stopped))});
  }
}

awaitable<std::shared_ptr<ClientSession>> ClientHost::openSession() {
  ClientSession::Handler handler;
  handler.call = handler_.call;
  std::weak_ptr<ClientHost> weak = weak_from_this();
  handler.service = [weak](std::string service, std::string function, JSONValue args) {
    return serviceCall(weak, std::move(service), std::move(function), std::move(args));
  };
  auto opening = open_(std::move(handler));
  std::shared_ptr<ClientSession> session = co_await std::move(opening);
  std::exception_ptr failed;
  try {
    std::vector<ClientServiceManifest> announced = manifestsOf(services_);
    auto offering = session->offer(announced);
    co_await std::move(offering);
    if (handler_.connected) {
      auto telling = handler_.connected(session);
      co_await std::move(telling);
    }
    // Services offered and usages stored while the session opens are not
    // served yet either: the opening goes on until the session has the
    // latest of each.
    std::map<std::string, ServiceUsage> sent;
    for (;;) {
      if (auto offered = manifestsOf(services_); offered != announced) {
        announced = std::move(offered);
        auto again = session->offer(announced);
        co_await std::move(again);
        continue;
      }
      auto next = std::find_if(usages_.begin(), usages_.end(), [&sent](const auto& entry) {
        auto it = sent.find(entry.first);
        return it == sent.end() || !(it->second == entry.second);
      });
      if (next == usages_.end()) break;
      const std::string name = next->first;
      const ServiceUsage u = next->second;
      sent.insert_or_assign(name, u);
      try {
        auto sending = session->usage(u, name);
        co_await std::move(sending);
      } catch (const ServerError&) {
        // A refused usage does not stop the session.
      }
    }
  } catch (...) {
    failed = std::current_exception();
  }
  if (failed) {
    session->close();
    std::rethrow_exception(failed);
  }
  co_return session;
}

awaitable<std::exception_ptr> ClientHost::serve(std::shared_ptr<ClientSession> session) {
  auto wake = std::make_shared<Wake>();
  session_ = session;
  wake_ = wake;
  // Reports held from earlier sessions go out at once.
  wake->signal();

  auto delivery = std::make_shared<TaskContext>();
  auto finished = std::make_shared<Wake>();
  TaskExecutor onHost(actor_.strand(), delivery);
  auto body = deliverHeld(shared_from_this(), session, wake);
  auto done = [finished](std::exception_ptr) { finished->close(); };
  boost::asio::co_spawn(onHost, std::move(body), std::move(done));

  auto ending = session->end();
  std::exception_ptr ended = co_await std::move(ending);
  delivery->stop.request_stop();
  wake->close();
  // Leave only once the delivery has stopped touching the held reports.
  auto joining = finished->next(false);
  (void)co_await std::move(joining);
  session_.reset();
  wake_.reset();
  co_return ended;
}

awaitable<void> ClientHost::deliverHeld(std::shared_ptr<ClientHost> self, std::shared_ptr<ClientSession> session,
                                        std::shared_ptr<Wake> wake) {
  for (;;) {
    auto waiting = wake->next(true);
    bool signalled = co_await std::move(waiting);
    if (!signalled) co_return;
    while (!self->held_.empty()) {
      if (stopTokenOf(co_await boost::asio::this_coro::executor).stop_requested()) co_return;
      // Settled strictly in the order held, one at a time.
      const Held& front = self->held_.front();
      Held r{.id = front.id,
             .sessionID = front.sessionID,
             .report = front.report,
             .subagent = front.subagent,
             .unsure = front.unsure,
             .done = nullptr};
      std::exception_ptr failure;
      try {
        std::optional<Settled> result;
        if (r.unsure && !r.subagent && r.report.as<SessionReport::Message>()) {
          auto checking = self->alreadyDelivered(r.sessionID, r.report.as<SessionReport::Message>()->content);
          std::optional<SessionMessage> found = co_await std::move(checking);
          if (found) result = Settled{std::move(found), nullptr};
        }
        if (!result) {
          auto sending = session->report(r.report, r.sessionID, r.subagent);
          std::optional<SessionMessage> answer = co_await std::move(sending);
          result = Settled{std::move(answer), nullptr};
        }
        self->settle(r.id, r.sessionID, std::move(*result));
        continue;
      } catch (...) {
        failure = std::current_exception();
      }
      if (errorAs<TransportError>(failure) || isCancellation(failure)) {
        // It may have arrived: it stays held, first, for the next session.
        if (Held* h = self->find(r.id)) h->unsure = true;
        session->close();
        co_return;
      }
      self->settle(r.id, r.sessionID, Settled{std::nullopt, failure});
    }
  }
}

awaitable<std::optional<SessionMessage>> ClientHost::alreadyDelivered(std::int64_t sessionID, SessionAgentContent content) {
  auto listing = listMessages_(ListSessionMessagesRequest{.sessionID = sessionID, .ids = std::nullopt});
  std::vector<SessionMessage> messages = co_await std::move(listing);
  // Only the newest agent message can be this report's.
  const SessionMessage* newest = nullptr;
  for (auto it = messages.rbegin(); it != messages.rend(); ++it)
    if (it->content.as<SessionAgentContent>()) {
      newest = &*it;
      break;
    }
  if (!newest) co_return std::nullopt;
  // A message the host already saw settled is an earlier report's, even when
  // the agent said the same thing again.
  auto last = lastSettled_.find(sessionID);
  if (last != lastSettled_.end() && newest->id <= last->second) co_return std::nullopt;
  if (!sameContent(*newest->content.as<SessionAgentContent>(), content)) co_return std::nullopt;
  co_return *newest;
}

void ClientHost::settle(std::int64_t id, std::int64_t sessionID, Settled result) {
  if (result.message) {
    auto& last = lastSettled_[sessionID];
    last = std::max(last, result.message->id);
  }
  for (auto it = held_.begin(); it != held_.end(); ++it) {
    if (it->id != id) continue;
    Done done = std::move(it->done);
    held_.erase(it);
    done->resume(std::move(result));
    return;
  }
  // Its caller was cancelled meanwhile: the value is dropped.
}

ClientHost::Held* ClientHost::find(std::int64_t id) {
  for (auto& h : held_)
    if (h.id == id) return &h;
  return nullptr;
}

awaitable<JSONValue> ClientHost::serviceCall(std::weak_ptr<ClientHost> host, std::string service, std::string function,
                                             JSONValue args) {
  auto self = host.lock();
  if (!self) throw ServiceError("This client offers no service " + service + ".");
  auto operation = self->callService(std::move(service), std::move(function), std::move(args));
  auto calling = self->actor_.perform(std::move(operation));
  JSONValue result = co_await std::move(calling);
  co_return result;
}

}  // namespace quorvane
