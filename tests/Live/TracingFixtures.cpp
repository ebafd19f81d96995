/*
 * Gives two small types the functions that write, read, hash, print and trace them. In both,
 * decode throws DecodingError for input it does not take, while traceShape tells a tracing decoder
 * which reads to expect and traceSchema passes the type on to traceThroughShape. The tracing tests
 * expect both types to be refused, Picky by its name and Nesting with the message about nested
 * containers.
 */
#include "Live/TracingFixtures.hpp"

#include "QuorvaneKit/Live/Tracing.hpp"

namespace quorvane {

void encode(wire::Writer& w, const Picky& x) { w.string(x.text.view()); }
void decode(wire::In in, Picky& x) {
  decode(in, x.text);
  // An empty string fits the shape given by traceShape, a single string, and still fails here.
  if (x.text.empty()) throw DecodingError(DecodingError::Kind::dataCorrupted, "", "empty text");
}
void hashInto(wire::Hasher& h, const Picky& x) { hashInto(h, x.text); }
std::ostream& operator<<(std::ostream& os, const Picky& x) { return os << x.text.view(); }
void traceShape(tracing::Decoder& d, const Picky*) { d.single().read<qstring>(); }
ServiceType traceSchema(tracing::Tracer& t, const Picky*) { return tracing::traceThroughShape<Picky>(t); }

void encode(wire::Writer& w, const Nesting& x) {
  std::size_t level = w.beginObject();
  w.key("outer");
  std::size_t inner = w.beginObject();
  w.key("inner");
  w.integer(x.inner);
  w.endObject(inner);
  w.endObject(level);
}
void decode(wire::In in, Nesting& x) {
  const auto& o = wire::expectObject(in);
  const auto* outer = wire::member(o, "outer");
  if (!outer || !outer->is_object()) throw DecodingError(DecodingError::Kind::keyNotFound, "outer", "missing");
  const auto* inner = wire::member(outer->get_object(), "inner");
  // A value of the wrong type is reported as keyNotFound too: {"outer":{"inner":1.5}} ends here,
  // because is_int64 takes no double.
  if (!inner || !inner->is_int64()) throw DecodingError(DecodingError::Kind::keyNotFound, "outer.inner", "missing");
  x.inner = inner->get_int64();
}
void hashInto(wire::Hasher& h, const Nesting& x) { hashInto(h, x.inner); }
std::ostream& operator<<(std::ostream& os, const Nesting& x) { return os << x.inner; }
void traceShape(tracing::Decoder& d, const Nesting*) {
  auto k = d.keyed();
  // The request for a nested container is what the test expects tracing to refuse, so no read of
  // "inner" follows.
  k.nestedKeyed("outer");
}
ServiceType traceSchema(tracing::Tracer& t, const Nesting*) { return tracing::traceThroughShape<Nesting>(t); }

}  // namespace quorvane
