// Written by tools/catalogue from calls.table. Do not edit.

#include "QuorvaneKit/Commands/TaskFolderCalls.hpp"

#include "QuorvaneKit/Commands/detail/CallSupport.hpp"
#include "QuorvaneKit/Tasks/SavedTaskViews.hpp"
#include "QuorvaneKit/Tasks/TaskFoldersAndTags.hpp"
#include "QuorvaneKit/Tasks/Tasks.hpp"

namespace quorvane {

awaitable<std::vector<TaskFolder>> listTaskFolders(SenderRef sender, std::int64_t workspaceID) {
  return sender->call<std::vector<TaskFolder>>("listTaskFolders", ListTaskFoldersRequest{.workspaceID = workspaceID});
}

awaitable<TaskFolder> createTaskFolder(SenderRef sender, std::int64_t workspaceID, qstring title) {
  CreateTaskFolderRequest request{.workspaceID = workspaceID, .title = std::move(title)};
  return sender->call<TaskFolder>("createTaskFolder", request);
}

awaitable<TaskFolder> deleteTaskFolder(SenderRef sender, std::int64_t workspaceID, std::int64_t folderID) {
  DeleteTaskFolderRequest request{.workspaceID = workspaceID, .folderID = folderID};
  return sender->call<TaskFolder>("deleteTaskFolder", request);
}

awaitable<TaskFolder> renameTaskFolder(SenderRef sender, std::int64_t workspaceID, std::int64_t folderID,
                                       qstring title) {
  RenameTaskFolderRequest request{.workspaceID = workspaceID, .folderID = folderID, .title = std::move(title)};
  return sender->call<TaskFolder>("renameTaskFolder", request);
}

awaitable<TaskFolder> setTaskFolderDescription(SenderRef sender, std::int64_t workspaceID, std::int64_t folderID,
                                               qstring description) {
  SetTaskFolderDescriptionRequest request{.workspaceID = workspaceID, .folderID = folderID,
                                          .description = std::move(description)};
  return sender->call<TaskFolder>("setTaskFolderDescription", request);
}

awaitable<TaskFolder> setTaskFolderPinned(SenderRef sender, std::int64_t workspaceID, std::int64_t folderID,
                                          bool pinned) {
  SetTaskFolderPinnedRequest request{.workspaceID = workspaceID, .folderID = folderID, .pinned = pinned};
  return sender->call<TaskFolder>("setTaskFolderPinned", request);
}

awaitable<TaskFolder> setTaskFolderColor(SenderRef sender, std::int64_t workspaceID, std::int64_t folderID,
                                         std::optional<PaletteColor> color) {
  SetTaskFolderColorRequest request{.workspaceID = workspaceID, .folderID = folderID, .color = std::move(color)};
  return sender->call<TaskFolder>("setTaskFolderColor", request);
}

awaitable<TaskFolder> setTaskFolderSymbol(SenderRef sender, std::int64_t workspaceID, std::int64_t folderID,
                                          std::optional<ListSymbol> symbol) {
  SetTaskFolderSymbolRequest request{.workspaceID = workspaceID, .folderID = folderID, .symbol = std::move(symbol)};
  return sender->call<TaskFolder>("setTaskFolderSymbol", request);
}

awaitable<std::vector<TaskFolder>> reorderTaskFolders(SenderRef sender, std::int64_t workspaceID,
                                                      std::vector<std::int64_t> folderIDs) {
  ReorderTaskFoldersRequest request{.workspaceID = workspaceID, .folderIDs = std::move(folderIDs)};
  return sender->call<std::vector<TaskFolder>>("reorderTaskFolders", request);
}

awaitable<std::vector<SavedTaskView>> listSavedTaskViews(SenderRef sender, std::int64_t workspaceID) {
  ListSavedTaskViewsRequest request{.workspaceID = workspaceID};
  return sender->call<std::vector<SavedTaskView>>("listSavedTaskViews", request);
}

awaitable<SavedTaskView> createSavedTaskView(SenderRef sender, std::int64_t workspaceID, qstring name,
                                             TaskViewScope scope, TagFilter tags, std::vector<TaskPriority> priorities,
                                             std::optional<std::vector<TaskSize>> sizes, TaskSort sort,
                                             bool descending) {
  CreateSavedTaskViewRequest request{.workspaceID = workspaceID, .name = std::move(name), .scope = std::move(scope),
                                     .tags = std::move(tags), .priorities = std::move(priorities),
                                     .sizes = std::move(sizes), .sort = std::move(sort), .descending = descending};
  return sender->call<SavedTaskView>("createSavedTaskView", request);
}

awaitable<SavedTaskView> updateSavedTaskView(SenderRef sender, std::int64_t workspaceID, std::int64_t viewID,
                                             TaskViewScope scope, TagFilter tags, std::vector<TaskPriority> priorities,
                                             std::optional<std::vector<TaskSize>> sizes, TaskSort sort,
                                             bool descending) {
  UpdateSavedTaskViewRequest request{.workspaceID = workspaceID, .viewID = viewID, .scope = std::move(scope),
                                     .tags = std::move(tags), .priorities = std::move(priorities),
                                     .sizes = std::move(sizes), .sort = std::move(sort), .descending = descending};
  return sender->call<SavedTaskView>("updateSavedTaskView", request);
}

awaitable<SavedTaskView> renameSavedTaskView(SenderRef sender, std::int64_t workspaceID, std::int64_t viewID,
                                             qstring name) {
  RenameSavedTaskViewRequest request{.workspaceID = workspaceID, .viewID = viewID, .name = std::move(name)};
  return sender->call<SavedTaskView>("renameSavedTaskView", request);
}

awaitable<SavedTaskView> setSavedTaskViewSymbol(SenderRef sender, std::int64_t workspaceID, std::int64_t viewID,
                                                std::optional<ListSymbol> symbol) {
  SetSavedTaskViewSymbolRequest request{.workspaceID = workspaceID, .viewID = viewID, .symbol = std::move(symbol)};
  return sender->call<SavedTaskView>("setSavedTaskViewSymbol", request);
}

awaitable<std::vector<SavedTaskView>> reorderSavedTaskViews(SenderRef sender, std::int64_t workspaceID,
                                                            std::vector<std::int64_t> viewIDs) {
  ReorderSavedTaskViewsRequest request{.workspaceID = workspaceID, .viewIDs = std::move(viewIDs)};
  return sender->call<std::vector<SavedTaskView>>("reorderSavedTaskViews", request);
}

awaitable<SavedTaskView> deleteSavedTaskView(SenderRef sender, std::int64_t workspaceID, std::int64_t viewID) {
  DeleteSavedTaskViewRequest request{.workspaceID = workspaceID, .viewID = viewID};
  return sender->call<SavedTaskView>("deleteSavedTaskView", request);
}

awaitable<std::vector<Tag>> listTags(SenderRef sender, std::int64_t workspaceID) {
  return sender->call<std::vector<Tag>>("listTags", ListTagsRequest{.workspaceID = workspaceID});
}

awaitable<Tag> createTag(SenderRef sender, std::int64_t workspaceID, qstring name, std::optional<qstring> groupName) {
  CreateTagRequest request{.workspaceID = workspaceID, .name = std::move(name), .groupName = std::move(groupName)};
  return sender->call<Tag>("createTag", request);
}

awaitable<Tag> renameTag(SenderRef sender, std::int64_t workspaceID, std::int64_t tagID, qstring name) {
  RenameTagRequest request{.workspaceID = workspaceID, .tagID = tagID, .name = std::move(name)};
  return sender->call<Tag>("renameTag", request);
}

awaitable<Tag> setTagGroup(SenderRef sender, std::int64_t workspaceID, std::int64_t tagID,
                           std::optional<qstring> groupName) {
  SetTagGroupRequest request{.workspaceID = workspaceID, .tagID = tagID, .groupName = std::move(groupName)};
  return sender->call<Tag>("setTagGroup", request);
}

awaitable<std::vector<Tag>> setTagGroupSymbol(SenderRef sender, std::int64_t workspaceID, qstring groupName,
                                              std::optional<ListSymbol> symbol) {
  SetTagGroupSymbolRequest request{.workspaceID = workspaceID, .groupName = std::move(groupName),
                                   .symbol = std::move(symbol)};
  return sender->call<std::vector<Tag>>("setTagGroupSymbol", request);
}

awaitable<std::vector<Tag>> reorderTags(SenderRef sender, std::int64_t workspaceID, std::vector<std::int64_t> tagIDs) {
  ReorderTagsRequest request{.workspaceID = workspaceID, .tagIDs = std::move(tagIDs)};
  return sender->call<std::vector<Tag>>("reorderTags", request);
}

awaitable<Tag> deleteTag(SenderRef sender, std::int64_t workspaceID, std::int64_t tagID) {
  return sender->call<Tag>("deleteTag", DeleteTagRequest{.workspaceID = workspaceID, .tagID = tagID});
}

awaitable<QuorvaneTask> setTagged(SenderRef sender, std::int64_t workspaceID, std::int64_t tagID, std::int64_t taskID,
                                  bool tagged) {
  SetTaggedRequest request{.workspaceID = workspaceID, .tagID = tagID, .taskID = taskID, .tagged = tagged};
  return sender->call<QuorvaneTask>("setTagged", request);
}

awaitable<std::vector<QuorvaneTask>> setTasksTagged(SenderRef sender, std::int64_t workspaceID, std::int64_t tagID,
                                                    std::vector<std::int64_t> taskIDs, bool tagged) {
  SetTasksTaggedRequest request{.workspaceID = workspaceID, .tagID = tagID, .taskIDs = std::move(taskIDs),
                                .tagged = tagged};
  return sender->call<std::vector<QuorvaneTask>>("setTasksTagged", request);
}

}  // namespace quorvane
