#include "QuorvaneKit/Transport/Socket/detail/SocketLanes.hpp"

#include "QuorvaneKit/Transport/BulkMethods.hpp"

namespace quorvane {

// Not a coroutine: the pool's operation holds the pool, and fails a call of
// a cancelled task before it sends anything, not even a connect.
awaitable<ReplyMessage> SocketLanes::send(RequestMessage&& message) {
  const std::shared_ptr<SocketPool>& pool = bulkMethodNames.contains(message.type) ? transfers_ : requests_;
  return pool->send(std::move(message));
}

void SocketLanes::close() {
  requests_->close();
  transfers_->close();
}

}  // namespace quorvane
