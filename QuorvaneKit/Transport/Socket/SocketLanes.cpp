#include "QuorvaneKit/Transport/Socket/detail/SocketLanes.hpp"

#include "QuorvaneKit/Transport/BulkMethods.hpp"

namespace quorvane {

awaitable<ReplyMessage> SocketLanes::send(RequestMessage message) {
  // A task cancelled before the call sends nothing, not even a connect.
  checkCancellation(stopTokenOf(co_await boost::asio::this_coro::executor));
  std::shared_ptr<SocketPool> pool = bulkMethodNames.contains(message.type) ? transfers_ : requests_;
  auto sending = pool->send(std::move(message));
  co_return co_await std::move(sending);
}

void SocketLanes::close() {
  requests_->close();
  transfers_->close();
}

}  // namespace quorvane
