#pragma once

// Server state as asynchronous sequences that follow the client's events:
// `watch` reloads a value whenever a relevant invalidation comes, `mirror`
// follows the change feed page by page and waits for a relevant
// invalidation once it has caught up. Both register their listener with the
// hub when they are made and leave it when they are dropped.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "QuorvaneKit/Async/AsyncStream.hpp"
#include "QuorvaneKit/Core/ChangeFeed.hpp"
#include "QuorvaneKit/Live/EventHub.hpp"
#include "QuorvaneKit/Transport/CommandSender.hpp"

namespace quorvane {

// Pauses before waiting, so that reloads come at most this often and bursts
// meanwhile are absorbed.
inline constexpr std::chrono::milliseconds watchPause{50};
inline constexpr std::chrono::milliseconds mirrorPause{250};

using InvalidationTest = std::function<bool(const Invalidation&)>;

// The clock of the pauses: monotonic, and it keeps counting while the
// machine sleeps (CLOCK_BOOTTIME), unlike std::chrono::steady_clock.
struct ContinuousClock {
  using duration = std::chrono::nanoseconds;
  using rep = duration::rep;
  using period = duration::period;
  using time_point = std::chrono::time_point<ContinuousClock>;
  static constexpr bool is_steady = true;
  static time_point now() noexcept;
};

// Sleeps for `duration` (scaled for tests) on the continuous clock, so a
// pause that spans a suspend of the machine ends on waking, not later. A
// cancelled task ends the sleep with CancellationError.
awaitable<void> pauseFor(std::chrono::steady_clock::duration duration);

// A listener of the hub and the test that decides which changes count.
struct Changes {
  Changes(std::shared_ptr<EventHub> hub, InvalidationTest test) : listening(std::move(hub)), when(std::move(test)) {}
  Listening listening;
  InvalidationTest when;
};

// Waits for a resync or for a changed event with an invalidation `when`
// accepts, then drops whatever else is queued (the reload covers it).
// Throws the hub's failure; a cancelled wait throws CancellationError.
awaitable<void> waitForChange(std::shared_ptr<Changes> changes);

// Whether an invalidation wakes a mirror that has caught up: any kind of
// data the change feed carries, whatever its workspace.
bool wakesMirror(const Invalidation& invalidation);

// The first pull loads at once; each later one pauses, waits for a
// relevant change and loads again. Never ends by itself.
template <class T>
AsyncStream<T> watch(std::shared_ptr<EventHub> hub, InvalidationTest when, std::function<awaitable<T>()> load) {
  struct Watch {
    std::shared_ptr<Changes> changes;
    std::function<awaitable<T>()> load;
    bool taken = false;
  };
  auto state = std::make_shared<Watch>();
  state->changes = std::make_shared<Changes>(std::move(hub), std::move(when));
  state->load = std::move(load);
  struct Step {
    static awaitable<std::optional<T>> run(std::shared_ptr<Watch> s) {
      bool first = !s->taken;
      s->taken = true;
      if (!first) {
        auto pausing = pauseFor(watchPause);
        co_await std::move(pausing);
        auto waiting = waitForChange(s->changes);
        co_await std::move(waiting);
      }
      auto loading = s->load();
      std::optional<T> value(co_await std::move(loading));
      co_return value;
    }
  };
  return AsyncStream<T>([state] { return Step::run(state); });
}

// Pages of "listChanges" from `cursor` (or the beginning) through `sender`,
// back to back while the server reports more. A page with no reset, no
// removal and no record is dropped, except the first one of a mirror that
// started without a cursor.
AsyncStream<ChangeList> mirror(std::shared_ptr<EventHub> hub, std::shared_ptr<CommandSender> sender,
                               std::vector<ChangeKind> kinds, std::optional<std::int64_t> workspaceID,
                               std::optional<qstring> cursor);

}  // namespace quorvane
