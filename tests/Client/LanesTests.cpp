#include <gtest/gtest.h>

#include "ClientSupport.hpp"

namespace quorvane {
namespace {

using namespace testing;

// A message long enough that its bytes live on the heap, made as a
// temporary: whatever carries it must keep its own copy, since the
// operation it returns runs only after the temporary is gone.
RequestMessage temporaryMessage(std::string method) {
  return RequestMessage::init(std::move(method), JSONValue(std::string(300, 'x')));
}

TEST(Lanes, AMessageGivenAsATemporaryLivesAsLongAsItsCall) {
  TestPeer peer;
  peer.onCall([](const PeerRequest& r) {
    PeerReply reply = PeerReply::ok(r.type(), boost::json::value(r.header.at("args").as_string().size()));
    // Answered late, so that each call suspends on its way.
    reply.delay = 20ms;
    return reply;
  });
  auto client = clientFor(peer);
  Lanes& lanes = detail::ClientLanes::of(*client);
  Transport transport;
  // Hands on a copy of the message it is given, as a temporary.
  transport.request = [&lanes](const RequestMessage& message) { return lanes.send(RequestMessage(message)); };
  auto overTransport = QuorvaneClient::make(transport, 10s);

  // Each message is gone before any of the calls starts.
  auto viaLanes = lanes.send(temporaryMessage("viaLanes"));
  auto viaTransport = transport.request(temporaryMessage("viaTransport"));
  auto viaTransportLanes = detail::ClientLanes::of(*overTransport).send(temporaryMessage("viaTransportLanes"));
  for (auto* sending : {&viaLanes, &viaTransport, &viaTransportLanes}) {
    ReplyMessage reply = runTask(std::move(*sending));
    EXPECT_EQ(reply.decode<std::int64_t>(), 300);
  }
  auto requests = peer.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].type(), "viaLanes");
  EXPECT_EQ(requests[1].type(), "viaTransport");
  EXPECT_EQ(requests[2].type(), "viaTransportLanes");
}

}  // namespace
}  // namespace quorvane
