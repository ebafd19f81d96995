// Written by tools/catalogue from calls.table. Do not edit.
#pragma once

// Task folder, saved task view and tag calls of a workspace, and tagging tasks. Each call sends the
// server method of its own name and returns the reply's data decoded as its result; it checks
// nothing and passes every failure on unchanged. The sender is needed only while the call is made:
// its operation holds what it uses from then on (the client, and a keyed sender's key), so a
// temporary sender (`listTaskFolders(client->keyed("k"), …)`), or one dropped before the operation
// is awaited, is safe.

#include <cstdint>
#include <optional>
#include <vector>

#include "QuorvaneKit/Async/Async.hpp"
#include "QuorvaneKit/Core/Palette.hpp"
#include "QuorvaneKit/Tasks/SavedTaskViews.hpp"
#include "QuorvaneKit/Tasks/TaskFoldersAndTags.hpp"
#include "QuorvaneKit/Tasks/TaskListing.hpp"
#include "QuorvaneKit/Tasks/TaskSize.hpp"
#include "QuorvaneKit/Tasks/TaskViewScope.hpp"
#include "QuorvaneKit/Tasks/Tasks.hpp"
#include "QuorvaneKit/Transport/SenderRef.hpp"
#include "QuorvaneKit/Wire/Text.hpp"

namespace quorvane {

// Task folders.
awaitable<std::vector<TaskFolder>> listTaskFolders(SenderRef sender, std::int64_t workspaceID);
awaitable<TaskFolder> createTaskFolder(SenderRef sender, std::int64_t workspaceID, qstring title);
awaitable<TaskFolder> deleteTaskFolder(SenderRef sender, std::int64_t workspaceID, std::int64_t folderID);
awaitable<TaskFolder> renameTaskFolder(SenderRef sender, std::int64_t workspaceID, std::int64_t folderID,
                                       qstring title);
awaitable<TaskFolder> setTaskFolderDescription(SenderRef sender, std::int64_t workspaceID, std::int64_t folderID,
                                               qstring description);
awaitable<TaskFolder> setTaskFolderPinned(SenderRef sender, std::int64_t workspaceID, std::int64_t folderID,
                                          bool pinned);
awaitable<TaskFolder> setTaskFolderColor(SenderRef sender, std::int64_t workspaceID, std::int64_t folderID,
                                         std::optional<PaletteColor> color);
awaitable<TaskFolder> setTaskFolderSymbol(SenderRef sender, std::int64_t workspaceID, std::int64_t folderID,
                                          std::optional<ListSymbol> symbol);
awaitable<std::vector<TaskFolder>> reorderTaskFolders(SenderRef sender, std::int64_t workspaceID,
                                                      std::vector<std::int64_t> folderIDs);

// Saved task views.
awaitable<std::vector<SavedTaskView>> listSavedTaskViews(SenderRef sender, std::int64_t workspaceID);
awaitable<SavedTaskView> createSavedTaskView(SenderRef sender, std::int64_t workspaceID, qstring name,
                                             TaskViewScope scope, TagFilter tags, std::vector<TaskPriority> priorities,
                                             std::optional<std::vector<TaskSize>> sizes, TaskSort sort,
                                             bool descending);
awaitable<SavedTaskView> updateSavedTaskView(SenderRef sender, std::int64_t workspaceID, std::int64_t viewID,
                                             TaskViewScope scope, TagFilter tags, std::vector<TaskPriority> priorities,
                                             std::optional<std::vector<TaskSize>> sizes, TaskSort sort,
                                             bool descending);
awaitable<SavedTaskView> renameSavedTaskView(SenderRef sender, std::int64_t workspaceID, std::int64_t viewID,
                                             qstring name);
awaitable<SavedTaskView> setSavedTaskViewSymbol(SenderRef sender, std::int64_t workspaceID, std::int64_t viewID,
                                                std::optional<ListSymbol> symbol);
awaitable<std::vector<SavedTaskView>> reorderSavedTaskViews(SenderRef sender, std::int64_t workspaceID,
                                                            std::vector<std::int64_t> viewIDs);
awaitable<SavedTaskView> deleteSavedTaskView(SenderRef sender, std::int64_t workspaceID, std::int64_t viewID);

// Tags.
awaitable<std::vector<Tag>> listTags(SenderRef sender, std::int64_t workspaceID);
awaitable<Tag> createTag(SenderRef sender, std::int64_t workspaceID, qstring name, std::optional<qstring> groupName);
awaitable<Tag> renameTag(SenderRef sender, std::int64_t workspaceID, std::int64_t tagID, qstring name);
awaitable<Tag> setTagGroup(SenderRef sender, std::int64_t workspaceID, std::int64_t tagID,
                           std::optional<qstring> groupName);
awaitable<std::vector<Tag>> setTagGroupSymbol(SenderRef sender, std::int64_t workspaceID, qstring groupName,
                                              std::optional<ListSymbol> symbol);
awaitable<std::vector<Tag>> reorderTags(SenderRef sender, std::int64_t workspaceID, std::vector<std::int64_t> tagIDs);
awaitable<Tag> deleteTag(SenderRef sender, std::int64_t workspaceID, std::int64_t tagID);
awaitable<QuorvaneTask> setTagged(SenderRef sender, std::int64_t workspaceID, std::int64_t tagID, std::int64_t taskID,
                                  bool tagged);
awaitable<std::vector<QuorvaneTask>> setTasksTagged(SenderRef sender, std::int64_t workspaceID, std::int64_t tagID,
                                                    std::vector<std::int64_t> taskIDs, bool tagged);

}  // namespace quorvane
