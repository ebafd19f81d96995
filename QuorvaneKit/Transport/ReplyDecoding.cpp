#include "QuorvaneKit/Transport/detail/ReplyDecoding.hpp"

#include "QuorvaneKit/Errors/Messages.hpp"
#include "QuorvaneKit/Transport/RawCalls.hpp"
#include "QuorvaneKit/Wire/UTF8.hpp"

namespace quorvane {

void decode(wire::In in, ServerError& out) {
  static constexpr std::string_view keys[] = {"code", "message", "field"};
  const boost::json::value* m[3];
  wire::collect(in, keys, m);
  qstring code, message;
  std::optional<qstring> field;
  wire::required(in, m[0], keys[0], code);
  wire::required(in, m[1], keys[1], message);
  wire::optional(in, m[2], keys[2], field);
  out = ServerError(std::move(code).str(), std::move(message).str(),
                    field ? std::optional<std::string>(std::move(*field).str()) : std::nullopt);
}

namespace detail {

const boost::json::value nullValue;

ParsedBody::ParsedBody(std::string_view text) noexcept : arena_(buffer_, sizeof buffer_), value_(&arena_), text_(text) {
  try {
    // The value lives in the arena it was parsed into: assigning a value of
    // the same storage moves it.
    value_ = wire::parse(text, &arena_);
    ok_ = true;
  } catch (...) {
    error_ = std::current_exception();
  }
}

std::optional<ServerError> refusalIn(const boost::json::value* v) {
  if (!v || !v->is_object()) return std::nullopt;
  const boost::json::value* error = wire::member(v->get_object(), "error");
  if (!error) return std::nullopt;
  try {
    wire::Path root{};
    wire::Path at{&root, "error"};
    ServerError e;
    decode(wire::In{error, &at}, e);
    return e;
  } catch (const DecodingError&) {
    return std::nullopt;
  }
}

// UTF-8 text with every ill-formed sequence replaced by U+FFFD, one
// replacement per maximal ill-formed subpart.
static std::string repairedUTF8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  const char* const end = s.data() + s.size();
  for (const char* p = s.data(); p < end;) {
    const wire::utf8::Sequence q = wire::utf8::sequenceAt(p, end);
    if (q.wellFormed) out.append(p, q.length);
    else out += "\xEF\xBF\xBD";
    p += q.length;
  }
  return out;
}

void throwStatus(int status, std::string_view body) {
  throw ServerError("http" + std::to_string(status), repairedUTF8(body));
}

void throwUnreadable(std::exception_ptr decodingError) {
  throw TransportError(Outcome::mayHaveRun, std::string(messages::answerUnreadable), std::move(decodingError));
}

void throwNoResult() { throw ServerError("http200", std::string(messages::replyUnreadable)); }

const boost::json::value* resultData(const boost::json::value& envelope, bool& hasOk) {
  wire::Path root{};
  const auto& o = wire::expectObject(wire::In{&envelope, &root});
  const boost::json::value* ok = wire::member(o, "ok");
  if (!ok || ok->is_null()) {
    hasOk = false;
    return nullptr;
  }
  wire::Path at{&root, "ok"};
  const auto& okObject = wire::expectObject(wire::In{ok, &at});
  hasOk = true;
  return wire::member(okObject, "data");
}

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

bool readResultAt(std::string_view body, const ResultSpan& at, void (*data)(wire::Reader&, void*), void* target) {
  try {
    if (at.begin == at.end) {
      // Absent data reads as null.
      wire::Reader null(std::string_view("null"));
      data(null, target);
      null.finish();
      return true;
    }
    // At the depth readReplyDirect reads it: inside the envelope and "ok".
    wire::Reader r(body);
    r.rewind(wire::Reader::Mark{body.data() + at.begin, 2});
    data(r, target);
    return r.position() == body.data() + at.end;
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

}  // namespace detail

void checkRefusal(const Answer& answer) {
  detail::ParsedBody body(answer.body);
  if (auto refusal = detail::refusalIn(body.value())) throw std::move(*refusal);
  if (answer.status != 200) detail::throwStatus(answer.status, answer.body);
}

}  // namespace quorvane
