#include "QuorvaneKit/Live/Frames.hpp"

#include <boost/json/monotonic_resource.hpp>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <algorithm>
#include <charconv>

#include "QuorvaneKit/Wire/Coding.hpp"

namespace quorvane::live {

namespace json = boost::json;

namespace {

// One frame parsed into an arena of its own.
struct Parsed {
  explicit Parsed(std::string_view bytes) : arena(buffer, sizeof buffer) {
    try {
      value = wire::parse(bytes, &arena);
      ok = true;
    } catch (const DecodingError&) {
      error = std::current_exception();
    }
  }
  unsigned char buffer[4096];
  json::monotonic_resource arena;
  json::value value;
  std::exception_ptr error;
  bool ok = false;
};

const json::value nullJSON;

template <class T>
bool readRequired(wire::In in, const json::object& o, std::string_view key, T& out) {
  try {
    wire::required(in, wire::member(o, key), key, out);
    return true;
  } catch (const DecodingError&) {
    return false;
  }
}

// The frame's object and its "type"; none when it has no string "type".
const json::object* kindOf(const Parsed& p, std::string& type) {
  if (!p.ok || !p.value.is_object()) return nullptr;
  const json::object& o = p.value.get_object();
  const json::value* t = wire::member(o, "type");
  if (!t || !t->is_string()) return nullptr;
  type.assign(t->get_string().data(), t->get_string().size());
  return &o;
}

std::optional<ServerFrame> readServiceCall(wire::In in, const json::object& o) {
  ServiceCalled c;
  qstring service, function;
  if (!readRequired(in, o, "call_id", c.id) || !readRequired(in, o, "service", service) ||
      !readRequired(in, o, "function", function))
    return std::nullopt;
  c.service = std::move(service).str();
  c.function = std::move(function).str();
  if (const json::value* args = wire::member(o, "args")) {
    static const wire::Path path{nullptr, "args"};
    c.args = wire::toJSONValue(wire::In{args, &path});
  }
  return ServerFrame(std::move(c));
}

std::optional<ServerFrame> readCall(wire::In in, const json::object& o) {
  Called c;
  if (!readRequired(in, o, "call_id", c.id)) return std::nullopt;
  try {
    ClientCall call;
    wire::required(in, wire::member(o, "call"), "call", call);
    c.call = std::move(call);
  } catch (const DecodingError&) {
    c.call = std::current_exception();
  }
  return ServerFrame(std::move(c));
}

// Writes a parsed value back as text with the model's own writer, so that
// numbers and escapes read the same as everywhere else.
void writeValue(wire::Writer& w, const json::value& v) {
  switch (v.kind()) {
    case json::kind::null: w.null(); break;
    case json::kind::bool_: w.boolean(v.get_bool()); break;
    case json::kind::int64: w.integer(v.get_int64()); break;
    case json::kind::uint64: w.number(static_cast<double>(v.get_uint64())); break;
    case json::kind::double_: w.number(v.get_double()); break;
    case json::kind::string: w.string(std::string_view(v.get_string().data(), v.get_string().size())); break;
    case json::kind::array: {
      w.beginArray();
      for (const auto& e : v.get_array()) {
        w.element();
        writeValue(w, e);
      }
      w.endArray();
      break;
    }
    case json::kind::object: {
      std::size_t level = w.beginObject();
      for (const auto& kv : v.get_object()) {
        w.key(kv.key());
        writeValue(w, kv.value());
      }
      w.endObject(level);
      break;
    }
  }
}

// The body's members with "type" and "id" set in the same object: a member
// of the body with either key keeps its place and takes the new value.
std::string mergeOutgoing(const std::string& body, std::string_view type, std::int64_t id) {
  Parsed p(body);
  if (!p.ok || !p.value.is_object()) throw EncodingError("A request body is a JSON object.");
  json::object& o = p.value.get_object();
  o.insert_or_assign("type", json::string(type, o.storage()));
  o.insert_or_assign("id", id);
  std::string out;
  out.reserve(body.size() + type.size() + 32);
  wire::Writer w(out);
  writeValue(w, p.value);
  return out;
}

template <class Body>
std::string bodyText(const Body& body) {
  std::string text;
  wire::Writer w(text);
  std::size_t level = w.beginObject();
  encodeMembers(w, body);
  w.endObject(level);
  return text;
}

// A reply frame read straight from its text, without a tree: a "type" of
// "reply" and an integer, null or absent "id". None for any other frame,
// and whenever the tree reader must decide. Its "ok" is read member by
// member as detail::readReplyDirect reads it, so that a plain result found
// here is one the decoding would find good.
std::optional<Replied> replyDirect(std::string_view bytes) {
  static constexpr std::string_view keys[] = {"type", "id", "ok", "error"};
  static constexpr std::string_view resultKeys[] = {"data"};
  try {
    wire::Reader r(bytes);
    std::uint64_t seen[1] = {0};
    bool isReply = false, okObject = false, hasError = false;
    Replied replied;
    if (!r.enterObject()) return std::nullopt;
    std::size_t cursor = 0;
    do {
      switch (r.member(keys, 4, cursor)) {
        case 0:
          wire::markSeen(seen, 0);
          if (r.peek() != '"') wire::bail();
          isReply = r.string() == "reply";
          break;
        case 1:
          wire::markSeen(seen, 1);
          if (r.null())
            replied.id.reset();
          else
            replied.id = r.integer();
          break;
        case 2:
          wire::markSeen(seen, 2);
          if (r.peek() != '{') {
            r.skipValue();
            break;
          }
          okObject = true;
          if (r.enterObject()) {
            std::uint64_t seenData[1] = {0};
            std::size_t at = 0;
            do {
              if (r.member(resultKeys, 1, at) == 0) wire::markSeen(seenData, 0);
              r.skipValue();
            } while (r.nextMember());
          }
          break;
        case 3:
          hasError = true;
          r.skipValue();
          break;
        default: r.skipValue();
      }
    } while (r.nextMember());
    r.finish();
    if (!isReply) return std::nullopt;
    replied.plainResult = okObject && !hasError;
    return replied;
  } catch (const wire::Bail&) {
    return std::nullopt;
  }
}

}  // namespace

std::string readKind(std::string_view bytes) {
  Parsed p(bytes);
  if (!p.ok) std::rethrow_exception(p.error);
  std::string type;
  wire::In in{&p.value, nullptr};
  const json::object& o = wire::expectObject(in);
  qstring t;
  wire::required(in, wire::member(o, "type"), "type", t);
  return std::move(t).str();
}

std::optional<ServerFrame> readFrame(std::string_view bytes) {
  // Replies, the most frequent frames, are read without a tree: the request
  // that waits for one reads it once more, directly as well.
  if (auto replied = replyDirect(bytes)) return ServerFrame(*replied);
  Parsed p(bytes);
  std::string type;
  const json::object* o = kindOf(p, type);
  if (!o) return std::nullopt;
  wire::In in{&p.value, nullptr};
  if (type == "reply") {
    Replied r;
    if (const json::value* id = wire::member(*o, "id"); id && !id->is_null()) {
      std::int64_t n = 0;
      if (!readRequired(in, *o, "id", n)) return std::nullopt;
      r.id = n;
    }
    return ServerFrame(r);
  }
  if (type == "invalidate") {
    Invalidate i;
    if (!readRequired(in, *o, "keys", i.keys)) return std::nullopt;
    return ServerFrame(std::move(i));
  }
  if (type == "reset") return ServerFrame(Reset{});
  if (type == "call") return readCall(in, *o);
  if (type == "clientServiceCall") return readServiceCall(in, *o);
  if (type == "evicted") {
    Eviction e;
    if (!readRequired(in, *o, "reason", e.reason)) e.reason = EvictionReason::init("");
    return ServerFrame(std::move(e));
  }
  return std::nullopt;
}

std::string writeOutgoing(std::string_view type, std::int64_t id) {
  std::string out;
  out.reserve(type.size() + 32);
  // A type of letters only (every one the client sends) needs no escaping:
  // the frame is put together at once, as the writer below would write it.
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!type.empty() && std::all_of(type.begin(), type.end(), letter)) {
    static constexpr std::string_view head = "{\"type\":\"", middle = "\",\"id\":";
    char digits[24];
    const auto n = static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, id).ptr - digits);
    out.resize(head.size() + type.size() + middle.size() + n + 1);
    char* p = std::copy(head.begin(), head.end(), out.data());
    p = std::copy(type.begin(), type.end(), p);
    p = std::copy(middle.begin(), middle.end(), p);
    p = std::copy(digits, digits + n, p);
    *p = '}';
    return out;
  }
  wire::Writer w(out);
  // The keys are constants, written with their separators at once.
  std::size_t level = w.beginObject();
  w.literalKey(",\"type\":");
  w.string(type);
  w.literalKey(",\"id\":");
  w.integer(id);
  w.endObject(level);
  return out;
}

