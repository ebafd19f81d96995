// Automation and workflow calls.

#include "CallTables.hpp"
#include "QuorvaneKit/Commands/AutomationCalls.hpp"

namespace quorvane::testing {

// Builds the table that the test at the end of the file runs. Each row pairs a lambda making one
// call with the header that call must send. runRows compares headers as plain text, so member
// order and escaping count: the item "task/40" has to appear as "task\/40". A row without a reply
// is answered with the JSON of a default record, or of a list holding one, and the decoded result
// must encode back to the same JSON value.
std::vector<CallRow> automationCallRows() {
  // The first two rows make the same call with different replies. In the second, the reply starts
  // with "error ", so runRows strips those six characters and has the sender refuse with the
  // object that remains. The wanted result is then failureText's wording: kind, code, colon,
  // message.
  return {
      row<list<Automation>>([](auto& s) { return listAutomations(s, 2); },
                            R"({"type":"listAutomations","args":{"workspace_id":2}})"),
      row<list<Automation>>([](auto& s) { return listAutomations(s, 2); },
                            R"({"type":"listAutomations","args":{"workspace_id":2}})",
                            "error " R"({"code":"badRequest","message":"unknown command listAutomations"})",
                            "error ServerError badRequest: unknown command listAutomations"),
      // The file presenter's form of a new automation: no colour, no symbol.
      row<Automation>(
          [](auto& s) {
            // An absent optional leaves its member out of the header altogether and is not written
            // as null. The empty description and the two false flags are still written, so only
            // std::nullopt removes a member.
            return createAutomation(s, 2, "Nightly", "", {AutomationTrigger::manual()}, "run", false, false, std::nullopt,
                                    std::nullopt);
          },
          R"({"type":"createAutomation","args":{"workspace_id":2,"name":"Nightly","description":"","triggers":["manual"],)"
          R"("script":"run","read_only":false,"accepts_arguments":false}})"),
      row<Automation>(
          [](auto& s) {
            // The opposite case to the row above: both optionals are given and add "color" and
            // "symbol" at the end, in that order. The empty trigger list is sent as [] and the
            // empty script as "".
            return createAutomation(s, 2, "Tidy", "Sorts", {}, "", true, true, PaletteColor::init("ochre"), ListSymbol::init("broom"));
          },
          R"({"type":"createAutomation","args":{"workspace_id":2,"name":"Tidy","description":"Sorts","triggers":[],)"
          R"("script":"","read_only":true,"accepts_arguments":true,"color":"ochre","symbol":"broom"}})"),
      row<Automation>(
          [](auto& s) {
            // The ids 2 and 17 become workspace_id and automation_id. The flags false, true, false
            // fill read_only, accepts_arguments and enabled, in that order. A hook trigger is
            // written as the bare name of its kind, so the list becomes ["launch","manual"] in the
            // order given. With no symbol, the header ends after the colour.
            return updateAutomation(s, 2, 17, "Nightly", "At night", {AutomationTrigger::hook(HookKind::launch), AutomationTrigger::manual()},
                                    "run", false, true, false, PaletteColor::init("blue"), std::nullopt);
          },
          R"({"type":"updateAutomation","args":{"workspace_id":2,"automation_id":17,"name":"Nightly","description":"At night",)"
          R"("triggers":["launch","manual"],"script":"run","read_only":false,"accepts_arguments":true,"enabled":false,"color":"blue"}})"),
      row<Automation>([](auto& s) { return moveAutomation(s, 2, 17, 3); },
                      R"({"type":"moveAutomation","args":{"workspace_id":2,"automation_id":17,"to_workspace_id":3}})"),
      row<Automation>([](auto& s) { return deleteAutomation(s, 2, 17); },
                      R"({"type":"deleteAutomation","args":{"workspace_id":2,"automation_id":17}})"),
      row<list<AutomationRun>>([](auto& s) { return listAutomationRuns(s, 2, 17, std::nullopt, std::nullopt); },
                               R"({"type":"listAutomationRuns","args":{"workspace_id":2,"automation_id":17}})"),
      row<list<AutomationRun>>([](auto& s) { return listAutomationRuns(s, 2, 17, 5, true); },
                               R"({"type":"listAutomationRuns","args":{"workspace_id":2,"automation_id":17,"limit":5,"failed_only":true}})"),
      row<list<AutomationRunSummary>>([](auto& s) { return listAutomationRunSummaries(s, 1700000000); },
                                      R"({"type":"listAutomationRunSummaries","args":{"since":1700000000}})"),

      row<list<Workflow>>([](auto& s) { return listWorkflows(s, 2); }, R"({"type":"listWorkflows","args":{"workspace_id":2}})"),
      row<Workflow>([](auto& s) { return createWorkflow(s, 2, "Review", "", "steps", std::nullopt, std::nullopt, std::nullopt); },
                    R"({"type":"createWorkflow","args":{"workspace_id":2,"name":"Review","description":"","script":"steps"}})"),
      row<Workflow>(
          [](auto& s) {
            // The input record is decoded from JSON here and encoded again by the call. It must
            // come out as a nested object with label before kinds, because the header is matched
            // as text.
            return createWorkflow(s, 2, "Review", "Weekly", "steps",
                                  fromJSON<WorkflowItemInput>(R"({"label":"Task","kinds":["task","document"]})"),
                                  PaletteColor::init("green"), ListSymbol::init("checklist"));
          },
          R"({"type":"createWorkflow","args":{"workspace_id":2,"name":"Review","description":"Weekly","script":"steps",)"
          R"("input":{"label":"Task","kinds":["task","document"]},"color":"green","symbol":"checklist"}})"),
      row<Workflow>(
          [](auto& s) {
            // The two std::nullopt arguments stand for input and color. Neither is written, so
            // "symbol" follows "script" directly.
            return updateWorkflow(s, 2, 21, "Review", "Weekly", "steps", std::nullopt, std::nullopt, ListSymbol::init("star"));
          },
          R"({"type":"updateWorkflow","args":{"workspace_id":2,"workflow_id":21,"name":"Review","description":"Weekly","script":"steps","symbol":"star"}})"),
      row<Workflow>([](auto& s) { return setWorkflowPinned(s, 2, 21, true); },
                    R"({"type":"setWorkflowPinned","args":{"workspace_id":2,"workflow_id":21,"pinned":true}})"),
      row<Workflow>([](auto& s) { return deleteWorkflow(s, 2, 21); },
                    R"({"type":"deleteWorkflow","args":{"workspace_id":2,"workflow_id":21}})"),
      row<WorkflowStep>([](auto& s) { return runWorkflow(s, 2, 21, "start", std::nullopt, std::nullopt); },
                        R"({"type":"runWorkflow","args":{"workspace_id":2,"workflow_id":21,"handler":"start"}})"),
      row<WorkflowStep>(
          [](auto& s) { return runWorkflow(s, 2, 21, "next", fromJSON<WorkflowInput>(R"({"value":3,"state":{"step":2}})"), "task/40"); },
          R"({"type":"runWorkflow","args":{"workspace_id":2,"workflow_id":21,"handler":"next","input":{"value":3,"state":{"step":2}},"item":"task\/40"}})"),
      row<WorkflowBuilderReply>([](auto& s) { return askWorkflowBuilder(s, 2, std::nullopt, {}, std::nullopt); },
                                R"({"type":"askWorkflowBuilder","args":{"workspace_id":2,"messages":[]}})"),
      row<WorkflowBuilderReply>(
          [](auto& s) {
            // The workflow id is optional in this call: 21 is sent as workflow_id, while the row
            // above passes std::nullopt and sends no such member. Its empty message list is still
            // sent as []. Here the one message and the progress record are decoded from JSON and
            // must be encoded back with their members in the same order.
            return askWorkflowBuilder(s, 2, 21, {fromJSON<WorkflowBuilderMessage>(R"({"role":"user","text":"Add a step"})")},
                                      fromJSON<WorkflowProgress>(R"({"error":"none","item":"x"})"));
          },
          R"({"type":"askWorkflowBuilder","args":{"workspace_id":2,"workflow_id":21,"messages":[{"role":"user","text":"Add a step"}],)"
          R"("progress":{"error":"none","item":"x"}}})"),
  };
}

// The method names that runRows returns are not used here. Its checks do not stop the test at a
// mismatch, so one run can report several bad rows, each traced by its header.
TEST(AutomationCalls, SendTheirRecordsAndReadTheirResults) { runRows(automationCallRows()); }

}  // namespace quorvane::testing
