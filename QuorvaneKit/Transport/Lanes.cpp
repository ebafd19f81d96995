#include "QuorvaneKit/Transport/Lanes.hpp"

namespace quorvane {

awaitable<ReplyMessage> TransportLanes::send(RequestMessage message) {
  // A task cancelled before the call sends nothing.
  checkCancellation(stopTokenOf(co_await boost::asio::this_coro::executor));
  auto carrying = transport_.request(std::move(message));
  co_return co_await std::move(carrying);
}

awaitable<ReplyMessage> UnusableLanes::send(RequestMessage) {
  throw why_;
  co_return ReplyMessage{};
}

}  // namespace quorvane
