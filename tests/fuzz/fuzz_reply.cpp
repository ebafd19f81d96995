// The reply envelope: a framed reply split at its first line feed, the
// payload length it declares, and its result or refusal decoded. The first
// byte picks the HTTP status the body comes with.

#include <sstream>

#include "QuorvaneKit/Transport/Answer.hpp"
#include "QuorvaneKit/Transport/Framing.hpp"
#include "QuorvaneKit/Transport/RawCalls.hpp"
#include "QuorvaneKit/Transport/detail/ReplyDecoding.hpp"
#include "QuorvaneKit/Wire/Coding.hpp"
#include "fuzz/Fuzz.hpp"

using namespace quorvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static constexpr int statuses[] = {200, 200, 200, 400, 401, 404, 500, 204};
  int status = statuses[data[0] % 8];
  std::string_view body = fuzz::textOf(data + 1, size - 1);
  try {
    ReplyMessage reply = ReplyMessage::init(std::string(body));
    std::ostringstream printed;
    printed << reply;
    try {
      (void)reply.binaryPayload();
    } catch (const Error&) {
    }
    try {
      (void)reply.decode<JSONValue>();
    } catch (const Error&) {
    }
  } catch (const Error&) {
  }
  Answer answer;
  answer.status = status;
  answer.body = std::string(body);
  try {
    checkRefusal(answer);
  } catch (const Error&) {
  }
  try {
    (void)decodeReply<JSONValue>(answer);
  } catch (const Error&) {
  }
  try {
    (void)decodeReply<Ignored>(answer);
  } catch (const Error&) {
  }
  try {
    (void)decodeAnswer<JSONValue>(body);
  } catch (const Error&) {
  }
  return 0;
}
