/*
 * Awaits a call for completion alone, dropping its reply.
 */
#include "QuorvaneKit/Commands/detail/CallSupport.hpp"

namespace quorvane {

// By value, so the coroutine frame owns `call` while suspended.
awaitable<void> discardResult(awaitable<Ignored> call) {
  co_await std::move(call);
}

}  // namespace quorvane