std::string writeOutgoing(std::string_view type, std::int64_t id, const Serving& body) {
  std::string text;
  wire::Writer w(text);
  std::size_t level = w.beginObject();
  // "services" is always written here, even when there are none.
  w.key("services");
  encode(w, body.capabilities.services.value_or(std::vector<ClientServiceManifest>{}));
  w.key("instance");
  w.string(body.instance);
  w.endObject(level);
  return mergeOutgoing(text, type, id);
}

std::string writeOutgoing(std::string_view type, std::int64_t id, const ServiceUsageUpdate& body) {
  return mergeOutgoing(bodyText(body), type, id);
}

std::string writeOutgoing(std::string_view type, std::int64_t id, const SessionUpdate& body) {
  return mergeOutgoing(bodyText(body), type, id);
}

std::string writeFrame(const CallResult& result) {
  std::string out;
  wire::Writer w(out);
  std::size_t level = w.beginObject();
  w.key("type");
  w.string("callResult");
  w.key("call_id");
  w.integer(result.callID);
  if (result.ok) {
    w.key("ok");
    std::size_t inner = w.beginObject();
    for (const auto& [k, v] : *result.ok) {
      w.key(k);
      w.string(v);
    }
    w.endObject(inner);
  }
  if (result.error) {
    w.key("error");
    w.string(*result.error);
  }
  w.endObject(level);
  return out;
}

std::string writeFrame(const ServiceResult& result) {
  std::string out;
  wire::Writer w(out);
  std::size_t level = w.beginObject();
  w.key("type");
  w.string("clientServiceResult");
  w.key("call_id");
  w.integer(result.callID);
  if (result.error) {
    w.key("error");
    w.string(*result.error);
  } else {
    w.key("ok");
    if (result.ok)
      encode(w, *result.ok);
    else
      w.null();
  }
  w.endObject(level);
  return out;
}

const std::string& processInstance() {
  static const std::string instance = [] {
    boost::uuids::random_generator generate;
    return boost::uuids::to_string(generate());
  }();
  return instance;
}

}  // namespace quorvane::live
