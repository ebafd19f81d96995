/*
 * Pulls events from a hub's listener through state that the iterator shares with its waiting
 * coroutine.
 */
#include "QuorvaneKit/Live/ClientEvents.hpp"

namespace quorvane {

ClientEvents::AsyncIterator::AsyncIterator(std::shared_ptr<EventHub> hub)
    : state_(std::make_shared<State>(std::move(hub))) {}

// Not a coroutine: a moved-from iterator throws at the call itself, and the pull holds its own
// reference to the state, so the iterator may be moved or destroyed meanwhile.
awaitable<std::optional<ClientEvent>> ClientEvents::AsyncIterator::next() {
  if (!state_) throw UsageError("This events iterator was moved from.");
  return pull(state_);
}

awaitable<std::optional<ClientEvent>> ClientEvents::AsyncIterator::pull(std::shared_ptr<State> state) {
  if (state->over) co_return std::nullopt;
  std::exception_ptr failed;
  try {
    auto waiting = state->listening.listener()->next();
    std::optional<ClientEvent> event = co_await std::move(waiting);
    co_return event;
  } catch (const ConcurrentWaitError&) {
    // The other waiter's use of the iterator goes on untouched.
    throw;
  } catch (...) {
    failed = std::current_exception();
  }
  // Set before the rethrow, so a later pull ends at once without asking the listener again.
  state->over = true;
  std::rethrow_exception(failed);
}

}  // namespace quorvane
