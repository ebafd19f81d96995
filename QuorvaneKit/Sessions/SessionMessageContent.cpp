#include "QuorvaneKit/Sessions/SessionMessageContent.hpp"

#include "QuorvaneKit/Wire/Coding.hpp"

namespace quorvane {

namespace {

constexpr std::string_view senderKey = "sender";
constexpr std::string_view senderWords[] = {"service", "user"};

// A kept value that is not an object has no members to write; printing shows
// it under a marker instead of failing.
void keptNonObject(wire::Writer& w, const JSONValue& kept, const char* failure) {
  if (!w.describing()) throw EncodingError(failure);
  w.key("<unrecognized>");
  encode(w, kept);
}

// The members of an inner content written into the message's object, after
// "sender", which the kept members of an unknown inner content cannot repeat.
template <class Inner>
void innerMembers(wire::Writer& w, const Inner& inner) {
  if (const auto* kept = inner.template as<Unrecognized>(); kept && !kept->value.ifObject()) {
    keptNonObject(w, kept->value, "A session message’s content that isn’t an object can’t be written beside its sender.");
    return;
  }
  static constexpr std::string_view outer[] = {senderKey};
  wire::SkipKeys skip(w, outer);
  encodeMembers(w, inner);
}

}  // namespace

void encodeMembers(wire::Writer& w, const SessionMessageContent& x) {
  switch (x.value.index()) {
    case 0:
      w.key(senderKey);
      w.string(senderWords[0]);
      innerMembers(w, std::get<0>(x.value));
      break;
    case 1:
      w.key(senderKey);
      w.string(senderWords[1]);
      innerMembers(w, std::get<1>(x.value));
      break;
    default: {
      const auto& kept = std::get<2>(x.value).value;
      if (!kept.ifObject())
        keptNonObject(w, kept, "A session message’s content that isn’t an object can’t be written as members.");
      else
        w.unrecognizedMembers(kept);
    }
  }
}

void encode(wire::Writer& w, const SessionMessageContent& x) {
  if (const auto* u = std::get_if<2>(&x.value)) {
    encode(w, *u);
    return;
  }
  std::size_t level = w.beginObject();
  encodeMembers(w, x);
  w.endObject(level);
}

void decode(wire::In in, SessionMessageContent& x) {
  const auto& object = wire::expectObject(in);
  switch (wire::tagIndex(in, object, senderKey, senderWords)) {
    case 0: {
      SessionAgentContent p;
      decode(in, p);
      x.value.emplace<0>(std::move(p));
      return;
    }
    case 1: {
      SessionUserContent p;
      decode(in, p);
      x.value.emplace<1>(std::move(p));
      return;
    }
    default: x.value.emplace<2>(Unrecognized{wire::toJSONValue(in)});
  }
}

// Written by tools/wiregen from QuorvaneKit/Sessions/SessionMessages.schema to the end of the file. Do not edit.
void hashInto(wire::Hasher& h, const ::quorvane::SessionMessageContent& x) {
  const auto& v = x.get();
  h.combine(v.index());
  switch (v.index()) {
    case 0: hashInto(h, std::get<0>(v)); break;
    case 1: hashInto(h, std::get<1>(v)); break;
    case 2: hashInto(h, std::get<2>(v).value); break;
    default: break;
  }
}

std::ostream& operator<<(std::ostream& os, const ::quorvane::SessionMessageContent& x) { return wire::print(os, x); }

}  // namespace quorvane

std::size_t std::hash<::quorvane::SessionMessageContent>::operator()(const ::quorvane::SessionMessageContent& x) const noexcept {
  return ::quorvane::wire::hashOf(x);
}
