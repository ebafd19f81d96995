// Written by tools/catalogue from handles.table. Do not edit.
#pragma once

// Handles of a task, a task folder, a saved task view and a tag of a workspace. A handle is an
// immutable value that keeps the sender (or the handle that made it) and an id; each method makes
// one typed call with the identifiers it holds and returns that call's result, checking nothing and
// passing every failure on unchanged. A method's operation keeps the sender alive, so it may
// outlive the handle.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "QuorvaneKit/Async/Async.hpp"
#include "QuorvaneKit/Commands/WorkspaceHandle.hpp"
#include "QuorvaneKit/Core/Palette.hpp"
#include "QuorvaneKit/Sessions/Sessions.hpp"
#include "QuorvaneKit/Tasks/SavedTaskViews.hpp"
#include "QuorvaneKit/Tasks/TaskFoldersAndTags.hpp"
#include "QuorvaneKit/Tasks/TaskListing.hpp"
#include "QuorvaneKit/Tasks/TaskSize.hpp"
#include "QuorvaneKit/Tasks/TaskViewScope.hpp"
#include "QuorvaneKit/Tasks/Tasks.hpp"
#include "QuorvaneKit/Wire/Text.hpp"

namespace quorvane {

class CommandSender;
class SavedTaskViewHandle;
class TagHandle;
class TaskFolderHandle;
class TaskHandle;

// A task of a workspace. Made by WorkspaceHandle::task(id); holds `workspace.id`, `id`.
class TaskHandle {
 public:
  std::shared_ptr<CommandSender> client() const { return workspace_.client(); }
  WorkspaceHandle workspace() const { return workspace_; }
  std::int64_t id() const { return id_; }

  awaitable<QuorvaneTask> rename(qstring title) const;
  awaitable<QuorvaneTask> setPriority(TaskPriority priority) const;
  awaitable<QuorvaneTask> setSize(std::optional<TaskSize> size) const;
  awaitable<QuorvaneTask> setAssignee(std::optional<TaskAssignee> assignee) const;
  awaitable<QuorvaneTask> editDescription(qstring description) const;
  awaitable<QuorvaneTask> schedule(std::optional<qstring> startDate, std::optional<qstring> startTime,
                                   std::optional<qstring> dueDate, std::optional<qstring> dueTime) const;
  awaitable<QuorvaneTask> move(std::optional<std::int64_t> folderID) const;
  awaitable<QuorvaneTask> delete_() const;
  awaitable<std::vector<Session>> listSessions() const;

 private:
  friend class WorkspaceHandle;
  TaskHandle(WorkspaceHandle workspace, std::int64_t id) : workspace_(std::move(workspace)), id_(id) {}

  WorkspaceHandle workspace_;
  std::int64_t id_;
};

// A task folder of a workspace. Made by WorkspaceHandle::taskFolder(id); holds `workspace.id`,
// `id`.
class TaskFolderHandle {
 public:
  std::shared_ptr<CommandSender> client() const { return workspace_.client(); }
  WorkspaceHandle workspace() const { return workspace_; }
  std::int64_t id() const { return id_; }

  awaitable<TaskFolder> delete_() const;
  awaitable<TaskFolder> rename(qstring title) const;
  awaitable<TaskFolder> setDescription(qstring description) const;
  awaitable<TaskFolder> setPinned(bool pinned) const;
  awaitable<TaskFolder> setColor(std::optional<PaletteColor> color) const;
  awaitable<TaskFolder> setSymbol(std::optional<ListSymbol> symbol) const;

 private:
  friend class WorkspaceHandle;
  TaskFolderHandle(WorkspaceHandle workspace, std::int64_t id) : workspace_(std::move(workspace)), id_(id) {}

  WorkspaceHandle workspace_;
  std::int64_t id_;
};

// A saved task view of a workspace. Made by WorkspaceHandle::savedTaskView(id); holds
// `workspace.id`, `id`.
class SavedTaskViewHandle {
 public:
  std::shared_ptr<CommandSender> client() const { return workspace_.client(); }
  WorkspaceHandle workspace() const { return workspace_; }
  std::int64_t id() const { return id_; }

  awaitable<SavedTaskView> update(TaskViewScope scope, TagFilter tags, std::vector<TaskPriority> priorities,
                                  std::optional<std::vector<TaskSize>> sizes, TaskSort sort, bool descending) const;
  awaitable<SavedTaskView> rename(qstring name) const;
  awaitable<SavedTaskView> setSymbol(std::optional<ListSymbol> symbol) const;
  awaitable<SavedTaskView> delete_() const;

 private:
  friend class WorkspaceHandle;
  SavedTaskViewHandle(WorkspaceHandle workspace, std::int64_t id) : workspace_(std::move(workspace)), id_(id) {}

  WorkspaceHandle workspace_;
  std::int64_t id_;
};

// A tag of a workspace. Made by WorkspaceHandle::tag(id); holds `workspace.id`, `id`.
class TagHandle {
 public:
  std::shared_ptr<CommandSender> client() const { return workspace_.client(); }
  WorkspaceHandle workspace() const { return workspace_; }
  std::int64_t id() const { return id_; }

  awaitable<Tag> rename(qstring name) const;
  awaitable<Tag> setGroup(std::optional<qstring> groupName) const;
  awaitable<Tag> delete_() const;
  awaitable<QuorvaneTask> setTagged(std::int64_t taskID, bool tagged) const;
  awaitable<std::vector<QuorvaneTask>> setTasksTagged(std::vector<std::int64_t> taskIDs, bool tagged) const;

 private:
  friend class WorkspaceHandle;
  TagHandle(WorkspaceHandle workspace, std::int64_t id) : workspace_(std::move(workspace)), id_(id) {}

  WorkspaceHandle workspace_;
  std::int64_t id_;
};

}  // namespace quorvane
