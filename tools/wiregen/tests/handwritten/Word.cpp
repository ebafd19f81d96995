#include "handwritten/Word.hpp"

#include "QuorvaneKit/Wire/Coding.hpp"

namespace quorvane {

void encodeMembers(wire::Writer& w, const Word& x) {
  w.key("word");
  switch (x.get().index()) {
    case 0: w.string("plain"); break;
    case 1: w.boolean(std::get<1>(x.get()).value); break;
    default: encode(w, std::get<2>(x.get()).value); break;
  }
}

void encode(wire::Writer& w, const Word& x) {
  std::size_t level = w.beginObject();
  encodeMembers(w, x);
  w.endObject(level);
}

void decode(wire::In in, Word& x) {
  const auto& o = wire::expectObject(in);
  qstring word;
  wire::required(in, wire::member(o, "word"), "word", word);
  if (word.view() == "plain")
    x.value = Word::Plain{};
  else
    x.value = Word::Unrecognized{std::move(word)};
}

// Written by tools/wiregen from EveryConstruct.schema to the end of the file. Do not edit.
void hashInto(wire::Hasher& h, const ::quorvane::Word& x) {
  const auto& v = x.get();
  h.combine(v.index());
  switch (v.index()) {
    case 1: hashInto(h, std::get<1>(v).value); break;
    case 2: hashInto(h, std::get<2>(v).value); break;
    default: break;
  }
}

std::ostream& operator<<(std::ostream& os, const ::quorvane::Word& x) { return wire::print(os, x); }

}  // namespace quorvane

std::size_t std::hash<::quorvane::Word>::operator()(const ::quorvane::Word& x) const noexcept {
  return ::quorvane::wire::hashOf(x);
}
