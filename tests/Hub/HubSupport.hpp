#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "QuorvaneKit/Live/ClientEvents.hpp"
#include "support/Eventually.hpp"

namespace quorvane::testing {

using namespace std::chrono_literals;

inline ClientSession::Hello helloFrom(std::string server) {
  ClientSession::Hello hello;
  hello.protocol = 1;
  hello.server = qstring(std::move(server));
  hello.clientName = qstring("Tests");
  return hello;
}

inline Invalidation documents(std::int64_t workspace) { return Invalidation(Invalidation::Documents{workspace}); }

// `count` document invalidations, numbered from `first`.
inline std::vector<Invalidation> invalidations(std::int64_t first, std::size_t count) {
  std::vector<Invalidation> list;
  for (std::size_t i = 0; i < count; ++i) list.push_back(documents(first + static_cast<std::int64_t>(i)));
  return list;
}

// "connected(A)", "resync", or "changed[1..3]": a changed event by the
// numbers of its document invalidations, in order, runs collapsed.
inline std::string describe(const ClientEvent& event) {
  if (event.kind() != ClientEvent::Case::changed) {
    std::ostringstream os;
    os << event;
    return os.str();
  }
  std::vector<std::int64_t> ids;
  for (const Invalidation& i : *event.invalidations()) {
    const auto* d = std::get_if<Invalidation::Documents>(&i.get());
    ids.push_back(d ? d->value : -1);
  }
  std::string out = "changed[";
  for (std::size_t i = 0; i < ids.size();) {
    std::size_t j = i;
    while (j + 1 < ids.size() && ids[j + 1] == ids[j] + 1) ++j;
    if (i > 0) out += ",";
    out += std::to_string(ids[i]);
    if (j > i) out += ".." + std::to_string(ids[j]);
    i = j + 1;
  }
  return out + "]";
}

template <class Events>
std::string describeAll(const Events& events) {
  std::string out;
  for (const ClientEvent& e : events) {
    if (!out.empty()) out += " ";
    out += describe(e);
  }
  return out;
}

// The next event of an iterator, awaited.
inline awaitable<std::optional<ClientEvent>> pull(ClientEvents::AsyncIterator& it) {
  auto waiting = it.next();
  std::optional<ClientEvent> event = co_await std::move(waiting);
  co_return event;
}

// The next event of an iterator, in a task of its own.
inline SpawnedTask<std::optional<ClientEvent>> nextOf(ClientEvents::AsyncIterator& it) {
  return spawnTask(it.next());
}

}  // namespace quorvane::testing
