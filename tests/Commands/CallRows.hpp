#pragma once

// Tables of typed calls, run through a sender that records what each call
// sends and answers it with a reply given by the row.

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "QuorvaneKit/Transport/CommandSender.hpp"
#include "QuorvaneKit/Wire/Coding.hpp"

namespace quorvane::testing {

template <class T>
using list = std::vector<T>;

// An argument left out, in the rows' calls.
inline constexpr std::nullopt_t none = std::nullopt;

// Keeps every message it is asked to carry and answers it with the reply
// set beforehand, or throws the failure set beforehand. Handles keep it
// shared, so one made for them is made with std::make_shared.
class RecordingSender final : public CommandSender, public std::enable_shared_from_this<RecordingSender> {
 public:
  std::shared_ptr<CommandSender> retained() override { return shared_from_this(); }

  std::vector<RequestMessage> sent;
  std::string data = "null";            // the reply's data
  std::optional<std::string> refusal;   // an "error" object answered instead of data
  std::optional<BinaryPayload> bytes;   // announced and sent after the reply's header
  std::exception_ptr failure;           // thrown instead of answering
  std::optional<std::string> key;

 protected:
  awaitable<ReplyMessage> sendMessage(RequestMessage message) override;
  std::optional<std::string> requestKey() const override { return key; }
};

// One call of a table: what it must send, the reply it gets, what it must give.
struct CallRow {
  std::string header;  // the request header, exactly
  std::function<awaitable<std::string>(RecordingSender&)> call;
  std::string reply;   // the reply's data; "error {...}" answers that refusal
  std::string result;  // the result as JSON, "nothing", or "error <kind> <code or outcome>: <message>"
  std::optional<BinaryPayload> replyBytes;  // the bytes a download gets
  std::optional<std::string> sentBytes;     // the bytes an upload must send
  bool returnsNothing = false;              // the call is declared to return nothing
  bool downloads = false;                   // the call returns the reply's bytes

  CallRow& replying(BinaryPayload p) {
    replyBytes = std::move(p);
    return *this;
  }
  CallRow& sending(std::string b) {
    sentBytes = std::move(b);
    return *this;
  }
};

// The result of a call as the text a row expects.
template <class R>
std::string resultText(const R& r) {
  return toJSON(r);
}
std::string resultText(const BinaryPayload& p);

template <class R>
awaitable<std::string> shown(awaitable<R> call) {
  if constexpr (std::is_void_v<R>) {
    co_await std::move(call);
    co_return "nothing";
  } else {
    R result = co_await std::move(call);
    co_return resultText(result);
  }
}

template <class T>
inline constexpr bool isList = false;
template <class T>
inline constexpr bool isList<std::vector<T>> = true;

// A value of R with every member present, for rows that do not write their
// own reply: a default record, or a list of one.
template <class R>
R sample() {
  if constexpr (isList<R>)
    return R{typename R::value_type{}};
  else
    return R{};
}

// A row whose call must return awaitable<R>. Without a reply, the reply is a
// sample of R; without a result, the result is the reply's data.
template <class R, class F>
CallRow row(F make, std::string header, std::string reply = {}, std::string result = {}) {
  if constexpr (!std::is_void_v<R> && !std::is_same_v<R, BinaryPayload>) {
    if (reply.empty()) reply = toJSON(sample<R>());
  }
  if (reply.empty()) reply = "null";
  if (result.empty()) result = std::is_void_v<R> ? "nothing" : reply;
  auto call = [make](RecordingSender& s) -> awaitable<std::string> { return shown<R>(make(s)); };
  return CallRow{std::move(header), std::move(call), std::move(reply), std::move(result), {}, {},
                 std::is_void_v<R>, std::is_same_v<R, BinaryPayload>};
}

// A failure as a row writes it: "error <kind> <code or outcome>: <message>".
std::string failureText(const std::exception_ptr& e);
// Whether a result is the one a row wants; JSON results compare as values.
bool sameResult(const std::string& got, const std::string& want);

// Runs every row on a fresh sender and checks the one message it sent and
// the result it gave. Gives the method names the rows sent.
std::vector<std::string> runRows(const std::vector<CallRow>& rows);

// The server methods the rows' headers name.
std::vector<std::string> methodsOf(const std::vector<CallRow>& rows);

// A table of rows by the area of calls they cover (CallTables.hpp has
// every area's, HandleRows.hpp every handle file's).
struct CallTable {
  std::string area;
  std::vector<CallRow> rows;
};

}  // namespace quorvane::testing
