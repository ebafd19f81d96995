#include "QuorvaneKit/Tasks/DayFilter.hpp"

#include "QuorvaneKit/Wire/Coding.hpp"

namespace quorvane {

void encode(wire::Writer& w, const DayFilter& x) {
  switch (x.value.index()) {
    case 0: encode(w, std::get<0>(x.value).value); break;
    case 1: encode(w, std::get<1>(x.value).value); break;
    case 2: encode(w, std::get<2>(x.value)); break;
    default: encode(w, std::get<3>(x.value)); break;
  }
}

void decode(wire::In in, DayFilter& x) {
  const auto& v = *in.v;
  if (v.is_string()) {
    DayFilter::Day d;
    decode(in, d.value);
    x.value = std::move(d);
    return;
  }
  if (v.is_array()) {
    const auto& a = v.get_array();
    bool allText = true;
    for (const auto& e : a) allText = allText && e.is_string();
    if (allText) {
      DayFilter::Days d;
      decode(in, d.value);
      x.value = std::move(d);
      return;
    }
  } else if (v.is_object()) {
    // An object whose bounds are not text does not fit the range shape and is kept whole.
    const auto& o = v.get_object();
    const boost::json::value* before = wire::member(o, "before");
    const boost::json::value* after = wire::member(o, "after");
    auto fits = [](const boost::json::value* b) { return !b || b->is_null() || b->is_string(); };
    if (fits(before) && fits(after)) {
      DayRange r;
      decode(in, r);
      x.value = std::move(r);
      return;
    }
  }
  x.value = Unrecognized{wire::toJSONValue(in)};
}

// Written by tools/wiregen from QuorvaneKit/Wire/Handwritten.schema to the end of the file. Do not edit.
void hashInto(wire::Hasher& h, const ::quorvane::DayFilter& x) {
  const auto& v = x.get();
  h.combine(v.index());
  switch (v.index()) {
    case 0: hashInto(h, std::get<0>(v).value); break;
    case 1: hashInto(h, std::get<1>(v).value); break;
    case 2: hashInto(h, std::get<2>(v)); break;
    case 3: hashInto(h, std::get<3>(v).value); break;
    default: break;
  }
}

std::ostream& operator<<(std::ostream& os, const ::quorvane::DayFilter& x) { return wire::print(os, x); }

}  // namespace quorvane

std::size_t std::hash<::quorvane::DayFilter>::operator()(const ::quorvane::DayFilter& x) const noexcept {
  return ::quorvane::wire::hashOf(x);
}
