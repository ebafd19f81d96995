// Written by tools/catalogue from handles.table. Do not edit.
#pragma once

// The generated tables of the handle methods, one per handle file.

#include "CallRows.hpp"

namespace quorvane::testing {

std::vector<CallRow> workspaceHandleRows();
std::vector<CallRow> taskHandlesRows();
std::vector<CallRow> documentHandlesRows();
std::vector<CallRow> automationHandlesRows();
std::vector<CallRow> agentHandlesRows();
std::vector<CallRow> feedHandlesRows();
std::vector<CallRow> extensionHandlesRows();
std::vector<CallRow> clientHandlesRows();

// Every table by its file of handles.
inline std::vector<CallTable> allHandleTables() {
  return {
      {"WorkspaceHandle", workspaceHandleRows()},
      {"TaskHandles", taskHandlesRows()},
      {"DocumentHandles", documentHandlesRows()},
      {"AutomationHandles", automationHandlesRows()},
      {"AgentHandles", agentHandlesRows()},
      {"FeedHandles", feedHandlesRows()},
      {"ExtensionHandles", extensionHandlesRows()},
      {"ClientHandles", clientHandlesRows()},
  };
}

}  // namespace quorvane::testing
