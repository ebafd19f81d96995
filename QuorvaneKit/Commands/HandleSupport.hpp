#pragma once

// What the definitions of the handle methods share.

#include <memory>
#include <type_traits>

#include "QuorvaneKit/Transport/CommandSender.hpp"

namespace quorvane {

// The library's senders give operations that hold what they use; this one
// also owns the handle's sender until the call ends, for a sender of another
// kind whose operation reads the sender itself, so that the operation may
// outlive the handle that made it (a handle used as a temporary, an
// operation awaited later). Not called inside a `co_await` expression: both
// arguments are named values.
template <class R>
awaitable<R> holding(std::shared_ptr<CommandSender> sender, awaitable<R> call) {
  if constexpr (std::is_void_v<R>) {
    co_await std::move(call);
  } else {
    co_return co_await std::move(call);
  }
}

}  // namespace quorvane
