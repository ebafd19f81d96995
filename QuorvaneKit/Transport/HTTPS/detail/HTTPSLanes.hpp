#pragma once

// The lanes of a client whose credential is a network credential: each
// call is one HTTPS POST of the framed message to the server's "request"
// path, and the reply message is the answer's body. Ordinary calls share
// one sender; bulk transfers go to the least busy of the transfer senders,
// each limited to one connection.

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

#include "QuorvaneKit/Errors/Errors.hpp"
#include "QuorvaneKit/Transport/HTTPS/Access.hpp"
#include "QuorvaneKit/Transport/HTTPS/detail/HTTPSSender.hpp"
#include "QuorvaneKit/Transport/Lanes.hpp"

namespace quorvane {

inline constexpr std::string_view messageContentType = "application/x-quorvane-message";

// The access every call uses, or the reason there is none, with which every
// send then fails.
using LaneAccess = std::variant<Access, CredentialError>;

class HTTPSLanes final : public Lanes {
 public:
  // `timeout` (the client's) bounds each POST from a free connection (opening one included) to its answer's end.
  // At least one transfer sender.
  HTTPSLanes(LaneAccess access, std::chrono::nanoseconds timeout, std::unique_ptr<HTTPSSender> requests,
             std::vector<std::unique_ptr<HTTPSSender>> transfers);
  // The client's lanes: a request sender allowing `requests` connections
  // (at least 1) and `transfers` transfer senders (at least 1) of one each.
  static std::unique_ptr<HTTPSLanes> make(LaneAccess access, std::chrono::nanoseconds timeout, int requests,
                                          int transfers);

  awaitable<ReplyMessage> send(RequestMessage&& message) override;
  // Nothing to close: connections live in the senders' sessions.
  void close() override {}

  std::chrono::nanoseconds timeout() const { return timeout_; }
  HTTPSSender& requests() const { return *requests_; }
  const std::vector<std::unique_ptr<HTTPSSender>>& transfers() const { return transfers_; }
  // Calls in flight on each transfer sender.
  std::vector<int> busy() const;

 private:
  // Picks and counts a transfer sender; under the mutex.
  std::size_t leastBusyTransfer();
  // send's operation.
  awaitable<ReplyMessage> carry(RequestMessage message);
  awaitable<ReplyMessage> post(HTTPSSender& sender, const Access& access, RequestMessage message);

  LaneAccess access_;
  std::chrono::nanoseconds timeout_;
  std::unique_ptr<HTTPSSender> requests_;
  std::vector<std::unique_ptr<HTTPSSender>> transfers_;
  mutable std::mutex mutex_;
  std::vector<int> busy_;
};

}  // namespace quorvane
