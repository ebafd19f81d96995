/*
 * Fans the events of one live session out to a queue per consumer. Registering a listener starts a
 * pump if none runs; the pump opens a session, subscribes and waits for its end, while the
 * session's callbacks broadcast into the listeners. Each run has a number, and whatever a run
 * reports is checked against the current number under the hub lock, so a stopped run can no longer
 * reach listeners. A listener merges what arrives into its queue and wakes a consumer suspended in
 * next(), which takes events first and a failure only when the queue is empty.
 */
#include "QuorvaneKit/Live/EventHub.hpp"

#include <algorithm>
#include <limits>
#include <ostream>

#include "QuorvaneKit/Async/AsyncStream.hpp"
#include "QuorvaneKit/Errors/Messages.hpp"

namespace quorvane {

// ---- ClientEvent ----

const ClientSession::Hello* ClientEvent::hello() const {
  const auto* c = std::get_if<Connected>(&value_);
  return c ? &c->hello : nullptr;
}

const std::vector<Invalidation>* ClientEvent::invalidations() const {
  const auto* c = std::get_if<Changed>(&value_);
  return c ? &c->invalidations : nullptr;
}

std::vector<Invalidation>* ClientEvent::invalidations() {
  auto* c = std::get_if<Changed>(&value_);
  return c ? &c->invalidations : nullptr;
}

// The pointers are dereferenced unchecked because kind() is the variant's index: Case must list
// its values in the order of the variant's alternatives, or hello() and invalidations() would
// return null here.
std::ostream& operator<<(std::ostream& os, const ClientEvent& event) {
  switch (event.kind()) {
    case ClientEvent::Case::connected:
      return os << "connected(" << event.hello()->server.view() << ")";
    case ClientEvent::Case::changed:
      return os << "changed(" << event.invalidations()->size() << ")";
    case ClientEvent::Case::resync:
      return os << "resync";
  }
  return os;
}

void mergeEvent(std::deque<ClientEvent>& waiting, ClientEvent event) {
  using Case = ClientEvent::Case;
  switch (event.kind()) {
    case Case::connected: {
      auto old = std::find_if(waiting.begin(), waiting.end(), [](const ClientEvent& e) { return e.kind() == Case::connected; });
      if (old != waiting.end()) {
        // What the old connected kept apart now stands side by side: the
        // events behind it enter the queue again as if they had just come,
        // so a consumer that never reads holds no more across sessions
        // than within one.
        std::deque<ClientEvent> behind(std::make_move_iterator(std::next(old)), std::make_move_iterator(waiting.end()));
        // With changed A, connected and changed B queued, this leaves only A; B then joins A and
        // the new connected goes last. The recursion stays one level deep, since the events behind
        // the old connected contain no other connected.
        waiting.erase(old, waiting.end());
        for (ClientEvent& e : behind) mergeEvent(waiting, std::move(e));
      }
      waiting.push_back(std::move(event));
      return;
    }
    case Case::changed: {
      // Nothing to join: a changed behind a connected stays there, so the consumer still sees
      // which side of the new session it belongs to. A list queued this way is kept whole,
      // whatever its length.
      if (waiting.empty() || waiting.back().kind() == Case::connected) {
        waiting.push_back(std::move(event));
        return;
      }
      ClientEvent& last = waiting.back();
      if (last.kind() == Case::resync) return;
      std::vector<Invalidation>& old = *last.invalidations();
      std::vector<Invalidation>& added = *event.invalidations();
      // 200 queued and 56 added make 256 and are joined; 57 added would make 257, and the queued
      // event becomes a resync, dropping both lists.
      if (old.size() + added.size() > maxJoinedInvalidations) {
        last = ClientEvent::resync();
      } else {
        old.insert(old.end(), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
      }
      return;
    }
    case Case::resync:
      std::erase_if(waiting, [](const ClientEvent& e) { return e.kind() != Case::connected; });
      waiting.push_back(std::move(event));
      return;
  }
}

// ---- Listener ----

void Listener::deliver(ClientEvent event) {
  std::shared_ptr<Continuation<bool>> wake;
  {
    std::lock_guard lock(mutex_);
    mergeEvent(waiting_, std::move(event));
    // Moving the continuation out under the lock leaves wake_ null, so a later deliver or fail
    // cannot pick up the same one.
    wake = std::move(wake_);
  }
  if (wake) wake->resume(true);
}

void Listener::fail(std::exception_ptr error) {
  std::shared_ptr<Continuation<bool>> wake;
  {
    std::lock_guard lock(mutex_);
    // The first error stays. Events already queued are untouched, and the consumer reads them
    // before it meets the failure.
    if (!failed_) failed_ = std::move(error);
    wake = std::move(wake_);
  }
  if (wake) wake->resume(true);
}

// The coroutine holds its own reference, so the listener outlives a suspended wait. It must
// already be owned by a shared_ptr.
awaitable<std::optional<ClientEvent>> Listener::next() { return wait(shared_from_this()); }

awaitable<std::optional<ClientEvent>> Listener::wait(std::shared_ptr<Listener> self) {
  std::stop_token stop = stopTokenOf(co_await boost::asio::this_coro::executor);
  {
    std::lock_guard lock(self->mutex_);
    // Thrown before Leave exists, so a rejected second call does not clear the flag of the one
    // still waiting.
    if (self->inNext_) throw ConcurrentWaitError();
    self->inNext_ = true;
  }
  // Clears the flag on every way out: an event, a cancellation or a thrown failure.
  struct Leave {
    Listener& listener;
    ~Leave() {
      std::lock_guard lock(listener.mutex_);
      listener.inNext_ = false;
    }
  } leave{*self};

  for (;;) {
    // A cancelled consumer gets nothing, not an error.
    if (stop.stop_requested()) co_return std::nullopt;
    std::optional<ClientEvent> event;
    std::exception_ptr failed;
    {
      std::lock_guard lock(self->mutex_);
      if (!self->waiting_.empty()) {
        event.emplace(std::move(self->waiting_.front()));
        self->waiting_.pop_front();
      } else {
        failed = self->failed_;
      }
    }
    if (event) co_return event;
    // The failure stays stored, so a further call throws it again as long as nothing is queued.
    if (failed) std::rethrow_exception(failed);

    // Looks again under the lock before storing the continuation: an event, failure or stop that
    // came after the check above found no wake_ to resume, and the consumer would sleep through
    // it.
    auto start = [self, stop](std::shared_ptr<Continuation<bool>> c) {
      bool now = false;
      {
        std::lock_guard lock(self->mutex_);
        if (self->waiting_.empty() && !self->failed_ && !stop.stop_requested())
          self->wake_ = c;
        else
          now = true;
      }
      if (now) c->resume(true);
    };
    auto cancel = [self](std::shared_ptr<Continuation<bool>> c) {
      {
        std::lock_guard lock(self->mutex_);
        // Clears only its own continuation; deliver or fail may have taken it already.
        if (self->wake_ == c) self->wake_.reset();
      }
      c->resume(false);
    };
    auto waiting = Continuation<bool>::suspend(std::move(start), std::move(cancel));
    // The resumed value is ignored. The loop reads the state afresh, and waits again if take()
    // emptied the queue first.
    co_await std::move(waiting);
  }
}

std::optional<ClientEvent> Listener::take() {
  std::lock_guard lock(mutex_);
  if (waiting_.empty()) return std::nullopt;
  std::optional<ClientEvent> event(std::move(waiting_.front()));
  waiting_.pop_front();
  return event;
}

std::size_t Listener::queued() const {
  std::lock_guard lock(mutex_);
  return waiting_.size();
}

std::vector<ClientEvent> Listener::snapshot() const {
  std::lock_guard lock(mutex_);
  return {waiting_.begin(), waiting_.end()};
}

// Can be true while events are still queued, before next() throws.
bool Listener::hasFailed() const {
  std::lock_guard lock(mutex_);
  return failed_ != nullptr;
}

bool Listener::isWaiting() const {
  std::lock_guard lock(mutex_);
  return wake_ != nullptr;
}

// ---- EventHub ----

std::shared_ptr<EventHub> EventHub::make(Open open) { return std::make_shared<EventHub>(Private{}, std::move(open)); }

EventHub::EventHub(Private, Open open) : open_(std::move(open)) {}

void EventHub::add(std::shared_ptr<Listener> listener) {
  std::optional<std::int64_t> start;
  {
    std::lock_guard lock(mutex_);
    // The pointer is moved into the map on the next line, so the listener is reached through this
    // reference from then on.
    Listener& l = *listener;
    listeners_[&l] = std::move(listener);
    // A late consumer learns that a session is open (and subscribed), never
    // what changed before it came.
    if (hello_) l.deliver(ClientEvent::connected(*hello_));
    if (subscribed_) l.deliver(ClientEvent::resync());
    if (!running_) {
      if (runs_ == std::numeric_limits<std::int64_t>::max()) std::terminate();
      ++runs_;
      // Marked as running before the task exists, so another add in the meantime does not start a
      // second pump.
      running_ = Running{runs_, std::nullopt};
      start = runs_;
    }
  }
  if (!start) return;
  // Started outside the lock; if the run stopped being current meanwhile
  // (its last listener left), the new task is stopped at once.
  std::optional<SpawnedTask<void>> task;
  task.emplace(spawnTask(pump(shared_from_this(), *start)));
  {
    std::lock_guard lock(mutex_);
    // If run 1 lost its last listener and another add began run 2, the numbers differ and the task
    // of run 1 is cancelled below instead of replacing that of run 2.
    if (isCurrent(*start)) {
      running_->task = std::move(task);
      task.reset();
    }
  }
  if (task) task->cancel();
}

void EventHub::remove(const Listener& listener) {
  std::optional<SpawnedTask<void>> stopping;
  {
    std::lock_guard lock(mutex_);
    listeners_.erase(&listener);
    if (listeners_.empty()) {
      // The task is still absent when add has not stored it yet; add then finds its run no longer
      // current and cancels it itself.
      if (running_) stopping = std::move(running_->task);
      running_.reset();
      hello_.reset();
      subscribed_ = false;
    }
  }
  // The run is no longer current, so the cancelled pump delivers nothing and
  // fails nobody; its session's end() closes the session. Cancelled after
  // unlocking, so that nothing the cancellation runs can reach the hub lock.
  if (stopping) stopping->cancel();
}

std::int64_t EventHub::runs() const {
  std::lock_guard lock(mutex_);
  return runs_;
}

bool EventHub::isRunning() const {
  std::lock_guard lock(mutex_);
  return running_.has_value();
}

std::size_t EventHub::listenerCount() const {
  std::lock_guard lock(mutex_);
  return listeners_.size();
}

// The callbacks carry the run's number and hold the hub weakly, so a session that outlives the hub
// does not keep it alive. With call and service left empty, the server's calls are answered with
// an error.
ClientSession::Handler EventHub::handlerFor(std::int64_t id) {
  std::weak_ptr<EventHub> hub = weak_from_this();
  ClientSession::Handler handler;
  handler.invalidate = [hub, id](std::vector<Invalidation> list) {
    if (auto h = hub.lock()) h->broadcast(id, ClientEvent::changed(std::move(list)));
  };
  handler.reset = [hub, id] {
    if (auto h = hub.lock()) h->broadcast(id, ClientEvent::resync());
  };
  return handler;
}

void EventHub::broadcast(std::int64_t id, const ClientEvent& event) {
  std::lock_guard lock(mutex_);
  if (!isCurrent(id)) return;
  // Each listener gets its own copy, since merging moves from the event.
  for (auto& [key, listener] : listeners_) listener->deliver(event);
}

void EventHub::connected(std::int64_t id, const ClientSession::Hello& hello) {
  std::lock_guard lock(mutex_);
  if (!isCurrent(id)) return;
  // Recorded under the same lock as the delivery, so a listener being added gets this connected
  // either from the loop or from the replay in add, not from both.
  hello_ = hello;
  for (auto& [key, listener] : listeners_) listener->deliver(ClientEvent::connected(hello));
}

void EventHub::subscribedNow(std::int64_t id) {
  std::lock_guard lock(mutex_);
  if (!isCurrent(id)) return;
  subscribed_ = true;
  // Changes made between the hello and the subscription were not announced, so consumers are told
  // to treat everything as stale.
  for (auto& [key, listener] : listeners_) listener->deliver(ClientEvent::resync());
}

void EventHub::ended(std::int64_t id, std::exception_ptr error) {
  std::vector<std::shared_ptr<Listener>> failing;
  {
    std::lock_guard lock(mutex_);
    if (!isCurrent(id)) return;
    running_.reset();
    hello_.reset();
    subscribed_ = false;
    failing.reserve(listeners_.size());
    // Copies the references, so the listeners can be failed after the hub lock is released even if
    // they are removed meanwhile.
    for (auto& [key, listener] : listeners_) failing.push_back(listener);
  }
  // A failure must be an error: a null one would leave consumers waiting.
  if (!error) error = std::make_exception_ptr(TransportError(Outcome::mayHaveRun, std::string(messages::sessionEnded)));
  for (auto& listener : failing) listener->fail(error);
}

awaitable<void> EventHub::pump(std::shared_ptr<EventHub> self, std::int64_t id) {
  std::stop_token stop = stopTokenOf(co_await boost::asio::this_coro::executor);
  std::exception_ptr error;
  try {
    auto opening = self->open_(self->handlerFor(id));
    std::shared_ptr<ClientSession> session = co_await std::move(opening);
    self->connected(id, session->hello());
    std::exception_ptr refused;
    try {
      auto subscribing = session->subscribe();
      co_await std::move(subscribing);
    } catch (...) {
      refused = std::current_exception();
    }
    if (refused) {
      // Dropping the pointer would not end the session, which its own receive loop keeps alive.
      session->close();
      std::rethrow_exception(refused);
    }
    self->subscribedNow(id);
    auto ending = session->end();
    error = co_await std::move(ending);
    session->close();
  } catch (...) {
    error = std::current_exception();
  }
  // A pump stopped by its last listener leaving changes nothing more.
  if (stop.stop_requested()) co_return;
  self->ended(id, error);
}

// ---- Listening ----

Listening::Listening(std::shared_ptr<EventHub> hub) : listener_(std::make_shared<Listener>()), hub_(std::move(hub)) {
  hub_->add(listener_);
}

// If this was the last listener, the pump stops too. A listener still held elsewhere keeps its
// queue but gets nothing more from the hub.
Listening::~Listening() { hub_->remove(*listener_); }

}  // namespace quorvane
