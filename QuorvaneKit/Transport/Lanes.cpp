#include "QuorvaneKit/Transport/Lanes.hpp"

namespace quorvane {

awaitable<ReplyMessage> TransportLanes::send(const RequestMessage& message) {
  auto carrying = transport_.request(message);
  co_return co_await std::move(carrying);
}

awaitable<ReplyMessage> UnusableLanes::send(const RequestMessage&) {
  throw why_;
  co_return ReplyMessage{};
}

}  // namespace quorvane
