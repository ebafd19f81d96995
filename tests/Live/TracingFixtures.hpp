#pragma once

// Hand-written types for the tracing tests: one whose reader checks more
// than its shape says, one whose trace routine reaches into a nested object.

#include "QuorvaneKit/Wire/Model.hpp"

namespace quorvane::tracing {
class Decoder;
}

namespace quorvane {

// Text that must not be empty.
struct Picky {
  qstring text;
  bool operator==(const Picky&) const = default;
};
void encode(wire::Writer&, const Picky&);
void decode(wire::In, Picky&);
void hashInto(wire::Hasher&, const Picky&);
std::ostream& operator<<(std::ostream&, const Picky&);
void traceShape(tracing::Decoder&, const Picky*);

// Reads "outer.inner" directly.
struct Nesting {
  std::int64_t inner{};
  bool operator==(const Nesting&) const = default;
};
void encode(wire::Writer&, const Nesting&);
void decode(wire::In, Nesting&);
void hashInto(wire::Hasher&, const Nesting&);
std::ostream& operator<<(std::ostream&, const Nesting&);
void traceShape(tracing::Decoder&, const Nesting*);

}  // namespace quorvane

template <>
struct std::hash<quorvane::Picky> {
  std::size_t operator()(const quorvane::Picky&) const noexcept { return 0; }
};
template <>
struct std::hash<quorvane::Nesting> {
  std::size_t operator()(const quorvane::Nesting&) const noexcept { return 0; }
};
