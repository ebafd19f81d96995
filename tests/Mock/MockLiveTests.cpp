// The client's event hub and client host over the mock's frame connection.

#include <gtest/gtest.h>

#include "QuorvaneKit/Client/QuorvaneClient.hpp"
#include "QuorvaneKit/Live/ClientHost.hpp"
#include "QuorvaneKit/Live/Service.hpp"
#include "QuorvaneKit/Transport/MockReplyTable.hpp"
#include "QuorvaneKit/Transport/MockTransport.hpp"
#include "QuorvaneKit/Wire/Coding.hpp"

namespace {

using namespace quorvane;
using namespace std::chrono_literals;

// Takes two events in turn from a single iterator, as the order in which they arrive is what is
// tested.
TEST(MockHub, AConsumerIsConnectedWithTheMocksHelloAndThenResynchronises) {
  auto client = QuorvaneClient::make(Transport::mock(), 10s);
  auto events = client->events();
  auto consumer = events.makeAsyncIterator();

  auto first = runTask(consumer.next());
  ASSERT_TRUE(first);
  ASSERT_EQ(first->kind(), ClientEvent::Case::connected) << *first;
  const ClientSession::Hello* hello = first->hello();
  // A pointer, so it is checked before the reads through it below.
  ASSERT_NE(hello, nullptr);
  EXPECT_EQ(hello->server, qstring("mock"));
  EXPECT_EQ(hello->clientName, qstring("mock"));
  // The hello carries the table's vocabulary sample, and it reads.
  EXPECT_EQ(toJSON(hello->vocabularyJSON), toJSON(*mockReply("$vocabulary")));
  // The raw JSON was compared above; this optional holds its typed reading, and a value here shows
  // that the decoding worked.
  EXPECT_TRUE(hello->vocabulary.has_value());

  auto second = runTask(consumer.next());
  ASSERT_TRUE(second);
  EXPECT_EQ(second->kind(), ClientEvent::Case::resync) << *second;
}

// The host is taken by value, so the coroutine's frame shares ownership and keeps it alive while
// the run is suspended, even if the caller lets go.
awaitable<void> runOn(std::shared_ptr<ClientHost> host) {
  auto running = host->run();
  co_await std::move(running);
}

// An empty reply is passed back as it is, for the test to assert on.
awaitable<std::optional<SessionMessage>> reportOn(std::shared_ptr<ClientHost> host, SessionReport report) {
  auto reporting = host->report(std::move(report), 7, std::nullopt);
  std::optional<SessionMessage> m = co_await std::move(reporting);
  co_return m;
}

awaitable<void> usageOn(std::shared_ptr<ClientHost> host) {
  auto sending = host->usage(ServiceUsage{.plan = std::nullopt, .pool = UsagePool{.id = "p", .name = "Pool"}}, "echo");
  co_await std::move(sending);
}

// Keeps the host running in the background while a usage and then a report are sent through it and
// waited for one at a time, then cancels the run.
TEST(MockHost, AUsageAndAMessageReportAreAnsweredWithTheTablesSamples) {
  // The mock answers the announcing hello like any other; the service is the one the usage is of.
  std::vector<Service> services;
  services.emplace_back("echo", std::nullopt, std::map<std::string, ServedFunction>{}, std::vector<std::string>{},
                        std::vector<SessionMode>{}, std::vector<SessionModel>{});
  auto host = QuorvaneClient::make(Transport::mock(), 10s)->host(std::move(services), {});
  // Spawned and not waited for: the run goes on until it is cancelled below, so waiting here would
  // hold up the calls that follow.
  auto running = spawnTask(runOn(host));
  runTask(usageOn(host));
  SessionReport said = SessionReport::Message{.content = SessionAgentContent::Text{.text = qstring("Done.")},
                                              .imageIDs = std::nullopt};
  std::optional<SessionMessage> stored = runTask(reportOn(host, std::move(said)));
  ASSERT_TRUE(stored);
  // The sample is read as a SessionMessage and written again, so both sides have gone through the
  // same coding and differ only where the stored message does.
  EXPECT_EQ(toJSON(*stored), toJSON(fromJSON<SessionMessage>(toJSON(*mockReply("$sessionMessage")))));
  running.cancel();
  // Cancelling only asks the run to stop. The bounded wait makes a run that goes on fail the test
  // here, where get() alone would block; once it is ready, get() rethrows what ended the run.
  ASSERT_EQ(running.result().wait_for(10s), std::future_status::ready);
  EXPECT_THROW(running.get(), std::exception);
}

}  // namespace
