// Written by tools/catalogue from handles.table. Do not edit.

#include "QuorvaneKit/Commands/AutomationHandles.hpp"

#include "QuorvaneKit/Commands/AutomationCalls.hpp"
#include "QuorvaneKit/Commands/HandleSupport.hpp"

namespace quorvane {

awaitable<Automation> AutomationHandle::update(qstring name, qstring description,
                                               std::vector<AutomationTrigger> triggers, qstring script, bool readOnly,
                                               bool acceptsArguments, bool enabled, std::optional<PaletteColor> color,
                                               std::optional<ListSymbol> symbol) const {
  auto sender = client();
  auto call = quorvane::updateAutomation(*sender, workspace_.id(), id_, std::move(name), std::move(description),
                                         std::move(triggers), std::move(script), readOnly, acceptsArguments, enabled,
                                         std::move(color), std::move(symbol));
  return holding(std::move(sender), std::move(call));
}

awaitable<Automation> AutomationHandle::move(std::int64_t toWorkspaceID) const {
  auto sender = client();
  auto call = quorvane::moveAutomation(*sender, workspace_.id(), id_, toWorkspaceID);
  return holding(std::move(sender), std::move(call));
}

awaitable<Automation> AutomationHandle::delete_() const {
  auto sender = client();
  auto call = quorvane::deleteAutomation(*sender, workspace_.id(), id_);
  return holding(std::move(sender), std::move(call));
}

awaitable<std::vector<AutomationRun>> AutomationHandle::listRuns(std::optional<std::int64_t> limit,
                                                                 std::optional<bool> failedOnly) const {
  auto sender = client();
  auto call = quorvane::listAutomationRuns(*sender, workspace_.id(), id_, limit, failedOnly);
  return holding(std::move(sender), std::move(call));
}

awaitable<Workflow> WorkflowHandle::update(qstring name, qstring description, qstring script,
                                           std::optional<WorkflowItemInput> input, std::optional<PaletteColor> color,
                                           std::optional<ListSymbol> symbol) const {
  auto sender = client();
  auto call = quorvane::updateWorkflow(*sender, workspace_.id(), id_, std::move(name), std::move(description),
                                       std::move(script), std::move(input), std::move(color), std::move(symbol));
  return holding(std::move(sender), std::move(call));
}

awaitable<Workflow> WorkflowHandle::setPinned(bool pinned) const {
  auto sender = client();
  auto call = quorvane::setWorkflowPinned(*sender, workspace_.id(), id_, pinned);
  return holding(std::move(sender), std::move(call));
}

awaitable<Workflow> WorkflowHandle::delete_() const {
  auto sender = client();
  auto call = quorvane::deleteWorkflow(*sender, workspace_.id(), id_);
  return holding(std::move(sender), std::move(call));
}

awaitable<WorkflowStep> WorkflowHandle::run(qstring handler, std::optional<WorkflowInput> input,
                                            std::optional<qstring> item) const {
  auto sender = client();
  auto call = quorvane::runWorkflow(*sender, workspace_.id(), id_, std::move(handler), std::move(input),
                                    std::move(item));
  return holding(std::move(sender), std::move(call));
}

}  // namespace quorvane
