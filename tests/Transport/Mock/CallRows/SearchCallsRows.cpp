// Written by tools/mockgen from calls.table. Do not edit.

#include "Transport/Mock/MockCallRows.hpp"

#include "QuorvaneKit/Commands/SearchCalls.hpp"

namespace quorvane::testing {

std::vector<MockCallRow> mockSearchCallsRows() {
  return {
      {"searchWorkspace", [](CommandSender& s) { return shown(quorvane::searchWorkspace(s, {}, {})); }},
      {"documentation", [](CommandSender& s) { return shown(quorvane::documentation(s)); }},
      {"moduleDocumentation", [](CommandSender& s) { return shown(quorvane::moduleDocumentation(s)); }},
      {"extensionDocumentation", [](CommandSender& s) { return shown(quorvane::extensionDocumentation(s)); }},
      {"listWorkspaceModules", [](CommandSender& s) { return shown(quorvane::listWorkspaceModules(s, {})); }},
      {"setModuleEnabled", [](CommandSender& s) { return shown(quorvane::setModuleEnabled(s, {}, {}, {})); }},
  };
}

}  // namespace quorvane::testing
