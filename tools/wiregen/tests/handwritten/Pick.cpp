#include "handwritten/Pick.hpp"

#include "QuorvaneKit/Wire/Coding.hpp"

namespace quorvane {

void encode(wire::Writer& w, const Pick& x) {
  const auto& v = x.get();
  switch (v.index()) {
    case 0: w.string("none"); break;
    case 1: encode(w, std::get<1>(v).value); break;
    case 2: encode(w, std::get<2>(v).value); break;
    case 3: encode(w, std::get<3>(v)); break;
    case 4: encode(w, std::get<4>(v)); break;
    case 5: encode(w, std::get<5>(v).dot); break;
    default: encode(w, std::get<6>(v)); break;
  }
}

// Only the word "none" is read; any other value is kept.
void decode(wire::In in, Pick& x) {
  if (in.v->is_string() && in.v->get_string() == "none") {
    x.value = Pick::None{};
    return;
  }
  x.value = Unrecognized{wire::toJSONValue(in)};
}

// Written by tools/wiregen from EveryConstruct.schema to the end of the file. Do not edit.
void hashInto(wire::Hasher& h, const ::quorvane::Pick& x) {
  const auto& v = x.get();
  h.combine(v.index());
  switch (v.index()) {
    case 1: hashInto(h, std::get<1>(v).value); break;
    case 2: hashInto(h, std::get<2>(v).value); break;
    case 3: hashInto(h, std::get<3>(v)); break;
    case 4: hashInto(h, std::get<4>(v)); break;
    case 5: hashInto(h, std::get<5>(v).dot); break;
    case 6: hashInto(h, std::get<6>(v).value); break;
    default: break;
  }
}

std::ostream& operator<<(std::ostream& os, const ::quorvane::Pick& x) { return wire::print(os, x); }

}  // namespace quorvane

std::size_t std::hash<::quorvane::Pick>::operator()(const ::quorvane::Pick& x) const noexcept {
  return ::quorvane::wire::hashOf(x);
}
