#include "QuorvaneKit/Intelligence/EndpointPreset.hpp"

#include "QuorvaneKit/Wire/Coding.hpp"

namespace quorvane {

// A kept preset holds the whole request it came in, its key among them.
static JSONValue withoutKey(const JSONValue& v) {
  const JSONValue::Object* o = v.ifObject();
  if (!o || !o->count(qstring("api_key"))) return v;
  JSONValue::Object copy = *o;
  copy[qstring("api_key")] = JSONValue("<redacted>");
  return JSONValue(std::move(copy));
}

void encodeMembers(wire::Writer& w, const IntelligenceEndpointPreset& x) {
  switch (x.value.index()) {
    case 0:
      w.key("preset");
      w.string("custom");
      encodeMembers(w, std::get<0>(x.value));
      break;
    case 1:
      w.key("preset");
      encode(w, std::get<1>(x.value).preset);
      break;
    default:
      w.unrecognizedMembers(w.describing() ? withoutKey(std::get<2>(x.value).value) : std::get<2>(x.value).value);
      break;
  }
}

void encode(wire::Writer& w, const IntelligenceEndpointPreset& x) {
  if (const auto* u = std::get_if<2>(&x.value)) {
    encode(w, w.describing() ? withoutKey(u->value) : u->value);
    return;
  }
  std::size_t level = w.beginObject();
  encodeMembers(w, x);
  w.endObject(level);
}

void decode(wire::In in, IntelligenceEndpointPreset& x) {
  const auto& o = wire::expectObject(in);
  const boost::json::value* preset = wire::member(o, "preset");
  if (preset && !preset->is_null() && !preset->is_string()) {
    wire::Path p{in.path, "preset"};
    wire::mismatch(wire::In{preset, &p}, "text");
  }
  if (!preset || preset->is_null()) {
    x.value = Unrecognized{wire::toJSONValue(in)};
    return;
  }
  const auto& word = preset->get_string();
  if (word == "custom") {
    IntelligenceEndpointPreset::Custom c;
    decode(in, c);
    x.value = std::move(c);
    return;
  }
  x.value = IntelligenceEndpointPreset::Provider{IntelligenceProvider::init(std::string_view(word.data(), word.size()))};
}

// Written by tools/wiregen from QuorvaneKit/Wire/Handwritten.schema to the end of the file. Do not edit.
void hashInto(wire::Hasher& h, const ::quorvane::IntelligenceEndpointPreset& x) {
  const auto& v = x.get();
  h.combine(v.index());
  switch (v.index()) {
    case 0: hashInto(h, std::get<0>(v)); break;
    case 1: hashInto(h, std::get<1>(v).preset); break;
    case 2: hashInto(h, std::get<2>(v).value); break;
    default: break;
  }
}

std::ostream& operator<<(std::ostream& os, const ::quorvane::IntelligenceEndpointPreset& x) { return wire::print(os, x); }

}  // namespace quorvane

std::size_t std::hash<::quorvane::IntelligenceEndpointPreset>::operator()(const ::quorvane::IntelligenceEndpointPreset& x) const noexcept {
  return ::quorvane::wire::hashOf(x);
}
