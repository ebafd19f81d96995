#pragma once

// The library's asynchronous toolkit: the runtime (Runtime.hpp), tasks and
// their cancellation (Task.hpp), and the one-shot continuation a coroutine
// suspends on (Continuation.hpp). Asynchronous operations are
// `boost::asio::awaitable<T>` coroutines that throw. Included on their own
// where used: actors (Actor.hpp), time limits (TimeLimit.hpp), streams
// (AsyncStream.hpp) and child tasks (ChildTask.hpp).

#include "QuorvaneKit/Async/Continuation.hpp"
#include "QuorvaneKit/Async/Runtime.hpp"
#include "QuorvaneKit/Async/Task.hpp"
