/*
 * Routes each call by looking up its message type in bulkMethodNames, so a long transfer never
 * occupies a connection that an ordinary call needs.
 */
#include "QuorvaneKit/Transport/SocketLanes.hpp"

#include "QuorvaneKit/Transport/BulkMethods.hpp"

namespace quorvane {

awaitable<ReplyMessage> SocketLanes::send(const RequestMessage& message) {
  std::shared_ptr<SocketPool> pool = bulkMethodNames.contains(message.type) ? transfers_ : requests_;
  auto sending = pool->send(message);
  co_return co_await std::move(sending);
}

void SocketLanes::close() {
  requests_->close();
  transfers_->close();
}

}  // namespace quorvane
