#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "QuorvaneKit/Client/QuorvaneClient.hpp"
#include "QuorvaneKit/Client/detail/ClientLanes.hpp"
#include "QuorvaneKit/Transport/RawCalls.hpp"
#include "QuorvaneKit/Transport/Socket/detail/SocketLanes.hpp"
#include "support/ErrorChecks.hpp"
#include "support/TestPeer.hpp"

namespace quorvane::testing {

using namespace std::chrono_literals;

inline std::shared_ptr<QuorvaneClient> clientFor(const TestPeer& peer, std::chrono::nanoseconds timeout = 10s, int requests = 4,
                                                 int transfers = 4) {
  auto credential = ClientCredential::local("Tests", std::string_view("Test device"), peer.path());
  return QuorvaneClient::make(credential, timeout, requests, transfers);
}

inline SocketLanes& socketLanes(QuorvaneClient& client) {
  return dynamic_cast<SocketLanes&>(detail::ClientLanes::of(client));
}

// Every operation is named before it is awaited: g++ 12 destroys
// temporaries of a co_await expression twice.

// One call of `method` without arguments, its data read as any JSON.
inline awaitable<JSONValue> callMethod(std::shared_ptr<QuorvaneClient> client, std::string method) {
  auto calling = client->call<JSONValue>(std::move(method));
  co_return co_await std::move(calling);
}

inline awaitable<JSONValue> callKeyed(std::shared_ptr<QuorvaneClient> client, std::string method, std::string key) {
  KeyedSender sender = client->keyed(std::move(key));
  auto calling = sender.call<JSONValue>(std::move(method));
  co_return co_await std::move(calling);
}

}  // namespace quorvane::testing
