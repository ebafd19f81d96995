// Search, documentation and module calls.

#include "CallTables.hpp"
#include "QuorvaneKit/Commands/SearchCalls.hpp"

namespace quorvane::testing {

// Pins the requests of the workspace search, documentation and module calls, and the results or
// refusals they give back. A row names the result type, makes the call and states the JSON it must
// send, adding its own reply where the default will not do; the test below runs them together.
std::vector<CallRow> searchCallRows() {
  // The three documentation calls take no arguments and send no args object. A reply starting with
  // "error " stands for a refusal, whose code and message must both appear in the outcome.
  // Switching a module off still sends "enabled":false, and a module made from text, such as
  // "calendar", goes out as that text.
  return {
      row<list<SearchResult>>([](auto& s) { return searchWorkspace(s, 2, "milk"); },
                              R"({"type":"searchWorkspace","args":{"workspace_id":2,"query":"milk"}})"),
      row<list<SearchResult>>([](auto& s) { return searchWorkspace(s, 2, ""); },
                              R"({"type":"searchWorkspace","args":{"workspace_id":2,"query":""}})", "[]"),
      row<DocumentationResponse>([](auto& s) { return documentation(s); }, R"({"type":"documentation"})",
                                 R"({"documentation":"declare const quorvane: Quorvane;"})"),
      row<ModuleDocumentationResponse>([](auto& s) { return moduleDocumentation(s); }, R"({"type":"moduleDocumentation"})"),
      row<DocumentationResponse>([](auto& s) { return extensionDocumentation(s); }, R"({"type":"extensionDocumentation"})",
                                 "error " R"({"code":"unauthorized","message":"Sign in again."})",
                                 "error ServerError unauthorized: Sign in again."),
      row<list<ModuleSetting>>([](auto& s) { return listWorkspaceModules(s, 2); },
                               R"({"type":"listWorkspaceModules","args":{"workspace_id":2}})",
                               R"([{"module":"agents","title":"Agents","description":"","enabled":true}])"),
      row<list<ModuleSetting>>([](auto& s) { return setModuleEnabled(s, 2, Module::sessions, false); },
                               R"({"type":"setModuleEnabled","args":{"workspace_id":2,"module":"sessions","enabled":false}})"),
      row<list<ModuleSetting>>([](auto& s) { return setModuleEnabled(s, 2, Module::init("calendar"), true); },
                               R"({"type":"setModuleEnabled","args":{"workspace_id":2,"module":"calendar","enabled":true}})"),
  };
}

// One run covers successes and the refusal alike, since the expected outcome is part of the row.
TEST(SearchCalls, SendTheirRecordsAndReadTheirResults) { runRows(searchCallRows()); }

}  // namespace quorvane::testing
