// Fan-out of invalidations from one live session to many consumers, and the
// memory of a consumer that does not read while a flood comes in or while
// sessions come and go. The session runs against the local-socket test peer;
// each round opens a new session, sends its frames and closes it, so that
// every consumer knows the round is over when its iterator fails.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "QuorvaneKit/Client/QuorvaneClient.hpp"
#include "QuorvaneKit/Live/ClientEvents.hpp"
#include "QuorvaneKit/Wire/Coding.hpp"
#include "support/TestPeer.hpp"

namespace quorvane {
namespace {

using namespace std::chrono_literals;
using testing::FrameLink;
using testing::TestPeer;

struct Server {
  TestPeer peer;
  std::shared_ptr<QuorvaneClient> client;
  Server() {
    peer.useFrames();
    peer.onFrame([](const boost::json::object& frame) -> std::vector<std::string> {
      if (frame.contains("type") && frame.at("type") == "subscribe")
        return {testing::frames::ok(testing::frames::idOf(frame), "subscribe")};
      return {};
    });
    auto credential = ClientCredential::local("Bench", std::string_view("Bench device"), peer.path());
    client = QuorvaneClient::make(credential, 10s, 1, 1);
  }
};

std::string invalidateFrame(int id) {
  return R"({"type":"invalidate","keys":[{"kind":"documents","id":)" + std::to_string(id) + "}]}";
}

struct Tally {
  std::atomic<long> events{0};
  std::atomic<long> invalidations{0};
  std::atomic<long> resyncs{0};
};

// Reads until the iterator fails; counts what it saw.
awaitable<void> consume(std::shared_ptr<ClientEvents::AsyncIterator> it, std::shared_ptr<Tally> tally) {
  for (;;) {
    std::optional<ClientEvent> event;
    try {
      auto waiting = it->next();
      event = co_await std::move(waiting);
    } catch (...) {
      co_return;
    }
    if (!event) co_return;
    ++tally->events;
    if (const auto* list = event->invalidations()) tally->invalidations += static_cast<long>(list->size());
    if (event->kind() == ClientEvent::Case::resync) ++tally->resyncs;
  }
}

bool waitUntil(const std::function<bool()>& pred) {
  auto until = std::chrono::steady_clock::now() + 60s;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(100us);
  }
  return true;
}

long residentKB() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// What the session offers (every frame's invalidations to every consumer)
// and what the consumers read: a consumer that falls behind reads the
// changes queued meanwhile joined, or, past the joining limit, one resync
// instead of them, so it reads far fewer invalidations than it was offered.
//
//   invalidations_offered_per_s   frames x consumers, per second
//   invalidations_read_per_s      those the consumers read, per second
//   read_share                    the share of the offered ones they read
//   events_read, invalidations_read, resyncs_read   per round, all consumers
void BM_FanOut(benchmark::State& state) {
  const int consumers = static_cast<int>(state.range(0));
  const int frames = static_cast<int>(state.range(1));
  Server server;
  std::vector<std::string> texts;
  for (int i = 0; i < frames; ++i) texts.push_back(invalidateFrame(i));
  long delivered = 0, fanned = 0, resyncs = 0;
  for (auto _ : state) {
    auto tally = std::make_shared<Tally>();
    std::vector<std::shared_ptr<ClientEvents::AsyncIterator>> iterators;
    for (int c = 0; c < consumers; ++c)
      iterators.push_back(std::make_shared<ClientEvents::AsyncIterator>(server.client->events().makeAsyncIterator()));
    std::shared_ptr<FrameLink> link = server.peer.session(10s);
    // Ready once every consumer has its connected and resync queued.
    waitUntil([&] {
      for (auto& it : iterators)
        if (it->listener().queued() < 2) return false;
      return true;
    });
    std::vector<SpawnedTask<void>> tasks;
    auto start = std::chrono::steady_clock::now();
    for (auto& it : iterators) tasks.push_back(spawnTask(consume(it, tally)));
    for (const auto& t : texts) link->send(t);
    link->close();
    for (auto& t : tasks) t.result().wait();
    auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    delivered += tally->events;
    fanned += tally->invalidations;
    resyncs += tally->resyncs;
    iterators.clear();
  }
  const double rounds = static_cast<double>(state.iterations());
  const double offered = static_cast<double>(frames) * consumers * rounds;
  state.counters["invalidations_offered_per_s"] = benchmark::Counter(offered, benchmark::Counter::kIsRate);
  state.counters["invalidations_read_per_s"] = benchmark::Counter(static_cast<double>(fanned), benchmark::Counter::kIsRate);
  state.counters["read_share"] = offered > 0 ? static_cast<double>(fanned) / offered : 0;
  state.counters["events_read"] = static_cast<double>(delivered) / rounds;
  state.counters["invalidations_read"] = static_cast<double>(fanned) / rounds;
  state.counters["resyncs_read"] = static_cast<double>(resyncs) / rounds;
}
BENCHMARK(BM_FanOut)->Args({1, 10000})->Args({100, 10000})->UseManualTime()->Unit(benchmark::kMillisecond);

// One consumer reads (to tell when the flood is over), one never does: its
// queue keeps the two events it held before the flood (connected, then the
// resync that swallows every later change) and the process does not grow.
void BM_IdleConsumerFlood(benchmark::State& state) {
  const int frames = static_cast<int>(state.range(0));
  Server server;
  std::string keys;
  for (int i = 0; i < 100; ++i) keys += std::string(i ? "," : "") + R"({"kind":"documents","id":)" + std::to_string(i) + "}";
  const std::string frame = R"({"type":"invalidate","keys":[)" + keys + "]}";
  long growth = 0;
  std::size_t idleQueue = 0;
  for (auto _ : state) {
    auto idle = server.client->events().makeAsyncIterator();
    auto reader = std::make_shared<ClientEvents::AsyncIterator>(server.client->events().makeAsyncIterator());
    std::shared_ptr<FrameLink> link = server.peer.session(10s);
    waitUntil([&] { return idle.listener().queued() >= 2; });
    auto tally = std::make_shared<Tally>();
    auto reading = spawnTask(consume(reader, tally));
    long before = residentKB();
    for (int i = 0; i < frames; ++i) link->send(frame);
    link->close();
    reading.result().wait();
    growth = residentKB() - before;
    idleQueue = idle.listener().queued();
  }
  state.counters["invalidations"] = static_cast<double>(frames) * 100;
  state.counters["idle_queue_events"] = static_cast<double>(idleQueue);
  state.counters["rss_growth_kB"] = static_cast<double>(growth);
  state.SetLabel("aim: idle_queue_events <= 2");
}
BENCHMARK(BM_IdleConsumerFlood)->Arg(1000)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);

