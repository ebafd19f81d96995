// Written by tools/catalogue from calls.table. Do not edit.

#include "QuorvaneKit/Commands/TaskCalls.hpp"

#include "QuorvaneKit/Commands/detail/CallSupport.hpp"
#include "QuorvaneKit/Tasks/TaskListing.hpp"
#include "QuorvaneKit/Tasks/Tasks.hpp"

namespace quorvane {

awaitable<TaskPage> listTasks(SenderRef sender, std::optional<std::vector<std::int64_t>> ids,
                              std::optional<std::int64_t> workspaceID, std::optional<TaskFolderFilter> folder,
                              std::optional<std::vector<TaskStatus>> statuses,
                              std::optional<std::vector<TaskPriority>> priorities,
                              std::optional<std::vector<TaskSize>> sizes, std::optional<DayFilter> startDate,
                              std::optional<DayFilter> dueDate, std::optional<TaskAssignee> assignee,
                              std::optional<TagFilter> tags, std::optional<qstring> query, std::optional<TaskSort> sort,
                              std::optional<bool> descending, std::optional<std::int64_t> offset,
                              std::optional<std::int64_t> limit, std::optional<std::int64_t> around) {
  ListTasksRequest request{.ids = std::move(ids), .workspaceID = workspaceID, .folder = std::move(folder),
                           .statuses = std::move(statuses), .priorities = std::move(priorities),
                           .sizes = std::move(sizes), .startDate = std::move(startDate), .dueDate = std::move(dueDate),
                           .assignee = std::move(assignee), .tags = std::move(tags), .query = std::move(query),
                           .sort = std::move(sort), .descending = descending, .offset = offset, .limit = limit,
                           .around = around};
  return sender->call<TaskPage>("listTasks", request);
}

awaitable<std::vector<TaskDailyCount>> listTaskDailyCounts(SenderRef sender, std::int64_t workspaceID,
                                                           std::int64_t days) {
  ListTaskDailyCountsRequest request{.workspaceID = workspaceID, .days = days};
  return sender->call<std::vector<TaskDailyCount>>("listTaskDailyCounts", request);
}

awaitable<QuorvaneTask> createTask(SenderRef sender, std::int64_t workspaceID, qstring title,
                                   std::optional<std::int64_t> folderID, std::optional<TaskPriority> priority,
                                   std::optional<TaskSize> size, std::optional<TaskAssignee> assignee,
                                   std::optional<qstring> description, std::optional<qstring> startDate,
                                   std::optional<qstring> startTime, std::optional<qstring> dueDate,
                                   std::optional<qstring> dueTime, std::optional<std::vector<std::int64_t>> tagIDs) {
  CreateTaskRequest request{.workspaceID = workspaceID, .title = std::move(title), .folderID = folderID,
                            .priority = std::move(priority), .size = std::move(size), .assignee = std::move(assignee),
                            .description = std::move(description), .startDate = std::move(startDate),
                            .startTime = std::move(startTime), .dueDate = std::move(dueDate),
                            .dueTime = std::move(dueTime), .tagIDs = std::move(tagIDs)};
  return sender->call<QuorvaneTask>("createTask", request);
}

awaitable<ParsedTaskInput> parseTaskInput(SenderRef sender, std::int64_t workspaceID, qstring text) {
  ParseTaskInputRequest request{.workspaceID = workspaceID, .text = std::move(text)};
  return sender->call<ParsedTaskInput>("parseTaskInput", request);
}

awaitable<QuorvaneTask> createTaskFromText(SenderRef sender, std::int64_t workspaceID, qstring text,
                                           std::optional<std::int64_t> folderID, std::optional<TaskPriority> priority,
                                           std::optional<TaskSize> size,
                                           std::optional<std::vector<std::int64_t>> tagIDs) {
  CreateTaskFromTextRequest request{.workspaceID = workspaceID, .text = std::move(text), .folderID = folderID,
                                    .priority = std::move(priority), .size = std::move(size),
                                    .tagIDs = std::move(tagIDs)};
  return sender->call<QuorvaneTask>("createTaskFromText", request);
}

awaitable<QuorvaneTask> renameTask(SenderRef sender, std::int64_t workspaceID, std::int64_t taskID, qstring title) {
  RenameTaskRequest request{.workspaceID = workspaceID, .taskID = taskID, .title = std::move(title)};
  return sender->call<QuorvaneTask>("renameTask", request);
}

awaitable<QuorvaneTask> setTaskPriority(SenderRef sender, std::int64_t workspaceID, std::int64_t taskID,
                                        TaskPriority priority) {
  SetTaskPriorityRequest request{.workspaceID = workspaceID, .taskID = taskID, .priority = std::move(priority)};
  return sender->call<QuorvaneTask>("setTaskPriority", request);
}

awaitable<QuorvaneTask> setTaskSize(SenderRef sender, std::int64_t workspaceID, std::int64_t taskID,
                                    std::optional<TaskSize> size) {
  SetTaskSizeRequest request{.workspaceID = workspaceID, .taskID = taskID, .size = std::move(size)};
  return sender->call<QuorvaneTask>("setTaskSize", request);
}

awaitable<QuorvaneTask> setTaskAssignee(SenderRef sender, std::int64_t workspaceID, std::int64_t taskID,
                                        std::optional<TaskAssignee> assignee) {
  SetTaskAssigneeRequest request{.workspaceID = workspaceID, .taskID = taskID, .assignee = std::move(assignee)};
  return sender->call<QuorvaneTask>("setTaskAssignee", request);
}

awaitable<QuorvaneTask> editTaskDescription(SenderRef sender, std::int64_t workspaceID, std::int64_t taskID,
                                            qstring description) {
  EditTaskDescriptionRequest request{.workspaceID = workspaceID, .taskID = taskID,
                                     .description = std::move(description)};
  return sender->call<QuorvaneTask>("editTaskDescription", request);
}

awaitable<QuorvaneTask> scheduleTask(SenderRef sender, std::int64_t workspaceID, std::int64_t taskID,
                                     std::optional<qstring> startDate, std::optional<qstring> startTime,
                                     std::optional<qstring> dueDate, std::optional<qstring> dueTime) {
  ScheduleTaskRequest request{.workspaceID = workspaceID, .taskID = taskID, .startDate = std::move(startDate),
                              .startTime = std::move(startTime), .dueDate = std::move(dueDate),
                              .dueTime = std::move(dueTime)};
  return sender->call<QuorvaneTask>("scheduleTask", request);
}

awaitable<QuorvaneTask> moveTask(SenderRef sender, std::int64_t workspaceID, std::int64_t taskID,
                                 std::optional<std::int64_t> folderID) {
  MoveTaskRequest request{.workspaceID = workspaceID, .taskID = taskID, .folderID = folderID};
  return sender->call<QuorvaneTask>("moveTask", request);
}

awaitable<QuorvaneTask> deleteTask(SenderRef sender, std::int64_t workspaceID, std::int64_t taskID) {
  return sender->call<QuorvaneTask>("deleteTask", DeleteTaskRequest{.workspaceID = workspaceID, .taskID = taskID});
}

awaitable<std::vector<QuorvaneTask>> setTasksPriority(SenderRef sender, std::int64_t workspaceID,
                                                      std::vector<std::int64_t> taskIDs, TaskPriority priority) {
  SetTasksPriorityRequest request{.workspaceID = workspaceID, .taskIDs = std::move(taskIDs),
                                  .priority = std::move(priority)};
  return sender->call<std::vector<QuorvaneTask>>("setTasksPriority", request);
}

awaitable<std::vector<QuorvaneTask>> setTasksAssignee(SenderRef sender, std::int64_t workspaceID,
                                                      std::vector<std::int64_t> taskIDs,
                                                      std::optional<TaskAssignee> assignee) {
  SetTasksAssigneeRequest request{.workspaceID = workspaceID, .taskIDs = std::move(taskIDs),
                                  .assignee = std::move(assignee)};
  return sender->call<std::vector<QuorvaneTask>>("setTasksAssignee", request);
}

awaitable<std::vector<QuorvaneTask>> setTasksDay(SenderRef sender, std::int64_t workspaceID,
                                                 std::vector<std::int64_t> taskIDs, TaskDay which,
                                                 std::optional<qstring> day) {
  SetTasksDayRequest request{.workspaceID = workspaceID, .taskIDs = std::move(taskIDs), .which = std::move(which),
                             .day = std::move(day)};
  return sender->call<std::vector<QuorvaneTask>>("setTasksDay", request);
}

awaitable<std::vector<QuorvaneTask>> moveTasks(SenderRef sender, std::int64_t workspaceID,
                                               std::vector<std::int64_t> taskIDs,
                                               std::optional<std::int64_t> folderID) {
  MoveTasksRequest request{.workspaceID = workspaceID, .taskIDs = std::move(taskIDs), .folderID = folderID};
  return sender->call<std::vector<QuorvaneTask>>("moveTasks", request);
}

awaitable<std::vector<QuorvaneTask>> deleteTasks(SenderRef sender, std::int64_t workspaceID,
                                                 std::vector<std::int64_t> taskIDs) {
  DeleteTasksRequest request{.workspaceID = workspaceID, .taskIDs = std::move(taskIDs)};
  return sender->call<std::vector<QuorvaneTask>>("deleteTasks", request);
}

awaitable<std::vector<QuorvaneTask>> changeTasksStatus(SenderRef sender, std::int64_t workspaceID,
                                                       std::vector<std::int64_t> taskIDs, TaskStatus status) {
  ChangeTasksStatusRequest request{.workspaceID = workspaceID, .taskIDs = std::move(taskIDs),
                                   .status = std::move(status)};
  return sender->call<std::vector<QuorvaneTask>>("changeTasksStatus", request);
}

}  // namespace quorvane
