#pragma once

// A credential that hands a sender the access of its next request, and is
// asked for a fresh one after the server refused the last (status 401).

#include <optional>

#include "QuorvaneKit/Async/Async.hpp"
#include "QuorvaneKit/Transport/HTTPS/Access.hpp"

namespace quorvane {

class APICredential {
 public:
  virtual ~APICredential() = default;

  // The access of the next request. After a 401 the caller passes the exact
  // access that was refused; an answer equal to it means there is nothing
  // better, and the caller reports the 401 as it came. May be called by
  // several tasks at once.
  virtual awaitable<Access> access(std::optional<Access> refused) = 0;

  // The access of a request that has not been refused.
  awaitable<Access> access() { return access(std::nullopt); }
};

}  // namespace quorvane
