#include "QuorvaneKit/Transport/Lanes.hpp"

namespace quorvane {

namespace {

// Each operation holds what it uses: the lanes may be gone before it runs.
awaitable<ReplyMessage> carry(std::function<awaitable<ReplyMessage>(RequestMessage)> request, RequestMessage message) {
  // A task cancelled before the call sends nothing.
  checkCancellation(stopTokenOf(co_await boost::asio::this_coro::executor));
  auto carrying = request(std::move(message));
  co_return co_await std::move(carrying);
}

awaitable<ReplyMessage> refuse(CredentialError why) {
  throw why;
  co_return ReplyMessage{};
}

}  // namespace

awaitable<ReplyMessage> TransportLanes::send(RequestMessage&& message) {
  return carry(transport_.request, std::move(message));
}

awaitable<ReplyMessage> UnusableLanes::send(RequestMessage&&) { return refuse(why_); }

}  // namespace quorvane
