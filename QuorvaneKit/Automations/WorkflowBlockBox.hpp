#pragma once

#include <memory>

#include "QuorvaneKit/Wire/Model.hpp"

namespace quorvane {

struct WorkflowBlock;

// A block held by one member of another block (a setting's control): an
// immutable box shared by every copy, compared by the block it holds. It is
// written by hand because the block union must be able to hold it before the
// block type is complete; its constructor only takes a block, so checking
// whether a payload can be moved never asks about the union itself.
class WorkflowBlockBox {
 public:
  WorkflowBlockBox();
  template <class B, std::enable_if_t<std::is_same_v<std::remove_cvref_t<B>, WorkflowBlock>, int> = 0>
  WorkflowBlockBox(B&& block) : p_(make(std::forward<B>(block))) {}

  const WorkflowBlock& get() const { return *p_; }
  const WorkflowBlock& operator*() const { return *p_; }
  const WorkflowBlock* operator->() const { return p_.get(); }

  bool operator==(const WorkflowBlockBox& o) const;

 private:
  static std::shared_ptr<const WorkflowBlock> make(const WorkflowBlock& b);
  static std::shared_ptr<const WorkflowBlock> make(WorkflowBlock&& b);

  std::shared_ptr<const WorkflowBlock> p_;
};

void encode(wire::Writer&, const WorkflowBlockBox&);
void decode(wire::In, WorkflowBlockBox&);
void hashInto(wire::Hasher&, const WorkflowBlockBox&);
std::ostream& operator<<(std::ostream&, const WorkflowBlockBox&);

}  // namespace quorvane

template <>
struct std::hash<quorvane::WorkflowBlockBox> {
  std::size_t operator()(const quorvane::WorkflowBlockBox& x) const noexcept;
};
