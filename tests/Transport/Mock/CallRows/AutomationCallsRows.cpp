// Written by tools/mockgen from calls.table. Do not edit.

#include "Transport/Mock/MockCallRows.hpp"

#include "QuorvaneKit/Commands/AutomationCalls.hpp"

namespace quorvane::testing {

std::vector<MockCallRow> mockAutomationCallsRows() {
  return {
      {"listAutomations", [](CommandSender& s) { return shown(quorvane::listAutomations(s, {})); }},
      {"createAutomation", [](CommandSender& s) { return shown(quorvane::createAutomation(s, {}, {}, {}, {}, {}, {}, {}, {}, {})); }},
      {"updateAutomation", [](CommandSender& s) { return shown(quorvane::updateAutomation(s, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {})); }},
      {"moveAutomation", [](CommandSender& s) { return shown(quorvane::moveAutomation(s, {}, {}, {})); }},
      {"deleteAutomation", [](CommandSender& s) { return shown(quorvane::deleteAutomation(s, {}, {})); }},
      {"listAutomationRuns", [](CommandSender& s) { return shown(quorvane::listAutomationRuns(s, {}, {}, {}, {})); }},
      {"listAutomationRunSummaries", [](CommandSender& s) { return shown(quorvane::listAutomationRunSummaries(s, {})); }},
      {"listWorkflows", [](CommandSender& s) { return shown(quorvane::listWorkflows(s, {})); }},
      {"createWorkflow", [](CommandSender& s) { return shown(quorvane::createWorkflow(s, {}, {}, {}, {}, {}, {}, {})); }},
      {"updateWorkflow", [](CommandSender& s) { return shown(quorvane::updateWorkflow(s, {}, {}, {}, {}, {}, {}, {}, {})); }},
      {"setWorkflowPinned", [](CommandSender& s) { return shown(quorvane::setWorkflowPinned(s, {}, {}, {})); }},
      {"deleteWorkflow", [](CommandSender& s) { return shown(quorvane::deleteWorkflow(s, {}, {})); }},
      {"runWorkflow", [](CommandSender& s) { return shown(quorvane::runWorkflow(s, {}, {}, {}, {}, {})); }},
      {"askWorkflowBuilder", [](CommandSender& s) { return shown(quorvane::askWorkflowBuilder(s, {}, {}, {}, {})); }},
  };
}

}  // namespace quorvane::testing
