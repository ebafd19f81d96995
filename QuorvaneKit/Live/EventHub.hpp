#pragma once

// One shared live session turned into per-consumer streams of change events.
//
// The hub is idle until a consumer registers; while any is registered, one
// pump task holds a session, subscribes to the server's invalidations and
// fans them out to every consumer's queue. Queues merge what waits in them,
// so a consumer that does not read holds a handful of events, never a
// backlog. When the session ends every consumer fails once with the error
// that ended it; only a consumer registering after that starts a new one.
//
// Locks: the hub lock is held while an event is delivered to every listener;
// a listener's lock is only ever taken inside it (or alone), and a waiting
// consumer is resumed after its listener lock is released.

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <variant>
#include <vector>

#include "QuorvaneKit/Async/Async.hpp"
#include "QuorvaneKit/Async/AsyncStream.hpp"
#include "QuorvaneKit/Core/Invalidations.hpp"
#include "QuorvaneKit/Live/ClientSession.hpp"

namespace quorvane {

class ClientEvent {
 public:
  // A session to the server is open; its hello.
  struct Connected {
    ClientSession::Hello hello;
  };
  // These kinds of data are stale.
  struct Changed {
    std::vector<Invalidation> invalidations;
  };
  // Anything may have changed.
  struct Resync {};

  enum class Case : std::uint8_t { connected, changed, resync };

  static ClientEvent connected(ClientSession::Hello hello) { return ClientEvent(Connected{std::move(hello)}); }
  static ClientEvent changed(std::vector<Invalidation> invalidations) {
    return ClientEvent(Changed{std::move(invalidations)});
  }
  static ClientEvent resync() { return ClientEvent(Resync{}); }

  Case kind() const { return static_cast<Case>(value_.index()); }
  // Null unless the event is of that case.
  const ClientSession::Hello* hello() const;
  const std::vector<Invalidation>* invalidations() const;
  std::vector<Invalidation>* invalidations();

 private:
  using Value = std::variant<Connected, Changed, Resync>;
  explicit ClientEvent(Value v) : value_(std::move(v)) {}
  Value value_;
};

// "connected(<server>)", "changed(<count>)" or "resync".
std::ostream& operator<<(std::ostream& os, const ClientEvent& event);

// Two queued changed events join up to this many invalidations; past it the
// pair becomes one resync.
inline constexpr std::size_t maxJoinedInvalidations = 256;

// How an event enters a consumer's queue: at most one connected (the
// newest), a changed joins a changed right before it (or is dropped behind a
// resync), a resync replaces every queued changed and resync. A new
// connected that replaces the old one joins the events the old one kept
// apart by the same rules, so the queue never holds more than one changed or
// resync on each side of its connected, however many sessions come and go.
void mergeEvent(std::deque<ClientEvent>& waiting, ClientEvent event);

// One consumer's queue.
class Listener : public std::enable_shared_from_this<Listener> {
 public:
  Listener() = default;
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // Queues one event (merging it) and wakes the waiting consumer.
  void deliver(ClientEvent event);
  // Sets the failure, unless one is already set, and wakes the consumer.
  void fail(std::exception_ptr error);

  // The next queued event, waiting for one; absent when the calling task is
  // cancelled; once the queue is empty, throws the failure. One call at a
  // time: a second while one waits throws ConcurrentWaitError.
  awaitable<std::optional<ClientEvent>> next();

  // Takes the first queued event without waiting.
  std::optional<ClientEvent> take();
  std::size_t queued() const;
  std::vector<ClientEvent> snapshot() const;
  bool hasFailed() const;
  // Whether a `next()` is suspended waiting for an event.
  bool isWaiting() const;

 private:
  static awaitable<std::optional<ClientEvent>> wait(std::shared_ptr<Listener> self);

  mutable std::mutex mutex_;
  std::deque<ClientEvent> waiting_;
  std::shared_ptr<Continuation<bool>> wake_;
  std::exception_ptr failed_;
  bool inNext_ = false;
};

class EventHub : public std::enable_shared_from_this<EventHub> {
 public:
  using Open = std::function<awaitable<std::shared_ptr<ClientSession>>(ClientSession::Handler)>;

  // Idle: opens nothing until the first listener registers.
  static std::shared_ptr<EventHub> make(Open open);
  EventHub(const EventHub&) = delete;
  EventHub& operator=(const EventHub&) = delete;

  // Registers a listener: a hub that knows its session's hello replays
  // connected (and resync once subscribed) to it; an idle hub starts a pump.
  void add(std::shared_ptr<Listener> listener);
  // Unregisters it; the last one leaving stops the pump, which closes its
  // session and fails nobody.
  void remove(const Listener& listener);

  // How many pumps were ever started, and whether one owns the hub now.
  std::int64_t runs() const;
  bool isRunning() const;
  std::size_t listenerCount() const;

  struct Private {};
  EventHub(Private, Open open);

 private:
  struct Running {
    std::int64_t id;
    std::optional<SpawnedTask<void>> task;
  };

  static awaitable<void> pump(std::shared_ptr<EventHub> self, std::int64_t id);
  ClientSession::Handler handlerFor(std::int64_t id);
  // Deliver to every listener when `id` is the current run; `connected` and
  // `subscribed` also record the state that late listeners are replayed.
  void broadcast(std::int64_t id, const ClientEvent& event);
  void connected(std::int64_t id, const ClientSession::Hello& hello);
  void subscribedNow(std::int64_t id);
  void ended(std::int64_t id, std::exception_ptr error);
  bool isCurrent(std::int64_t id) const { return running_ && running_->id == id; }

  Open open_;
  mutable std::mutex mutex_;
  std::unordered_map<const Listener*, std::shared_ptr<Listener>> listeners_;
  std::optional<Running> running_;
  std::int64_t runs_ = 0;
  std::optional<ClientSession::Hello> hello_;
  bool subscribed_ = false;
};

// Keeps one listener registered with a hub for exactly its own lifetime.
class Listening {
 public:
  explicit Listening(std::shared_ptr<EventHub> hub);
  ~Listening();
  Listening(const Listening&) = delete;
  Listening& operator=(const Listening&) = delete;

  const std::shared_ptr<Listener>& listener() const { return listener_; }
  const std::shared_ptr<EventHub>& hub() const { return hub_; }

 private:
  std::shared_ptr<Listener> listener_;
  std::shared_ptr<EventHub> hub_;
};

}  // namespace quorvane
