#include "QuorvaneKit/Transport/RawCalls.hpp"

#include "QuorvaneKit/Transport/detail/ReplyDecoding.hpp"

namespace quorvane::detail {

// One copy of the rule for every result type: only the reading of the data
// differs between them.
void decodeReplyData(int status, std::string_view bytes, ReplyDataReader read, void* out) {
  ParsedBody body(bytes);
  if (auto refusal = refusalIn(body.value())) throw std::move(*refusal);
  if (status != 200) throwStatus(status, bytes);
  if (!body.value()) throwUnreadable(body.error());
  const boost::json::value* data = nullptr;
  bool hasOk = false;
  try {
    data = resultData(*body.value(), hasOk);
  } catch (const DecodingError&) {
    throwUnreadable(std::current_exception());
  }
  if (!hasOk) throwNoResult();
  static const wire::Path ok{nullptr, "ok"};
  static const wire::Path dataPath{&ok, "data"};
  try {
    read(wire::In{data ? data : &nullValue, &dataPath}, out);
  } catch (const DecodingError&) {
    throwUnreadable(std::current_exception());
  }
}

}  // namespace quorvane::detail
