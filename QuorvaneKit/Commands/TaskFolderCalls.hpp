// Written by tools/catalogue from calls.table. Do not edit.
#pragma once

// Task folder, saved task view and tag calls of a workspace, and tagging tasks. Each call sends the
// server method of its own name and returns the reply's data decoded as its result; it checks
// nothing and passes every failure on unchanged. The sender is needed only while the call is made:
// its operation holds what it uses from then on (the client, and a keyed sender's key), so a
// temporary sender, or one dropped before the operation is awaited, is safe.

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
#include "QuorvaneKit/Wire/Text.hpp"

namespace quorvane {

class CommandSender;

// Task folders.
awaitable<std::vector<TaskFolder>> listTaskFolders(CommandSender& sender, std::int64_t workspaceID);
awaitable<TaskFolder> createTaskFolder(CommandSender& sender, std::int64_t workspaceID, qstring title);
awaitable<TaskFolder> deleteTaskFolder(CommandSender& sender, std::int64_t workspaceID, std::int64_t folderID);
awaitable<TaskFolder> renameTaskFolder(CommandSender& sender, std::int64_t workspaceID, std::int64_t folderID,
                                       qstring title);
awaitable<TaskFolder> setTaskFolderDescription(CommandSender& sender, std::int64_t workspaceID, std::int64_t folderID,
                                               qstring description);
awaitable<TaskFolder> setTaskFolderPinned(CommandSender& sender, std::int64_t workspaceID, std::int64_t folderID,
                                          bool pinned);
awaitable<TaskFolder> setTaskFolderColor(CommandSender& sender, std::int64_t workspaceID, std::int64_t folderID,
                                         std::optional<PaletteColor> color);
awaitable<TaskFolder> setTaskFolderSymbol(CommandSender& sender, std::int64_t workspaceID, std::int64_t folderID,
                                          std::optional<ListSymbol> symbol);
awaitable<std::vector<TaskFolder>> reorderTaskFolders(CommandSender& sender, std::int64_t workspaceID,
                                                      std::vector<std::int64_t> folderIDs);

// Saved task views.
awaitable<std::vector<SavedTaskView>> listSavedTaskViews(CommandSender& sender, std::int64_t workspaceID);
awaitable<SavedTaskView> createSavedTaskView(CommandSender& sender, std::int64_t workspaceID, qstring name,
                                             TaskViewScope scope, TagFilter tags, std::vector<TaskPriority> priorities,
                                             std::optional<std::vector<TaskSize>> sizes, TaskSort sort,
                                             bool descending);
awaitable<SavedTaskView> updateSavedTaskView(CommandSender& sender, std::int64_t workspaceID, std::int64_t viewID,
                                             TaskViewScope scope, TagFilter tags, std::vector<TaskPriority> priorities,
                                             std::optional<std::vector<TaskSize>> sizes, TaskSort sort,
                                             bool descending);
awaitable<SavedTaskView> renameSavedTaskView(CommandSender& sender, std::int64_t workspaceID, std::int64_t viewID,
                                             qstring name);
awaitable<SavedTaskView> setSavedTaskViewSymbol(CommandSender& sender, std::int64_t workspaceID, std::int64_t viewID,
                                                std::optional<ListSymbol> symbol);
awaitable<std::vector<SavedTaskView>> reorderSavedTaskViews(CommandSender& sender, std::int64_t workspaceID,
                                                            std::vector<std::int64_t> viewIDs);
awaitable<SavedTaskView> deleteSavedTaskView(CommandSender& sender, std::int64_t workspaceID, std::int64_t viewID);

// Tags.
awaitable<std::vector<Tag>> listTags(CommandSender& sender, std::int64_t workspaceID);
awaitable<Tag> createTag(CommandSender& sender, std::int64_t workspaceID, qstring name,
                         std::optional<qstring> groupName);
awaitable<Tag> renameTag(CommandSender& sender, std::int64_t workspaceID, std::int64_t tagID, qstring name);
awaitable<Tag> setTagGroup(CommandSender& sender, std::int64_t workspaceID, std::int64_t tagID,
                           std::optional<qstring> groupName);
awaitable<std::vector<Tag>> setTagGroupSymbol(CommandSender& sender, std::int64_t workspaceID, qstring groupName,
                                              std::optional<ListSymbol> symbol);
awaitable<std::vector<Tag>> reorderTags(CommandSender& sender, std::int64_t workspaceID,
                                        std::vector<std::int64_t> tagIDs);
awaitable<Tag> deleteTag(CommandSender& sender, std::int64_t workspaceID, std::int64_t tagID);
awaitable<QuorvaneTask> setTagged(CommandSender& sender, std::int64_t workspaceID, std::int64_t tagID,
                                  std::int64_t taskID, bool tagged);
awaitable<std::vector<QuorvaneTask>> setTasksTagged(CommandSender& sender, std::int64_t workspaceID, std::int64_t tagID,
                                                    std::vector<std::int64_t> taskIDs, bool tagged);

}  // namespace quorvane
