#include "QuorvaneKit/Automations/AutomationTrigger.hpp"

#include "QuorvaneKit/Wire/Coding.hpp"

namespace quorvane {

void encode(wire::Writer& w, const AutomationTrigger& x) {
  switch (x.value.index()) {
    case 0: w.string("manual"); break;
    case 1: encode(w, std::get<1>(x.value)); break;
    default: encode(w, std::get<2>(x.value)); break;
  }
}

void decode(wire::In in, AutomationTrigger& x) {
  const auto& v = *in.v;
  if (v.is_string()) {
    const auto& s = v.get_string();
    if (s == "manual") {
      x.value = AutomationTrigger::Manual{};
      return;
    }
    x.value = HookKind::init(std::string_view(s.data(), s.size()));
    return;
  }
  x.value = Unrecognized{wire::toJSONValue(in)};
}

// Written by tools/wiregen from QuorvaneKit/Wire/Handwritten.schema to the end of the file. Do not edit.
void hashInto(wire::Hasher& h, const ::quorvane::AutomationTrigger& x) {
  const auto& v = x.get();
  h.combine(v.index());
  switch (v.index()) {
    case 1: hashInto(h, std::get<1>(v)); break;
    case 2: hashInto(h, std::get<2>(v).value); break;
    default: break;
  }
}

std::ostream& operator<<(std::ostream& os, const ::quorvane::AutomationTrigger& x) { return wire::print(os, x); }

}  // namespace quorvane

std::size_t std::hash<::quorvane::AutomationTrigger>::operator()(const ::quorvane::AutomationTrigger& x) const noexcept {
  return ::quorvane::wire::hashOf(x);
}
