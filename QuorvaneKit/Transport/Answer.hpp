#pragma once

#include <optional>
#include <string>

namespace quorvane {

// One HTTP answer. Replies of the message carriers are read as answers of
// status 200 whose body is the reply header.
struct Answer {
  int status = 0;
  std::string body;
  std::optional<std::string> retryAfter;   // the "Retry-After" header
  std::optional<std::string> contentType;  // the "Content-Type" header
  // The "Content-Encoding" header (several fields joined with ", "): the
  // codings the body is in, which the HTTP layer does not undo.
  std::optional<std::string> contentEncoding;
  bool operator==(const Answer&) const = default;
};

}  // namespace quorvane
