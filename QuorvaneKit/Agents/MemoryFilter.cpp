#include "QuorvaneKit/Agents/MemoryFilter.hpp"

#include "QuorvaneKit/Wire/Coding.hpp"

namespace quorvane {

void encode(wire::Writer& w, const MemoryFilter& x) {
  switch (x.value.index()) {
    case 0: {
      std::size_t level = w.beginObject();
      w.key("seenBy");
      w.integer(std::get<0>(x.value).value);
      w.endObject(level);
      break;
    }
    case 1: w.string("every"); break;
    default: encode(w, std::get<2>(x.value)); break;
  }
}

void decode(wire::In in, MemoryFilter& x) {
  const auto& v = *in.v;
  if (v.is_string()) {
    if (v.get_string() == "every")
      x.value = MemoryFilter::Every{};
    else
      x.value = Unrecognized{wire::toJSONValue(in)};
    return;
  }
  if (v.is_object()) {
    static constexpr std::string_view keys[] = {"seenBy"};
    const boost::json::value* m[1];
    wire::collect(in, keys, m);
    std::optional<std::int64_t> seenBy;
    wire::optional(in, m[0], keys[0], seenBy);
    if (seenBy) {
      x.value = MemoryFilter::SeenBy{*seenBy};
      return;
    }
  }
  x.value = Unrecognized{wire::toJSONValue(in)};
}

// Written by tools/wiregen from QuorvaneKit/Wire/Handwritten.schema to the end of the file. Do not edit.
void hashInto(wire::Hasher& h, const ::quorvane::MemoryFilter& x) {
  const auto& v = x.get();
  h.combine(v.index());
  switch (v.index()) {
    case 0: hashInto(h, std::get<0>(v).value); break;
    case 2: hashInto(h, std::get<2>(v).value); break;
    default: break;
  }
}

std::ostream& operator<<(std::ostream& os, const ::quorvane::MemoryFilter& x) { return wire::print(os, x); }

}  // namespace quorvane

std::size_t std::hash<::quorvane::MemoryFilter>::operator()(const ::quorvane::MemoryFilter& x) const noexcept {
  return ::quorvane::wire::hashOf(x);
}
