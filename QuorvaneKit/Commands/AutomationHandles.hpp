// Written by tools/catalogue from handles.table. Do not edit.
#pragma once

// Handles of an automation and a workflow of a workspace. A handle is an immutable value that keeps
// the sender (or the handle that made it) and an id; each method makes one typed call with the
// identifiers it holds and returns that call's result, checking nothing and passing every failure
// on unchanged. A method's operation keeps the sender alive, so it may outlive the handle.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "QuorvaneKit/Async/Async.hpp"
#include "QuorvaneKit/Automations/AutomationRuns.hpp"
#include "QuorvaneKit/Automations/AutomationTrigger.hpp"
#include "QuorvaneKit/Automations/Automations.hpp"
#include "QuorvaneKit/Automations/WorkflowBlocks.hpp"
#include "QuorvaneKit/Automations/Workflows.hpp"
#include "QuorvaneKit/Commands/WorkspaceHandle.hpp"
#include "QuorvaneKit/Core/Palette.hpp"
#include "QuorvaneKit/Wire/Text.hpp"

namespace quorvane {

class CommandSender;
class AutomationHandle;
class WorkflowHandle;

// An automation of a workspace. Made by WorkspaceHandle::automation(id); holds `workspace.id`,
// `id`.
class AutomationHandle {
 public:
  std::shared_ptr<CommandSender> client() const { return workspace_.client(); }
  WorkspaceHandle workspace() const { return workspace_; }
  std::int64_t id() const { return id_; }

  awaitable<Automation> update(qstring name, qstring description, std::vector<AutomationTrigger> triggers,
                               qstring script, bool readOnly, bool acceptsArguments, bool enabled,
                               std::optional<PaletteColor> color, std::optional<ListSymbol> symbol) const;
  awaitable<Automation> move(std::int64_t toWorkspaceID) const;
  awaitable<Automation> delete_() const;
  awaitable<std::vector<AutomationRun>> listRuns(std::optional<std::int64_t> limit,
                                                 std::optional<bool> failedOnly) const;

 private:
  friend class WorkspaceHandle;
  AutomationHandle(WorkspaceHandle workspace, std::int64_t id) : workspace_(std::move(workspace)), id_(id) {}

  WorkspaceHandle workspace_;
  std::int64_t id_;
};

// A workflow of a workspace. Made by WorkspaceHandle::workflow(id); holds `workspace.id`, `id`.
class WorkflowHandle {
 public:
  std::shared_ptr<CommandSender> client() const { return workspace_.client(); }
  WorkspaceHandle workspace() const { return workspace_; }
  std::int64_t id() const { return id_; }

  awaitable<Workflow> update(qstring name, qstring description, qstring script, std::optional<WorkflowItemInput> input,
                             std::optional<PaletteColor> color, std::optional<ListSymbol> symbol) const;
  awaitable<Workflow> setPinned(bool pinned) const;
  awaitable<Workflow> delete_() const;
  awaitable<WorkflowStep> run(qstring handler, std::optional<WorkflowInput> input, std::optional<qstring> item) const;

 private:
  friend class WorkspaceHandle;
  WorkflowHandle(WorkspaceHandle workspace, std::int64_t id) : workspace_(std::move(workspace)), id_(id) {}

  WorkspaceHandle workspace_;
  std::int64_t id_;
};

}  // namespace quorvane
