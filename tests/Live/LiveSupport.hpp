#pragma once

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "QuorvaneKit/Async/Async.hpp"
#include "QuorvaneKit/Async/detail/Timing.hpp"
#include "QuorvaneKit/Credentials/ClientCredential.hpp"
#include "QuorvaneKit/Live/ClientSession.hpp"
#include "support/ErrorChecks.hpp"
#include "support/Eventually.hpp"
#include "support/Gate.hpp"
#include "support/TestPeer.hpp"

namespace quorvane::testing {

using namespace std::chrono_literals;
namespace json = boost::json;
using SessionPtr = std::shared_ptr<ClientSession>;

// Every operation is named before it is awaited (g++ 12 frees temporaries
// of a co_await expression twice).
inline awaitable<SessionPtr> openSession(ClientCredential credential, ClientSession::Handler handler = {}) {
  auto opening = ClientSession::open(credential, std::move(handler));
  SessionPtr session = co_await std::move(opening);
  co_return session;
}

inline awaitable<void> subscribeOn(SessionPtr session) {
  auto subscribing = session->subscribe();
  co_await std::move(subscribing);
}

inline awaitable<std::exception_ptr> endOf(SessionPtr session) {
  auto ending = session->end();
  std::exception_ptr e = co_await std::move(ending);
  co_return e;
}

// A served function that waits at `gate`, then answers null: the server's
// calls held running, for the tests of how many run at once.
inline auto passingThrough(Gate& gate) {
  return [&gate](std::string, std::string, JSONValue) -> awaitable<JSONValue> {
    auto passing = gate.pass();
    co_await std::move(passing);
    co_return JSONValue();
  };
}

// What a handler saw, for the tests to wait on.
struct Seen {
  mutable std::mutex mutex;
  std::vector<std::vector<Invalidation>> invalidations;
  std::vector<ClientCall> calls;
  std::atomic<int> resets{0};

  ClientSession::Handler handler() {
    ClientSession::Handler h;
    h.invalidate = [this](std::vector<Invalidation> keys) {
      std::lock_guard lock(mutex);
      invalidations.push_back(std::move(keys));
    };
    h.reset = [this] { ++resets; };
    return h;
  }
  std::size_t invalidationCount() const {
    std::lock_guard lock(mutex);
    return invalidations.size();
  }
};

inline json::value parsed(std::string_view text) { return json::parse(text); }

// Runs `f` when the scope ends, however it ends (a failed ASSERT included).
template <class F>
struct AtExit {
  F f;
  ~AtExit() { f(); }
};
template <class F>
AtExit(F) -> AtExit<F>;

// A call of the server's naming a service of `size` bytes, which a client
// without a service callback answers with an error that repeats the name.
inline std::string callNaming(std::int64_t id, std::size_t size) {
  return R"({"type":"clientServiceCall","call_id":)" + std::to_string(id) + R"(,"service":")" + std::string(size, 'n') +
         R"(","function":"f"})";
}

}  // namespace quorvane::testing
