// The client's event hub and client host over the mock's frame connection.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>

#include "QuorvaneKit/Client/QuorvaneClient.hpp"
#include "QuorvaneKit/Live/ClientHost.hpp"
#include "QuorvaneKit/Live/Service.hpp"
#include "QuorvaneKit/Transport/Mock/MockReplyTable.hpp"
#include "QuorvaneKit/Transport/Mock/MockTransport.hpp"
#include "QuorvaneKit/Wire/Coding.hpp"

namespace {

using namespace quorvane;
using namespace std::chrono_literals;

TEST(MockHub, AConsumerIsConnectedWithTheMocksHelloAndThenResynchronises) {
  auto client = QuorvaneClient::make(Transport::mock(), 10s);
  auto events = client->events();
  auto consumer = events.makeAsyncIterator();

  // The events come in a fixed order, connected and then resync, and the test makes no call of its
  // own to bring them about.
  auto first = runTask(consumer.next());
  ASSERT_TRUE(first);
  ASSERT_EQ(first->kind(), ClientEvent::Case::connected) << *first;
  const ClientSession::Hello* hello = first->hello();
  ASSERT_NE(hello, nullptr);
  EXPECT_EQ(hello->server, qstring("mock"));
  EXPECT_EQ(hello->clientName, qstring("mock"));
  // The hello carries the table's vocabulary sample, and it reads.
  EXPECT_EQ(toJSON(hello->vocabularyJSON), toJSON(*mockReply("$vocabulary")));
  // The hello keeps the vocabulary both as raw JSON and as a decoded value that may be absent. The
  // raw form shows that it arrived unchanged, this one that it could be decoded.
  EXPECT_TRUE(hello->vocabulary.has_value());

  auto second = runTask(consumer.next());
  ASSERT_TRUE(second);
  EXPECT_EQ(second->kind(), ClientEvent::Case::resync) << *second;
}

// The connection a client opens, kept so that the test can speak for the
// server through its queue.
struct Opened {
  // Guards frames, which the connect function writes and the test body reads, possibly on
  // different threads.
  std::mutex mutex;
  std::shared_ptr<MockFrames> frames;
};

// Replaces only the connect function of the mock transport. The lambda holds a share of opened,
// which therefore lives as long as the transport can connect.
Transport keepingConnections(std::shared_ptr<Opened> opened) {
  Transport transport = Transport::mock();
  transport.connect = [opened] {
    auto frames = std::make_shared<MockFrames>(&mockSessionAnswer);
    // Queued before the connection is stored or returned, so that nothing can get ahead of the
    // hello.
    frames->queue(mockHelloFrame());
    std::lock_guard lock(opened->mutex);
    // A later connect would overwrite this, so the field holds the connection opened last.
    opened->frames = frames;
    return frames;
  };
  return transport;
}

TEST(MockHub, AnInvalidationQueuedForTheServerIsAChangedEvent) {
  auto opened = std::make_shared<Opened>();
  auto client = QuorvaneClient::make(keepingConnections(opened), 10s);
  // The test must read past connected and resync before it queues anything, or the next event
  // would not be the change.
  auto consumer = client->events().makeAsyncIterator();
  auto connected = runTask(consumer.next());
  ASSERT_TRUE(connected && connected->kind() == ClientEvent::Case::connected);
  // Subscribed from here on.
  auto subscribed = runTask(consumer.next());
  ASSERT_TRUE(subscribed && subscribed->kind() == ClientEvent::Case::resync);

  std::shared_ptr<MockFrames> frames;
  {
    std::lock_guard lock(opened->mutex);
    // Copies the pointer under the lock, so that the queue call below runs without holding it.
    frames = opened->frames;
  }
  ASSERT_TRUE(frames);
  // Unlike send, which hands the mock a frame to answer, queue puts a frame where the client
  // receives it, as if the server had spoken. One key has an id and one has none; both must
  // arrive, in this order.
  frames->queue(R"({"type":"invalidate","keys":[{"kind":"workspace","id":7},{"kind":"feeds"}]})");
  auto changed = runTask(consumer.next());
  ASSERT_TRUE(changed);
  ASSERT_EQ(changed->kind(), ClientEvent::Case::changed) << *changed;
  ASSERT_EQ(changed->invalidations()->size(), 2u);
  EXPECT_EQ(toJSON(changed->invalidations()->at(0)), R"({"kind":"workspace","id":7})");
  EXPECT_EQ(toJSON(changed->invalidations()->at(1)), R"({"kind":"feeds"})");
}

// The host is taken by value so that the coroutine holds a share of it for as long as run is
// going. The two helpers below do the same.
awaitable<void> runOn(std::shared_ptr<ClientHost> host) {
  auto running = host->run();
  co_await std::move(running);
}

awaitable<std::optional<SessionMessage>> reportOn(std::shared_ptr<ClientHost> host, SessionReport report) {
  auto reporting = host->report(std::move(report), 7, std::nullopt);
  std::optional<SessionMessage> m = co_await std::move(reporting);
  co_return m;
}

awaitable<void> usageOn(std::shared_ptr<ClientHost> host) {
  auto sending = host->usage(ServiceUsage{.plan = std::nullopt, .pool = UsagePool{.id = "p", .name = "Pool"}}, "echo");
  co_await std::move(sending);
}

TEST(MockHost, AUsageAndAMessageReportAreAnsweredWithTheTablesSamples) {
  // The mock answers the announcing hello like any other; the service is the one the usage is of.
  std::vector<Service> services;
  services.emplace_back("echo", std::nullopt, std::map<std::string, ServedFunction>{}, std::vector<std::string>{},
                        std::vector<SessionMode>{}, std::vector<SessionModel>{});
  auto host = QuorvaneClient::make(Transport::mock(), 10s)->host(std::move(services), {});
  // Runs on a task of its own, because the test goes on to send a usage and a report while it is
  // running and ends it only by cancelling.
  auto running = spawnTask(runOn(host));
  runTask(usageOn(host));
  SessionReport said = SessionReport::Message{.content = SessionAgentContent::Text{.text = qstring("Done.")},
                                              .imageIDs = std::nullopt};
  std::optional<SessionMessage> stored = runTask(reportOn(host, std::move(said)));
  ASSERT_TRUE(stored);
  // The sample is decoded and written again before the comparison, so both sides have been through
  // the same SessionMessage coding and differ only if the content does.
  EXPECT_EQ(toJSON(*stored), toJSON(fromJSON<SessionMessage>(toJSON(*mockReply("$sessionMessage")))));
  running.cancel();
  // Waits with a limit first, because get() has none: a run that ignored the cancel is reported
  // here.
  ASSERT_EQ(running.result().wait_for(10s), std::future_status::ready);
  // Any exception type will do; what counts is that a cancelled run ends by throwing and does not
  // return normally.
  EXPECT_THROW(running.get(), std::exception);
}

}  // namespace
