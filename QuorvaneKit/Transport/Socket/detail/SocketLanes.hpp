#pragma once

// The lanes of a client with a local socket credential: ordinary calls on
// one pool, the bulk-transfer methods on another, both on the same socket.

#include <memory>

#include "QuorvaneKit/Transport/Lanes.hpp"
#include "QuorvaneKit/Transport/Socket/detail/SocketPool.hpp"

namespace quorvane {

class SocketLanes final : public Lanes {
 public:
  SocketLanes(std::shared_ptr<SocketPool> requests, std::shared_ptr<SocketPool> transfers)
      : requests_(std::move(requests)), transfers_(std::move(transfers)) {}

  awaitable<ReplyMessage> send(RequestMessage&& message) override;
  // Closes both pools.
  void close() override;
  bool sendsAlone() const override { return true; }

  const std::shared_ptr<SocketPool>& requests() const { return requests_; }
  const std::shared_ptr<SocketPool>& transfers() const { return transfers_; }

 private:
  std::shared_ptr<SocketPool> requests_;
  std::shared_ptr<SocketPool> transfers_;
};

}  // namespace quorvane