// The process's peak resident size so far, in kB (VmHWM).
long peakResidentKB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

// A reconnection storm: each session greets, sends one invalidation of
// `keys` keys before it answers the subscription, and closes; a new consumer
// opens the next session. One consumer stays registered all along and never
// reads: its queue stays at most a connected with one event on each side,
// and the process's peak stays flat however many sessions come and go.
void BM_ReconnectionStorm(benchmark::State& state) {
  const int sessions = static_cast<int>(state.range(0));
  const int keys = static_cast<int>(state.range(1));
  TestPeer peer;
  peer.useFrames();  // "subscribe" is never answered
  auto credential = ClientCredential::local("Bench", std::string_view("Bench device"), peer.path());
  auto client = QuorvaneClient::make(credential, 10s, 1, 1);
  std::string frame = R"({"type":"invalidate","keys":[)";
  for (int i = 0; i < keys; ++i) frame += std::string(i ? "," : "") + R"({"kind":"documents","id":)" + std::to_string(i) + "}";
  frame += "]}";
  std::size_t idleQueue = 0, idleMost = 0, held = 0;
  long peak = 0;
  for (auto _ : state) {
    // The peak from here on, not the earlier benchmarks'.
    std::ofstream("/proc/self/clear_refs") << "5";
    auto idle = client->events().makeAsyncIterator();
    for (int n = 0; n < sessions; ++n) {
      auto driver = client->events().makeAsyncIterator();
      std::shared_ptr<FrameLink> link = peer.session(10s);
      if (!link) {
        state.SkipWithError("no session");
        return;
      }
      waitUntil([&] { return driver.listener().queued() >= 1; });
      link->send(frame);
      link->close();
      waitUntil([&] { return driver.listener().hasFailed(); });
      idleMost = std::max(idleMost, idle.listener().queued());
    }
    peak = peakResidentKB();
    idleQueue = idle.listener().queued();
    held = 0;
    for (const auto& e : idle.listener().snapshot())
      if (const auto* list = e.invalidations()) held += list->size();
  }
  state.counters["sessions"] = sessions;
  state.counters["frame_MiB"] = static_cast<double>(frame.size()) / (1024.0 * 1024.0);
  state.counters["idle_queue_events"] = static_cast<double>(idleQueue);
  state.counters["idle_queue_most"] = static_cast<double>(idleMost);
  state.counters["idle_invalidations"] = static_cast<double>(held);
  state.counters["peak_rss_MiB"] = static_cast<double>(peak) / 1024.0;
  state.SetLabel("aim: idle_queue_most <= 3");
}
BENCHMARK(BM_ReconnectionStorm)->Args({200, 100000})->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvane

BENCHMARK_MAIN();
