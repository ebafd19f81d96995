#pragma once

// Every typed call as a row: the call made with default arguments, and its
// result written back as JSON so that it compares with the sample it decoded.

#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "QuorvaneKit/Async/Async.hpp"
#include "QuorvaneKit/Transport/CommandSender.hpp"
#include "QuorvaneKit/Transport/Framing.hpp"
#include "QuorvaneKit/Wire/Coding.hpp"

namespace quorvane::testing {

struct MockCallRow {
  std::string_view method;
  std::function<awaitable<std::string>(CommandSender&)> call;
};

// The bytes every upload row sends.
inline BinaryPayload uploadedBytes() { return BinaryPayload{"image/png", std::string("\x89PNG\r\n\x1a\n", 8)}; }

// A result as JSON: a call without result gives null; a download gives the
// announcement of its bytes, or "not zeros" when a byte is not zero.
template <class R>
awaitable<std::string> shown(awaitable<R> call) {
  if constexpr (std::is_void_v<R>) {
    co_await std::move(call);
    co_return "null";
  } else if constexpr (std::is_same_v<R, BinaryPayload>) {
    BinaryPayload p = co_await std::move(call);
    if (p.data.find_first_not_of('\0') != std::string::npos) co_return "\"not zeros\"";
    co_return "{\"media_type\":" + toJSON(qstring(p.mediaType)) + ",\"length\":" + std::to_string(p.data.size()) + "}";
  } else {
    R result = co_await std::move(call);
    co_return toJSON(result);
  }
}

}  // namespace quorvane::testing
