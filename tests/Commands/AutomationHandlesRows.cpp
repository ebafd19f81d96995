// Written by tools/catalogue from handles.table. Do not edit.

// Every method of the handles of AutomationHandles, through the recording sender: the header it
// sends (held identifiers 2, 5 and 9, outermost first; its own arguments 101, "a2", ...
// by position) and the result it gives.

#include "HandleRows.hpp"
#include "QuorvaneKit/Commands/AutomationHandles.hpp"

namespace quorvane::testing {

std::vector<CallRow> automationHandlesRows() {
  return {
      // AutomationHandle.
      row<Automation>([](RecordingSender& s) { return workspace(s, 2).automation(5).update("a1", "a2", sample<std::vector<AutomationTrigger>>(), "a4", true, false, true, sample<PaletteColor>(), sample<ListSymbol>()); },
                      std::string(R"({"type":"updateAutomation","args":{"workspace_id":2,"automation_id":5,"name":"a1","description":"a2","triggers":)") + toJSON(sample<std::vector<AutomationTrigger>>()) + R"(,"script":"a4","read_only":true,"accepts_arguments":false,"enabled":true,"color":)" + toJSON(sample<PaletteColor>()) + R"(,"symbol":)" + toJSON(sample<ListSymbol>()) + R"(}})"),
      row<Automation>([](RecordingSender& s) { return workspace(s, 2).automation(5).move(101); },
                      R"({"type":"moveAutomation","args":{"workspace_id":2,"automation_id":5,"to_workspace_id":101}})"),
      row<Automation>([](RecordingSender& s) { return workspace(s, 2).automation(5).delete_(); },
                      R"({"type":"deleteAutomation","args":{"workspace_id":2,"automation_id":5}})"),
      row<std::vector<AutomationRun>>([](RecordingSender& s) { return workspace(s, 2).automation(5).listRuns(101, false); },
                                      R"({"type":"listAutomationRuns","args":{"workspace_id":2,"automation_id":5,"limit":101,"failed_only":false}})"),
      // WorkflowHandle.
      row<Workflow>([](RecordingSender& s) { return workspace(s, 2).workflow(5).update("a1", "a2", "a3", sample<WorkflowItemInput>(), sample<PaletteColor>(), sample<ListSymbol>()); },
                    std::string(R"({"type":"updateWorkflow","args":{"workspace_id":2,"workflow_id":5,"name":"a1","description":"a2","script":"a3","input":)") + toJSON(sample<WorkflowItemInput>()) + R"(,"color":)" + toJSON(sample<PaletteColor>()) + R"(,"symbol":)" + toJSON(sample<ListSymbol>()) + R"(}})"),
      row<Workflow>([](RecordingSender& s) { return workspace(s, 2).workflow(5).setPinned(true); },
                    R"({"type":"setWorkflowPinned","args":{"workspace_id":2,"workflow_id":5,"pinned":true}})"),
      row<Workflow>([](RecordingSender& s) { return workspace(s, 2).workflow(5).delete_(); },
                    R"({"type":"deleteWorkflow","args":{"workspace_id":2,"workflow_id":5}})"),
      row<WorkflowStep>([](RecordingSender& s) { return workspace(s, 2).workflow(5).run("a1", sample<WorkflowInput>(), "a3"); },
                        std::string(R"({"type":"runWorkflow","args":{"workspace_id":2,"workflow_id":5,"handler":"a1","input":)") + toJSON(sample<WorkflowInput>()) + R"(,"item":"a3"}})"),
  };
}

}  // namespace quorvane::testing
