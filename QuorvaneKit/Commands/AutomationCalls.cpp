// Written by tools/catalogue from calls.table. Do not edit.

#include "QuorvaneKit/Commands/AutomationCalls.hpp"

#include "QuorvaneKit/Automations/AutomationRuns.hpp"
#include "QuorvaneKit/Automations/Automations.hpp"
#include "QuorvaneKit/Automations/Workflows.hpp"
#include "QuorvaneKit/Commands/detail/CallSupport.hpp"

namespace quorvane {

awaitable<std::vector<Automation>> listAutomations(SenderRef sender, std::int64_t workspaceID) {
  return sender->call<std::vector<Automation>>("listAutomations", ListAutomationsRequest{.workspaceID = workspaceID});
}

awaitable<Automation> createAutomation(SenderRef sender, std::int64_t workspaceID, qstring name, qstring description,
                                       std::vector<AutomationTrigger> triggers, qstring script, bool readOnly,
                                       bool acceptsArguments, std::optional<PaletteColor> color,
                                       std::optional<ListSymbol> symbol) {
  CreateAutomationRequest request{.workspaceID = workspaceID, .name = std::move(name),
                                  .description = std::move(description), .triggers = std::move(triggers),
                                  .script = std::move(script), .readOnly = readOnly,
                                  .acceptsArguments = acceptsArguments, .color = std::move(color),
                                  .symbol = std::move(symbol)};
  return sender->call<Automation>("createAutomation", request);
}

awaitable<Automation> updateAutomation(SenderRef sender, std::int64_t workspaceID, std::int64_t automationID,
                                       qstring name, qstring description, std::vector<AutomationTrigger> triggers,
                                       qstring script, bool readOnly, bool acceptsArguments, bool enabled,
                                       std::optional<PaletteColor> color, std::optional<ListSymbol> symbol) {
  UpdateAutomationRequest request{.workspaceID = workspaceID, .automationID = automationID, .name = std::move(name),
                                  .description = std::move(description), .triggers = std::move(triggers),
                                  .script = std::move(script), .readOnly = readOnly,
                                  .acceptsArguments = acceptsArguments, .enabled = enabled, .color = std::move(color),
                                  .symbol = std::move(symbol)};
  return sender->call<Automation>("updateAutomation", request);
}

awaitable<Automation> moveAutomation(SenderRef sender, std::int64_t workspaceID, std::int64_t automationID,
                                     std::int64_t toWorkspaceID) {
  MoveAutomationRequest request{.workspaceID = workspaceID, .automationID = automationID,
                                .toWorkspaceID = toWorkspaceID};
  return sender->call<Automation>("moveAutomation", request);
}

awaitable<Automation> deleteAutomation(SenderRef sender, std::int64_t workspaceID, std::int64_t automationID) {
  DeleteAutomationRequest request{.workspaceID = workspaceID, .automationID = automationID};
  return sender->call<Automation>("deleteAutomation", request);
}

awaitable<std::vector<AutomationRun>> listAutomationRuns(SenderRef sender, std::int64_t workspaceID,
                                                         std::int64_t automationID, std::optional<std::int64_t> limit,
                                                         std::optional<bool> failedOnly) {
  ListAutomationRunsRequest request{.workspaceID = workspaceID, .automationID = automationID, .limit = limit,
                                    .failedOnly = failedOnly};
  return sender->call<std::vector<AutomationRun>>("listAutomationRuns", request);
}

awaitable<std::vector<AutomationRunSummary>> listAutomationRunSummaries(SenderRef sender, std::int64_t since) {
  ListAutomationRunSummariesRequest request{.since = since};
  return sender->call<std::vector<AutomationRunSummary>>("listAutomationRunSummaries", request);
}

awaitable<std::vector<Workflow>> listWorkflows(SenderRef sender, std::int64_t workspaceID) {
  return sender->call<std::vector<Workflow>>("listWorkflows", ListWorkflowsRequest{.workspaceID = workspaceID});
}

awaitable<Workflow> createWorkflow(SenderRef sender, std::int64_t workspaceID, qstring name, qstring description,
                                   qstring script, std::optional<WorkflowItemInput> input,
                                   std::optional<PaletteColor> color, std::optional<ListSymbol> symbol) {
  CreateWorkflowRequest request{.workspaceID = workspaceID, .name = std::move(name),
                                .description = std::move(description), .script = std::move(script),
                                .input = std::move(input), .color = std::move(color), .symbol = std::move(symbol)};
  return sender->call<Workflow>("createWorkflow", request);
}

awaitable<Workflow> updateWorkflow(SenderRef sender, std::int64_t workspaceID, std::int64_t workflowID, qstring name,
                                   qstring description, qstring script, std::optional<WorkflowItemInput> input,
                                   std::optional<PaletteColor> color, std::optional<ListSymbol> symbol) {
  UpdateWorkflowRequest request{.workspaceID = workspaceID, .workflowID = workflowID, .name = std::move(name),
                                .description = std::move(description), .script = std::move(script),
                                .input = std::move(input), .color = std::move(color), .symbol = std::move(symbol)};
  return sender->call<Workflow>("updateWorkflow", request);
}

awaitable<Workflow> setWorkflowPinned(SenderRef sender, std::int64_t workspaceID, std::int64_t workflowID,
                                      bool pinned) {
  SetWorkflowPinnedRequest request{.workspaceID = workspaceID, .workflowID = workflowID, .pinned = pinned};
  return sender->call<Workflow>("setWorkflowPinned", request);
}

awaitable<Workflow> deleteWorkflow(SenderRef sender, std::int64_t workspaceID, std::int64_t workflowID) {
  DeleteWorkflowRequest request{.workspaceID = workspaceID, .workflowID = workflowID};
  return sender->call<Workflow>("deleteWorkflow", request);
}

awaitable<WorkflowStep> runWorkflow(SenderRef sender, std::int64_t workspaceID, std::int64_t workflowID,
                                    qstring handler, std::optional<WorkflowInput> input, std::optional<qstring> item) {
  RunWorkflowRequest request{.workspaceID = workspaceID, .workflowID = workflowID, .handler = std::move(handler),
                             .input = std::move(input), .item = std::move(item)};
  return sender->call<WorkflowStep>("runWorkflow", request);
}

awaitable<WorkflowBuilderReply> askWorkflowBuilder(SenderRef sender, std::int64_t workspaceID,
                                                   std::optional<std::int64_t> workflowID,
                                                   std::vector<WorkflowBuilderMessage> messages,
                                                   std::optional<WorkflowProgress> progress) {
  AskWorkflowBuilderRequest request{.workspaceID = workspaceID, .workflowID = workflowID,
                                    .messages = std::move(messages), .progress = std::move(progress)};
  return sender->call<WorkflowBuilderReply>("askWorkflowBuilder", request);
}

}  // namespace quorvane
