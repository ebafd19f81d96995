/*
 * Holds a workflow block behind a shared pointer to const, so copying a box copies only the
 * pointer, while equality, hashing and encoding work on the block inside. These functions need the
 * complete block type, which the box's header only declares.
 */
#include "QuorvaneKit/Automations/WorkflowBlockBox.hpp"

#include "QuorvaneKit/Automations/WorkflowBlocks.hpp"
#include "QuorvaneKit/Wire/Coding.hpp"

namespace quorvane {

// A default box holds a default block, not null, because get() dereferences without a check.
WorkflowBlockBox::WorkflowBlockBox() : p_(std::make_shared<const WorkflowBlock>()) {}

std::shared_ptr<const WorkflowBlock> WorkflowBlockBox::make(const WorkflowBlock& b) {
  return std::make_shared<const WorkflowBlock>(b);
}
std::shared_ptr<const WorkflowBlock> WorkflowBlockBox::make(WorkflowBlock&& b) {
  return std::make_shared<const WorkflowBlock>(std::move(b));
}

// Copies share one pointer, so the identity test spares them the deep comparison.
bool WorkflowBlockBox::operator==(const WorkflowBlockBox& o) const { return p_ == o.p_ || *p_ == *o.p_; }

void encode(wire::Writer& w, const WorkflowBlockBox& x) { encode(w, x.get()); }

void decode(wire::In in, WorkflowBlockBox& x) {
  // Decoding into a local leaves x unchanged if it throws; other boxes sharing x's old block keep
  // it either way.
  WorkflowBlock b;
  decode(in, b);
  x = WorkflowBlockBox(std::move(b));
}

void hashInto(wire::Hasher& h, const WorkflowBlockBox& x) { hashInto(h, x.get()); }

std::ostream& operator<<(std::ostream& os, const WorkflowBlockBox& x) { return wire::print(os, x); }

}  // namespace quorvane

std::size_t std::hash<quorvane::WorkflowBlockBox>::operator()(const quorvane::WorkflowBlockBox& x) const noexcept {
  return quorvane::wire::hashOf(x);
}
