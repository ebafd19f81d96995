#include "QuorvaneKit/Transport/Framing.hpp"

#include <cstring>
#include <ostream>

#include "QuorvaneKit/Errors/Messages.hpp"
#include "QuorvaneKit/Transport/BulkMethods.hpp"
#include "QuorvaneKit/Transport/detail/ReplyDecoding.hpp"

namespace quorvane {

// ------------------------------------------------------------ binary payloads

std::optional<BinaryPayload> BinaryPayload::init(std::string image) {
  auto startsWith = [&](std::size_t at, std::string_view sig) {
    return image.size() >= at + sig.size() && std::memcmp(image.data() + at, sig.data(), sig.size()) == 0;
  };
  const char* type = nullptr;
  if (startsWith(0, std::string_view("\x89PNG\r\n\x1a\n", 8)))
    type = "image/png";
  else if (startsWith(0, "\xFF\xD8\xFF"))
    type = "image/jpeg";
  else if (startsWith(0, "GIF87a") || startsWith(0, "GIF89a"))
    type = "image/gif";
  else if (startsWith(0, "RIFF") && startsWith(8, "WEBP"))
    type = "image/webp";
  if (!type) return std::nullopt;
  return BinaryPayload{type, std::move(image)};
}

std::ostream& operator<<(std::ostream& os, const BinaryPayload& p) {
  return os << "BinaryPayload(" << p.mediaType << ", " << p.data.size() << " bytes)";
}

// ------------------------------------------------------------ requests

RequestMessage RequestMessage::build(std::string type, ArgsWriter write, const void* args, std::optional<std::string> key,
                                     std::optional<BinaryPayload> payload) {
  RequestMessage m;
  wire::Writer w(m.header);
  // The keys are constants, written with their separators at once.
  std::size_t level = w.beginObject();
  w.literalKey(",\"type\":");
  w.string(type);
  if (write) {
    w.literalKey(",\"args\":");
    write(w, args);
  }
  if (key) {
    w.literalKey(",\"key\":");
    w.string(*key);
  }
  if (payload) {
    w.literalKey(",\"binary\":");
    encode(w, BinaryHeader{qstring(payload->mediaType), static_cast<std::int64_t>(payload->data.size())});
  }
  w.endObject(level);
  m.type = std::move(type);
  m.key = std::move(key);
  if (payload) m.payload = std::move(payload->data);
  return m;
}

RequestMessage RequestMessage::init(std::string_view json) {
  auto malformed = [] { return CredentialError(CredentialError::Reason::invalid, std::string(messages::requestNeedsType)); };
  boost::json::monotonic_resource arena;
  boost::json::value v;
  try {
    v = wire::parse(json, &arena);
  } catch (const DecodingError&) {
    throw malformed();
  }
  if (!v.is_object()) throw malformed();
  const auto& o = v.get_object();
  const boost::json::value* type = wire::member(o, "type");
  if (!type || !type->is_string()) throw malformed();
  std::string method(type->get_string());
  if (wire::member(o, "binary") || bulkMethodNames.contains(method))
    throw CredentialError(CredentialError::Reason::invalid, method + std::string(messages::carriesBinarySuffix));

  RequestMessage m;
  wire::Path root{};
  m.header = toJSON(wire::toJSONValue(wire::In{&v, &root}));
  if (const boost::json::value* key = wire::member(o, "key"); key && key->is_string()) m.key = std::string(key->get_string());
  m.type = std::move(method);
  return m;
}

std::string RequestMessage::frame() const {
  std::string out;
  out.reserve(header.size() + 1 + (payload ? payload->size() : 0));
  out += header;
  out += '\n';
  if (payload) out += *payload;
  return out;
}

std::ostream& operator<<(std::ostream& os, const RequestMessage& m) {
  // The header may carry secrets in its arguments: only its size is shown.
  os << "RequestMessage(" << m.type << ", header: " << m.header.size() << " bytes";
  if (m.payload) os << ", payload: " << m.payload->size() << " bytes";
  if (m.key) os << ", keyed";
  return os << ')';
}

// ------------------------------------------------------------ replies

std::optional<std::uint64_t> ReplyMessage::declaredLength(std::string_view header) {
  bool tooLarge = false;
  auto length = declaredLength(header, tooLarge);
  if (tooLarge) throw TransportError(Outcome::mayHaveRun, std::string(messages::replyTooLarge));
  return length;
}

namespace {

// The declared length of a declaration.
std::optional<std::uint64_t> lengthOf(const ReplyDeclaration& declaration, bool& tooLarge, std::uint64_t* declared) {
  tooLarge = false;
  if (!declaration.binary) return std::nullopt;
  // Taken as unsigned, so every negative length is too large as well.
  auto length = static_cast<std::uint64_t>(declaration.binary->length);
  if (declared) *declared = length;
  if (length > maxReplyPayload) {
    tooLarge = true;
    return std::nullopt;
  }
  return length;
}

// The declaration of a header read straight from its text, without a tree;
// false when the tree reader must decide.
bool declarationDirect(std::string_view header, ReplyDeclaration& declaration) {
  return wire::readDirect(
      header, [](wire::Reader& r, void* p) { ::quorvane::decode(r, *static_cast<ReplyDeclaration*>(p)); }, &declaration);
}

// Whether a reply's "ok" that names `named` answers a call of `method`.
bool sameMethod(std::string_view named, std::string_view method) {
  return named == method || (!isASCII(named) && nfc(named) == nfc(method));
}

// What a reply's "ok" names in a string "type", as the call's method sees it.
enum class Named : std::uint8_t { nothing, theMethod, binary, another };

Named namedBy(std::string_view named, std::string_view method) {
  if (sameMethod(named, method)) return Named::theMethod;
  return named == "binary" ? Named::binary : Named::another;
}

// Whether a reply that names `named` is plainly another call's. The answer
// that carries bytes is written with the type "binary" instead of the
// method: it is the answer of a call whose request or answer carries bytes
// (a bulk method), and only when it carries a payload.
bool isAnotherCalls(Named named, bool carriesPayload, std::string_view method) {
  if (named == Named::binary) return !(carriesPayload && bulkMethodNames.contains(method));
  return named == Named::another;
}

struct HeaderFacts {
  ReplyDeclaration declaration;
  std::string_view method;
  Named named = Named::nothing;
  // Whether "ok" is an object, and the envelope has an "error" member.
  bool okObject = false;
  bool error = false;
  // Where the value of "ok"."data" lies; `dataCount` tells how many there are.
  const char* dataBegin = nullptr;
  const char* dataEnd = nullptr;
  int dataCount = 0;
};

// A reply's "ok" as the call's method sees it, and where its data lies.
// Anything else in it, and an "ok" of any other shape, is decoding's to
// judge.
void readOk(wire::Reader& r, HeaderFacts& f) {
  if (r.peek() != '{') {
    r.skipValue();
    return;
  }
  f.okObject = true;
  if (!r.enterObject()) return;
  // In the order a server writes them, which their texts match at once.
  static constexpr std::string_view keys[] = {"type", "data"};
  static constexpr std::string_view texts[] = {"\"type\":", "\"data\":"};
  std::uint64_t seen[1] = {};
  std::size_t cursor = 0;
  do {
    switch (r.member(keys, texts, 2, cursor)) {
      case 0:
        // A second "type" is the tree reader's to judge.
        wire::markSeen(seen, 0);
        if (r.peek() == '"')
          f.named = namedBy(r.string(), f.method);
        else
          r.skipValue();
        break;
      case 1:
        // A second "data" leaves decoding to read the whole header.
        ++f.dataCount;
        r.peek();
        f.dataBegin = r.position();
        r.skipValue();
        f.dataEnd = r.position();
        break;
      default: r.skipValue();
    }
  } while (r.nextMember());
}

// A socket reply's declaration and, in the same pass, what it names and
// where its result lies.
bool factsDirect(std::string_view header, HeaderFacts& facts) {
  auto read = [](wire::Reader& r, void* p) {
    auto& f = *static_cast<HeaderFacts*>(p);
    static constexpr std::string_view keys[] = {"ok", "binary", "error"};
    static constexpr std::string_view texts[] = {"\"ok\":", "\"binary\":", "\"error\":"};
    std::uint64_t seen[1] = {};
    if (r.enterObject()) {
      std::size_t cursor = 0;
      do {
        switch (r.member(keys, texts, 3, cursor)) {
          case 0: wire::markSeen(seen, 0); readOk(r, f); break;
          case 1: wire::markSeen(seen, 1); wire::optional(r, f.declaration.binary); break;
          case 2:
            f.error = true;
            r.skipValue();
            break;
          default: r.skipValue();
        }
      } while (r.nextMember());
    }
    if (!wire::wasSeen(seen, 1)) f.declaration.binary.reset();
  };
  facts.named = Named::nothing;
  return wire::readDirect(header, read, &facts);
}

// The same for a parsed header.
Named namedIn(const boost::json::value& header, std::string_view method) {
  const auto* object = header.if_object();
  const auto* ok = object ? object->if_contains("ok") : nullptr;
  const auto* okObject = ok ? ok->if_object() : nullptr;
  const auto* type = okObject ? okObject->if_contains("type") : nullptr;
  const auto* named = type ? type->if_string() : nullptr;
  return named ? namedBy(std::string_view(*named), method) : Named::nothing;
}

// The declared length of a parsed header.
std::optional<std::uint64_t> lengthIn(const detail::ParsedBody& parsed, bool& tooLarge, std::uint64_t* declared = nullptr) {
  tooLarge = false;
  if (!parsed.value())
    throw TransportError(Outcome::mayHaveRun, std::string(messages::answerUnreadable), parsed.error());
  ReplyDeclaration declaration;
  try {
    wire::Path root{};
    ::quorvane::decode(wire::In{parsed.value(), &root}, declaration);
  } catch (const DecodingError&) {
    throw TransportError(Outcome::mayHaveRun, std::string(messages::answerUnreadable), std::current_exception());
  }
  return lengthOf(declaration, tooLarge, declared);
}

// The declared length of a header: read directly when it can be, else from
// its parse, made into `parsed` and kept for decoding the reply.
std::optional<std::uint64_t> lengthOfHeader(std::string_view header, std::shared_ptr<detail::ParsedBody>& parsed, bool& tooLarge,
                                            std::uint64_t* declared = nullptr) {
  ReplyDeclaration declaration;
  if (declarationDirect(header, declaration)) return lengthOf(declaration, tooLarge, declared);
  parsed = std::make_shared<detail::ParsedBody>(header);
  return lengthIn(*parsed, tooLarge, declared);
}

}  // namespace

std::optional<std::uint64_t> ReplyMessage::declaredLength(std::string_view header, bool& tooLarge) {
  std::shared_ptr<detail::ParsedBody> parsed;
  return lengthOfHeader(header, parsed, tooLarge);
}

ReplyMessage ReplyMessage::read(std::string header, std::optional<std::uint64_t>& length, bool& tooLarge) {
  bool otherMethod = false;
  return read(std::move(header), length, tooLarge, {}, otherMethod);
}

ReplyMessage ReplyMessage::read(std::string header, std::optional<std::uint64_t>& length, bool& tooLarge,
                                std::string_view method, bool& otherMethod) {
  ReplyMessage reply;
  reply.header = std::move(header);
  // A header the direct reader vouches for is decoded the same way later,
  // with no tree; any other is parsed here once, and the parse kept.
  std::shared_ptr<detail::ParsedBody> parsed;
  std::uint64_t declared = 0;
  otherMethod = false;
  if (method.empty()) {
    length = lengthOfHeader(reply.header, parsed, tooLarge, &declared);
  } else {
    HeaderFacts facts;
    facts.method = method;
    Named named;
    if (factsDirect(reply.header, facts)) {
      length = lengthOf(facts.declaration, tooLarge, &declared);
      named = facts.named;
      if (facts.okObject && !facts.error && facts.dataCount <= 1) {
        const char* at = reply.header.data();
        auto& result = reply.result;
        result.text = at;
        result.size = reply.header.size();
        if (facts.dataCount == 1) {
          result.begin = static_cast<std::uint32_t>(facts.dataBegin - at);
          result.end = static_cast<std::uint32_t>(facts.dataEnd - at);
        }
      }
    } else {
      parsed = std::make_shared<detail::ParsedBody>(reply.header);
      length = lengthIn(*parsed, tooLarge, &declared);
      named = namedIn(*parsed->value(), method);
    }
    otherMethod = isAnotherCalls(named, length.has_value() || tooLarge, method);
  }
  if (tooLarge) {
    // What was declared, for the error to tell; the reply is empty. (One
    // object returned on every path: it is made in the caller's place.)
    length = declared;
    reply = ReplyMessage{};
    return reply;
  }
  reply.parsed = std::move(parsed);
  return reply;
}

ReplyMessage ReplyMessage::init(std::string body) {
  std::size_t newline = body.find('\n');
  std::string rest;
  if (newline != std::string::npos) {
    rest = body.substr(newline + 1);
    body.resize(newline);
  }
  ReplyMessage reply;
  std::shared_ptr<detail::ParsedBody> parsed;
  bool tooLarge = false;
  std::optional<std::uint64_t> length = lengthOfHeader(body, parsed, tooLarge);
  if (tooLarge) throw TransportError(Outcome::mayHaveRun, std::string(messages::replyTooLarge));
  if (!length) {
    if (!rest.empty()) throw TransportError(Outcome::mayHaveRun, std::string(messages::replyUnreadable));
  } else {
    if (rest.size() != *length) throw TransportError(Outcome::mayHaveRun, std::string(messages::replyUnreadable));
    reply.payload = std::move(rest);
  }
  // Moving the text keeps its bytes where the parse saw them.
  reply.header = std::move(body);
  reply.parsed = std::move(parsed);
  return reply;
}

BinaryPayload ReplyMessage::binaryPayload() const {
  std::optional<detail::ParsedBody> own;
  const detail::ParsedBody* body = parsed.get();
  if (!body || !body->parsed(header)) {
    // The usual download needs no tree: no refusal, a readable declaration.
    if (auto refusal = detail::refusalInText(header)) throw std::move(*refusal);
    ReplyDeclaration declaration;
    if (declarationDirect(header, declaration)) {
      if (!declaration.binary || !payload) throw ServerError("http200", std::string(messages::noBinaryPayload));
      return BinaryPayload{std::string(declaration.binary->mediaType.view()), *payload};
    }
    body = &own.emplace(header);
  }
  if (auto refusal = detail::refusalIn(body->value())) throw std::move(*refusal);
  if (!body->value()) detail::throwUnreadable(body->error());
  ReplyDeclaration declaration;
  try {
    wire::Path root{};
    ::quorvane::decode(wire::In{body->value(), &root}, declaration);
  } catch (const DecodingError&) {
    detail::throwUnreadable(std::current_exception());
  }
  if (!declaration.binary || !payload) throw ServerError("http200", std::string(messages::noBinaryPayload));
  return BinaryPayload{std::string(declaration.binary->mediaType.view()), *payload};
}

std::ostream& operator<<(std::ostream& os, const ReplyMessage& m) {
  // A reply may carry secrets (an issued key): only sizes are shown.
  os << "ReplyMessage(header: " << m.header.size() << " bytes";
  if (m.payload) os << ", payload: " << m.payload->size() << " bytes";
  return os << ')';
}

}  // namespace quorvane
