#pragma once

// What the definitions of the handle methods share.

#include <memory>
#include <type_traits>

#include "QuorvaneKit/Transport/CommandSender.hpp"

namespace quorvane {

// A typed call's operation refers to its sender without owning it; this one
// owns it until the call ends, so that it may outlive the handle that made
// it (a handle used as a temporary, an operation awaited later). Not called
// inside a `co_await` expression: both arguments are named values.
template <class R>
awaitable<R> holding(std::shared_ptr<CommandSender> sender, awaitable<R> call) {
  if constexpr (std::is_void_v<R>) {
    co_await std::move(call);
  } else {
    co_return co_await std::move(call);
  }
}

}  // namespace quorvane
