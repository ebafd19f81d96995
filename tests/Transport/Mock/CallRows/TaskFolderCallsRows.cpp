// Written by tools/mockgen from calls.table. Do not edit.

#include "Transport/Mock/MockCallRows.hpp"

#include "QuorvaneKit/Commands/TaskFolderCalls.hpp"

namespace quorvane::testing {

std::vector<MockCallRow> mockTaskFolderCallsRows() {
  return {
      {"listTaskFolders", [](CommandSender& s) { return shown(quorvane::listTaskFolders(s, {})); }},
      {"createTaskFolder", [](CommandSender& s) { return shown(quorvane::createTaskFolder(s, {}, {})); }},
      {"deleteTaskFolder", [](CommandSender& s) { return shown(quorvane::deleteTaskFolder(s, {}, {})); }},
      {"renameTaskFolder", [](CommandSender& s) { return shown(quorvane::renameTaskFolder(s, {}, {}, {})); }},
      {"setTaskFolderDescription", [](CommandSender& s) { return shown(quorvane::setTaskFolderDescription(s, {}, {}, {})); }},
      {"setTaskFolderPinned", [](CommandSender& s) { return shown(quorvane::setTaskFolderPinned(s, {}, {}, {})); }},
      {"setTaskFolderColor", [](CommandSender& s) { return shown(quorvane::setTaskFolderColor(s, {}, {}, {})); }},
      {"setTaskFolderSymbol", [](CommandSender& s) { return shown(quorvane::setTaskFolderSymbol(s, {}, {}, {})); }},
      {"reorderTaskFolders", [](CommandSender& s) { return shown(quorvane::reorderTaskFolders(s, {}, {})); }},
      {"listSavedTaskViews", [](CommandSender& s) { return shown(quorvane::listSavedTaskViews(s, {})); }},
      {"createSavedTaskView", [](CommandSender& s) { return shown(quorvane::createSavedTaskView(s, {}, {}, {}, {}, {}, {}, {}, {})); }},
      {"updateSavedTaskView", [](CommandSender& s) { return shown(quorvane::updateSavedTaskView(s, {}, {}, {}, {}, {}, {}, {}, {})); }},
      {"renameSavedTaskView", [](CommandSender& s) { return shown(quorvane::renameSavedTaskView(s, {}, {}, {})); }},
      {"setSavedTaskViewSymbol", [](CommandSender& s) { return shown(quorvane::setSavedTaskViewSymbol(s, {}, {}, {})); }},
      {"reorderSavedTaskViews", [](CommandSender& s) { return shown(quorvane::reorderSavedTaskViews(s, {}, {})); }},
      {"deleteSavedTaskView", [](CommandSender& s) { return shown(quorvane::deleteSavedTaskView(s, {}, {})); }},
      {"listTags", [](CommandSender& s) { return shown(quorvane::listTags(s, {})); }},
      {"createTag", [](CommandSender& s) { return shown(quorvane::createTag(s, {}, {}, {})); }},
      {"renameTag", [](CommandSender& s) { return shown(quorvane::renameTag(s, {}, {}, {})); }},
      {"setTagGroup", [](CommandSender& s) { return shown(quorvane::setTagGroup(s, {}, {}, {})); }},
      {"setTagGroupSymbol", [](CommandSender& s) { return shown(quorvane::setTagGroupSymbol(s, {}, {}, {})); }},
      {"reorderTags", [](CommandSender& s) { return shown(quorvane::reorderTags(s, {}, {})); }},
      {"deleteTag", [](CommandSender& s) { return shown(quorvane::deleteTag(s, {}, {})); }},
      {"setTagged", [](CommandSender& s) { return shown(quorvane::setTagged(s, {}, {}, {}, {})); }},
      {"setTasksTagged", [](CommandSender& s) { return shown(quorvane::setTasksTagged(s, {}, {}, {}, {})); }},
  };
}

}  // namespace quorvane::testing
