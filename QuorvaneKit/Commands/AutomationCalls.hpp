// Written by tools/catalogue from calls.table. Do not edit.
#pragma once

// Automation and workflow calls: the automations of a workspace and their runs, and its workflows
// with the workflow builder. Each call sends the server method of its own name and returns the
// reply's data decoded as its result; it checks nothing and passes every failure on unchanged. The
// sender is needed only while the call is made: its operation holds what it uses from then on (the
// client, and a keyed sender's key), so a temporary sender (`listAutomations(client->keyed("k"),
// …)`), or one dropped before the operation is awaited, is safe.

#include <cstdint>
#include <optional>
#include <vector>

#include "QuorvaneKit/Async/Async.hpp"
#include "QuorvaneKit/Automations/AutomationRuns.hpp"
#include "QuorvaneKit/Automations/AutomationTrigger.hpp"
#include "QuorvaneKit/Automations/Automations.hpp"
#include "QuorvaneKit/Automations/WorkflowBlocks.hpp"
#include "QuorvaneKit/Automations/Workflows.hpp"
#include "QuorvaneKit/Core/Palette.hpp"
#include "QuorvaneKit/Transport/SenderRef.hpp"
#include "QuorvaneKit/Wire/Text.hpp"

namespace quorvane {

// Automations.
awaitable<std::vector<Automation>> listAutomations(SenderRef sender, std::int64_t workspaceID);
awaitable<Automation> createAutomation(SenderRef sender, std::int64_t workspaceID, qstring name, qstring description,
                                       std::vector<AutomationTrigger> triggers, qstring script, bool readOnly,
                                       bool acceptsArguments, std::optional<PaletteColor> color,
                                       std::optional<ListSymbol> symbol);
awaitable<Automation> updateAutomation(SenderRef sender, std::int64_t workspaceID, std::int64_t automationID,
                                       qstring name, qstring description, std::vector<AutomationTrigger> triggers,
                                       qstring script, bool readOnly, bool acceptsArguments, bool enabled,
                                       std::optional<PaletteColor> color, std::optional<ListSymbol> symbol);
awaitable<Automation> moveAutomation(SenderRef sender, std::int64_t workspaceID, std::int64_t automationID,
                                     std::int64_t toWorkspaceID);
awaitable<Automation> deleteAutomation(SenderRef sender, std::int64_t workspaceID, std::int64_t automationID);
awaitable<std::vector<AutomationRun>> listAutomationRuns(SenderRef sender, std::int64_t workspaceID,
                                                         std::int64_t automationID, std::optional<std::int64_t> limit,
                                                         std::optional<bool> failedOnly);
awaitable<std::vector<AutomationRunSummary>> listAutomationRunSummaries(SenderRef sender, std::int64_t since);

// Workflows.
awaitable<std::vector<Workflow>> listWorkflows(SenderRef sender, std::int64_t workspaceID);
awaitable<Workflow> createWorkflow(SenderRef sender, std::int64_t workspaceID, qstring name, qstring description,
                                   qstring script, std::optional<WorkflowItemInput> input,
                                   std::optional<PaletteColor> color, std::optional<ListSymbol> symbol);
awaitable<Workflow> updateWorkflow(SenderRef sender, std::int64_t workspaceID, std::int64_t workflowID, qstring name,
                                   qstring description, qstring script, std::optional<WorkflowItemInput> input,
                                   std::optional<PaletteColor> color, std::optional<ListSymbol> symbol);
awaitable<Workflow> setWorkflowPinned(SenderRef sender, std::int64_t workspaceID, std::int64_t workflowID, bool pinned);
awaitable<Workflow> deleteWorkflow(SenderRef sender, std::int64_t workspaceID, std::int64_t workflowID);
awaitable<WorkflowStep> runWorkflow(SenderRef sender, std::int64_t workspaceID, std::int64_t workflowID,
                                    qstring handler, std::optional<WorkflowInput> input, std::optional<qstring> item);
awaitable<WorkflowBuilderReply> askWorkflowBuilder(SenderRef sender, std::int64_t workspaceID,
                                                   std::optional<std::int64_t> workflowID,
                                                   std::vector<WorkflowBuilderMessage> messages,
                                                   std::optional<WorkflowProgress> progress);

}  // namespace quorvane
