// Written by tools/catalogue from calls.table. Do not edit.
#pragma once

// The rows of each area's typed calls, written by hand: one function per area of calls.table,
// defined in the test file named beside it.

#include "CallRows.hpp"

namespace quorvane::testing {

std::vector<CallRow> serverCallRows();          // ServerCallTests.cpp
std::vector<CallRow> workspaceCallRows();       // WorkspaceCallTests.cpp
std::vector<CallRow> documentCallRows();        // DocumentCallTests.cpp
std::vector<CallRow> documentFolderCallRows();  // DocumentFolderCallTests.cpp
std::vector<CallRow> taskFolderCallRows();      // TaskFolderCallTests.cpp
std::vector<CallRow> taskCallRows();            // TaskCallTests.cpp
std::vector<CallRow> searchCallRows();          // SearchCallTests.cpp
std::vector<CallRow> intelligenceCallRows();    // IntelligenceCallTests.cpp
std::vector<CallRow> extensionCallRows();       // ExtensionCallTests.cpp
std::vector<CallRow> administrationCallRows();  // AdministrationCallTests.cpp
std::vector<CallRow> automationCallRows();      // AutomationCallTests.cpp
std::vector<CallRow> databaseCallRows();        // DatabaseCallTests.cpp
std::vector<CallRow> agentCallRows();           // AgentCallTests.cpp
std::vector<CallRow> sessionCallRows();         // SessionCallTests.cpp
std::vector<CallRow> serviceAccountCallRows();  // ServiceAccountCallTests.cpp
std::vector<CallRow> linkCallRows();            // LinkCallTests.cpp
std::vector<CallRow> feedCallRows();            // FeedCallTests.cpp

// Every table by its area, in the order of calls.table.
inline std::vector<CallTable> allCallTables() {
  return {
      {"ServerCalls", serverCallRows()},
      {"WorkspaceCalls", workspaceCallRows()},
      {"DocumentCalls", documentCallRows()},
      {"DocumentFolderCalls", documentFolderCallRows()},
      {"TaskFolderCalls", taskFolderCallRows()},
      {"TaskCalls", taskCallRows()},
      {"SearchCalls", searchCallRows()},
      {"IntelligenceCalls", intelligenceCallRows()},
      {"ExtensionCalls", extensionCallRows()},
      {"AdministrationCalls", administrationCallRows()},
      {"AutomationCalls", automationCallRows()},
      {"DatabaseCalls", databaseCallRows()},
      {"AgentCalls", agentCallRows()},
      {"SessionCalls", sessionCallRows()},
      {"ServiceAccountCalls", serviceAccountCallRows()},
      {"LinkCalls", linkCallRows()},
      {"FeedCalls", feedCallRows()},
  };
}

}  // namespace quorvane::testing
