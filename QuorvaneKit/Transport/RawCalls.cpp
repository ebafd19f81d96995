#include "QuorvaneKit/Transport/RawCalls.hpp"

#include "QuorvaneKit/Transport/detail/ReplyDecoding.hpp"

namespace quorvane::detail {

bool readReplyDirect(std::string_view body, void (*data)(wire::Reader&, void*), void* target) {
  static constexpr std::string_view envelopeKeys[] = {"ok", "error"};
  static constexpr std::string_view resultKeys[] = {"data"};
  try {
    wire::Reader r(body);
    std::uint64_t seen[1] = {0};
    std::uint64_t seenData[1] = {0};
    // An empty envelope has no result, which the tree reader reports.
    if (!r.enterObject()) return false;
    std::size_t cursor = 0;
    do {
      switch (r.member(envelopeKeys, 2, cursor)) {
        case 0: {
          wire::markSeen(seen, 0);
          // A null "ok" is no result, anything else but an object unreadable.
          if (r.peek() != '{') wire::bail();
          if (r.enterObject()) {
            std::size_t at = 0;
            do {
              if (r.member(resultKeys, 1, at) == 0) {
                wire::markSeen(seenData, 0);
                data(r, target);
              } else {
                r.skipValue();
              }
            } while (r.nextMember());
          }
          break;
        }
        // A refusal, or an "error" that only looks like one: the tree
        // reader tells them apart.
        case 1: wire::bail();
        default: r.skipValue();
      }
    } while (r.nextMember());
    r.finish();
    if (!wire::wasSeen(seen, 0)) return false;
    if (!wire::wasSeen(seenData, 0)) {
      // Absent data reads as null.
      wire::Reader null(std::string_view("null"));
      data(null, target);
      null.finish();
    }
    return true;
  } catch (const wire::Bail&) {
    return false;
  }
}

namespace {

// Whether the text is an object without an "error" member, so that it
// holds no refusal; false when the tree reader must decide.
bool holdsNoRefusal(std::string_view text) {
  static constexpr std::string_view keys[] = {"error"};
  try {
    wire::Reader r(text);
    if (r.enterObject()) {
      std::size_t cursor = 0;
      do {
        if (r.member(keys, 1, cursor) == 0) return false;
        r.skipValue();
      } while (r.nextMember());
    }
    r.finish();
    return true;
  } catch (const wire::Bail&) {
    return false;
  }
}

}  // namespace

std::optional<ServerError> refusalInText(std::string_view text, const ParsedBody* parsed) {
  if (parsed && parsed->parsed(text)) return refusalIn(parsed->value());
  if (holdsNoRefusal(text)) return std::nullopt;
  ParsedBody body(text);
  return refusalIn(body.value());
}

// One copy of the rule for every result type: only the reading of the data
// differs between them.
void decodeReplyData(int status, std::string_view bytes, ReplyDataReader read, void* out, const ParsedBody* parsed,
                     ReplyDirectReader direct) {
  const bool hasParse = parsed && parsed->parsed(bytes);
  // The common reply, a result, needs no tree; everything else (a refusal,
  // no result, malformed text) is decided from the tree below.
  if (direct && status == 200 && !hasParse && direct(bytes, out)) return;
  std::optional<ParsedBody> own;
  if (!hasParse) parsed = &own.emplace(bytes);
  const ParsedBody& body = *parsed;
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
