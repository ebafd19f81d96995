#pragma once

// A client's lanes, for the tests that check the carriers under a client.
// Sending here skips the client's resend rule, and the lanes live only as
// long as the client: the caller keeps the client until the send ends.

#include "QuorvaneKit/Client/QuorvaneClient.hpp"

namespace quorvane::detail {

class ClientLanes {
 public:
  static Lanes& of(const QuorvaneClient& client) { return *client.lanes_; }
};

}  // namespace quorvane::detail
