#pragma once

// The reply envelope: {"ok": {"type", "data"}} carries a result,
// {"error": {"code", "message", "field"?}} a refusal. One rule turns an
// answer into either a ServerError or a decoded result. Each answer is
// parsed once.

#include <boost/json/monotonic_resource.hpp>

#include <exception>
#include <string_view>

#include "QuorvaneKit/Errors/Errors.hpp"
#include "QuorvaneKit/Transport/Answer.hpp"
#include "QuorvaneKit/Transport/Framing.hpp"
#include "QuorvaneKit/Transport/RawCalls.hpp"
#include "QuorvaneKit/Wire/Coding.hpp"

namespace quorvane {

namespace detail {

// An answer body parsed into an arena of its own, where the value stays:
// it is never copied out of it. Small bodies need no allocation at all.
class ParsedBody {
 public:
  explicit ParsedBody(std::string_view text) noexcept;
  ParsedBody(const ParsedBody&) = delete;
  ParsedBody& operator=(const ParsedBody&) = delete;

  // The parsed value, or nullptr when the text is not JSON.
  const boost::json::value* value() const { return ok_ ? &value_ : nullptr; }
  // The parser's DecodingError when the text is not JSON.
  const std::exception_ptr& error() const { return error_; }
  // Whether this is the parse of exactly these bytes, where they lie now.
  bool parsed(std::string_view text) const { return text.data() == text_.data() && text.size() == text_.size(); }

 private:
  unsigned char buffer_[2048];
  boost::json::monotonic_resource arena_;
  boost::json::value value_;
  std::exception_ptr error_;
  std::string_view text_;
  bool ok_ = false;
};

// The refusal the value holds, when it is an object whose "error" member
// reads as a ServerError.
std::optional<ServerError> refusalIn(const boost::json::value* v);
// The refusal a reply's text holds, as refusalIn reads it; the text is
// parsed only when the direct reader can't rule a refusal out, and
// `parsed`, when it is the parse of `text`, is used instead.
std::optional<ServerError> refusalInText(std::string_view text, const ParsedBody* parsed = nullptr);
[[noreturn]] void throwStatus(int status, std::string_view body);
[[noreturn]] void throwUnreadable(std::exception_ptr decodingError);
[[noreturn]] void throwNoResult();

// The "data" member of the envelope's "ok" object (nullptr when absent, so
// the result reads from null); `hasOk` is false when "ok" is absent or null.
// Throws DecodingError when the envelope is not an object or "ok" is not one.
const boost::json::value* resultData(const boost::json::value& envelope, bool& hasOk);
extern const boost::json::value nullValue;

template <class T>
T decodeFrom(const boost::json::value& v, const wire::Path* path) {
  T out{};
  decode(wire::In{&v, path}, out);
  return out;
}

}  // namespace detail

// Throws the ServerError of a refusal, whatever the status; else, for a
// status other than 200, a ServerError "http" + status with the body as text.
void checkRefusal(const Answer& answer);

// The bytes decoded as T; any failure becomes TransportError (mayHaveRun,
// "The answer couldn’t be read.", the decoding error as underlying).
template <class T>
T decodeAnswer(std::string_view bytes) {
  {
    T out{};
    if (wire::readDirect(
            bytes, [](wire::Reader& r, void* p) { decode(r, *static_cast<T*>(p)); }, &out))
      return out;
  }
  detail::ParsedBody body(bytes);
  if (!body.value()) detail::throwUnreadable(body.error());
  try {
    return detail::decodeFrom<T>(*body.value(), nullptr);
  } catch (const DecodingError&) {
    detail::throwUnreadable(std::current_exception());
  }
}

namespace detail {

// The rule of decodeReplyData (RawCalls.hpp), decoding the data as T.
template <class T>
T decodeReplyBody(int status, std::string_view bytes) {
  T out{};
  decodeReplyData(status, bytes, &readReplyData<T>, &out, nullptr, &readReplyDataDirect<T>);
  return out;
}

}  // namespace detail

// The result an answer carries, decoded as T: a refusal throws its
// ServerError, a status other than 200 a ServerError "http" + status, an
// unreadable envelope a TransportError, an envelope without "ok" a
// ServerError "http200".
template <class T>
T decodeReply(const Answer& answer) {
  return detail::decodeReplyBody<T>(answer.status, answer.body);
}

}  // namespace quorvane
