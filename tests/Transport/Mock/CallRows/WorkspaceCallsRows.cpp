// Written by tools/mockgen from calls.table. Do not edit.

#include "Transport/Mock/MockCallRows.hpp"

#include "QuorvaneKit/Commands/WorkspaceCalls.hpp"

namespace quorvane::testing {

std::vector<MockCallRow> mockWorkspaceCallsRows() {
  return {
      {"listChanges", [](CommandSender& s) { return shown(quorvane::listChanges(s, {}, {}, {}, {})); }},
      {"listWorkspaces", [](CommandSender& s) { return shown(quorvane::listWorkspaces(s)); }},
      {"createWorkspace", [](CommandSender& s) { return shown(quorvane::createWorkspace(s, {}, {}, {})); }},
      {"deleteWorkspace", [](CommandSender& s) { return shown(quorvane::deleteWorkspace(s, {})); }},
      {"renameWorkspace", [](CommandSender& s) { return shown(quorvane::renameWorkspace(s, {}, {})); }},
      {"setWorkspaceEmoji", [](CommandSender& s) { return shown(quorvane::setWorkspaceEmoji(s, {}, {})); }},
      {"setWorkspaceColor", [](CommandSender& s) { return shown(quorvane::setWorkspaceColor(s, {}, {})); }},
      {"setWorkspaceTodayFolder", [](CommandSender& s) { return shown(quorvane::setWorkspaceTodayFolder(s, {}, {})); }},
      {"addAboutDocument", [](CommandSender& s) { return shown(quorvane::addAboutDocument(s, {})); }},
      {"reorderWorkspaces", [](CommandSender& s) { return shown(quorvane::reorderWorkspaces(s, {})); }},
  };
}

}  // namespace quorvane::testing
