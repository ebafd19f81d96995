// Written by tools/catalogue from handles.table. Do not edit.

#include "QuorvaneKit/Commands/TaskHandles.hpp"

#include "QuorvaneKit/Commands/HandleSupport.hpp"
#include "QuorvaneKit/Commands/SessionCalls.hpp"
#include "QuorvaneKit/Commands/TaskCalls.hpp"
#include "QuorvaneKit/Commands/TaskFolderCalls.hpp"

namespace quorvane {

awaitable<QuorvaneTask> TaskHandle::rename(qstring title) const {
  auto sender = client();
  auto call = quorvane::renameTask(*sender, workspace_.id(), id_, std::move(title));
  return holding(std::move(sender), std::move(call));
}

awaitable<QuorvaneTask> TaskHandle::setPriority(TaskPriority priority) const {
  auto sender = client();
  auto call = quorvane::setTaskPriority(*sender, workspace_.id(), id_, std::move(priority));
  return holding(std::move(sender), std::move(call));
}

awaitable<QuorvaneTask> TaskHandle::setSize(std::optional<TaskSize> size) const {
  auto sender = client();
  auto call = quorvane::setTaskSize(*sender, workspace_.id(), id_, std::move(size));
  return holding(std::move(sender), std::move(call));
}

awaitable<QuorvaneTask> TaskHandle::setAssignee(std::optional<TaskAssignee> assignee) const {
  auto sender = client();
  auto call = quorvane::setTaskAssignee(*sender, workspace_.id(), id_, std::move(assignee));
  return holding(std::move(sender), std::move(call));
}

awaitable<QuorvaneTask> TaskHandle::editDescription(qstring description) const {
  auto sender = client();
  auto call = quorvane::editTaskDescription(*sender, workspace_.id(), id_, std::move(description));
  return holding(std::move(sender), std::move(call));
}

awaitable<QuorvaneTask> TaskHandle::schedule(std::optional<qstring> startDate, std::optional<qstring> startTime,
                                             std::optional<qstring> dueDate, std::optional<qstring> dueTime) const {
  auto sender = client();
  auto call = quorvane::scheduleTask(*sender, workspace_.id(), id_, std::move(startDate), std::move(startTime),
                                     std::move(dueDate), std::move(dueTime));
  return holding(std::move(sender), std::move(call));
}

awaitable<QuorvaneTask> TaskHandle::move(std::optional<std::int64_t> folderID) const {
  auto sender = client();
  auto call = quorvane::moveTask(*sender, workspace_.id(), id_, folderID);
  return holding(std::move(sender), std::move(call));
}

awaitable<QuorvaneTask> TaskHandle::delete_() const {
  auto sender = client();
  auto call = quorvane::deleteTask(*sender, workspace_.id(), id_);
  return holding(std::move(sender), std::move(call));
}

awaitable<std::vector<Session>> TaskHandle::listSessions() const {
  auto sender = client();
  auto call = quorvane::listTaskSessions(*sender, workspace_.id(), id_);
  return holding(std::move(sender), std::move(call));
}

awaitable<TaskFolder> TaskFolderHandle::delete_() const {
  auto sender = client();
  auto call = quorvane::deleteTaskFolder(*sender, workspace_.id(), id_);
  return holding(std::move(sender), std::move(call));
}

awaitable<TaskFolder> TaskFolderHandle::rename(qstring title) const {
  auto sender = client();
  auto call = quorvane::renameTaskFolder(*sender, workspace_.id(), id_, std::move(title));
  return holding(std::move(sender), std::move(call));
}

awaitable<TaskFolder> TaskFolderHandle::setDescription(qstring description) const {
  auto sender = client();
  auto call = quorvane::setTaskFolderDescription(*sender, workspace_.id(), id_, std::move(description));
  return holding(std::move(sender), std::move(call));
}

awaitable<TaskFolder> TaskFolderHandle::setPinned(bool pinned) const {
  auto sender = client();
  auto call = quorvane::setTaskFolderPinned(*sender, workspace_.id(), id_, pinned);
  return holding(std::move(sender), std::move(call));
}

awaitable<TaskFolder> TaskFolderHandle::setColor(std::optional<PaletteColor> color) const {
  auto sender = client();
  auto call = quorvane::setTaskFolderColor(*sender, workspace_.id(), id_, std::move(color));
  return holding(std::move(sender), std::move(call));
}

awaitable<TaskFolder> TaskFolderHandle::setSymbol(std::optional<ListSymbol> symbol) const {
  auto sender = client();
  auto call = quorvane::setTaskFolderSymbol(*sender, workspace_.id(), id_, std::move(symbol));
  return holding(std::move(sender), std::move(call));
}

awaitable<SavedTaskView> SavedTaskViewHandle::update(TaskViewScope scope, TagFilter tags,
                                                     std::vector<TaskPriority> priorities,
                                                     std::optional<std::vector<TaskSize>> sizes, TaskSort sort,
                                                     bool descending) const {
  auto sender = client();
  auto call = quorvane::updateSavedTaskView(*sender, workspace_.id(), id_, std::move(scope), std::move(tags),
                                            std::move(priorities), std::move(sizes), std::move(sort), descending);
  return holding(std::move(sender), std::move(call));
}

awaitable<SavedTaskView> SavedTaskViewHandle::rename(qstring name) const {
  auto sender = client();
  auto call = quorvane::renameSavedTaskView(*sender, workspace_.id(), id_, std::move(name));
  return holding(std::move(sender), std::move(call));
}

awaitable<SavedTaskView> SavedTaskViewHandle::setSymbol(std::optional<ListSymbol> symbol) const {
  auto sender = client();
  auto call = quorvane::setSavedTaskViewSymbol(*sender, workspace_.id(), id_, std::move(symbol));
  return holding(std::move(sender), std::move(call));
}

awaitable<SavedTaskView> SavedTaskViewHandle::delete_() const {
  auto sender = client();
  auto call = quorvane::deleteSavedTaskView(*sender, workspace_.id(), id_);
  return holding(std::move(sender), std::move(call));
}

awaitable<Tag> TagHandle::rename(qstring name) const {
  auto sender = client();
  auto call = quorvane::renameTag(*sender, workspace_.id(), id_, std::move(name));
  return holding(std::move(sender), std::move(call));
}

awaitable<Tag> TagHandle::setGroup(std::optional<qstring> groupName) const {
  auto sender = client();
  auto call = quorvane::setTagGroup(*sender, workspace_.id(), id_, std::move(groupName));
  return holding(std::move(sender), std::move(call));
}

awaitable<Tag> TagHandle::delete_() const {
  auto sender = client();
  auto call = quorvane::deleteTag(*sender, workspace_.id(), id_);
  return holding(std::move(sender), std::move(call));
}

awaitable<QuorvaneTask> TagHandle::setTagged(std::int64_t taskID, bool tagged) const {
  auto sender = client();
  auto call = quorvane::setTagged(*sender, workspace_.id(), id_, taskID, tagged);
  return holding(std::move(sender), std::move(call));
}

awaitable<std::vector<QuorvaneTask>> TagHandle::setTasksTagged(std::vector<std::int64_t> taskIDs, bool tagged) const {
  auto sender = client();
  auto call = quorvane::setTasksTagged(*sender, workspace_.id(), id_, std::move(taskIDs), tagged);
  return holding(std::move(sender), std::move(call));
}

}  // namespace quorvane
