// Written by tools/catalogue from calls.table. Do not edit.
#pragma once

// Task calls: listing and counting tasks, creating them from fields or from a line of text, parsing
// task input, and changing one task or many at once. Each call sends the server method of its own
// name and returns the reply's data decoded as its result; it checks nothing and passes every
// failure on unchanged. The sender is needed only while the call is made: its operation holds what
// it uses from then on (the client, and a keyed sender's key), so a temporary sender
// (`listTasks(client->keyed("k"), …)`), or one dropped before the operation is awaited, is safe.

#include <cstdint>
#include <optional>
#include <vector>

#include "QuorvaneKit/Async/Async.hpp"
#include "QuorvaneKit/Tasks/DayFilter.hpp"
#include "QuorvaneKit/Tasks/TaskFolderFilter.hpp"
#include "QuorvaneKit/Tasks/TaskListing.hpp"
#include "QuorvaneKit/Tasks/TaskSize.hpp"
#include "QuorvaneKit/Tasks/Tasks.hpp"
#include "QuorvaneKit/Transport/SenderRef.hpp"
#include "QuorvaneKit/Wire/Text.hpp"

namespace quorvane {
awaitable<TaskPage> listTasks(SenderRef sender, std::optional<std::vector<std::int64_t>> ids,
                              std::optional<std::int64_t> workspaceID, std::optional<TaskFolderFilter> folder,
                              std::optional<std::vector<TaskStatus>> statuses,
                              std::optional<std::vector<TaskPriority>> priorities,
                              std::optional<std::vector<TaskSize>> sizes, std::optional<DayFilter> startDate,
                              std::optional<DayFilter> dueDate, std::optional<TaskAssignee> assignee,
                              std::optional<TagFilter> tags, std::optional<qstring> query, std::optional<TaskSort> sort,
                              std::optional<bool> descending, std::optional<std::int64_t> offset,
                              std::optional<std::int64_t> limit, std::optional<std::int64_t> around);
awaitable<std::vector<TaskDailyCount>> listTaskDailyCounts(SenderRef sender, std::int64_t workspaceID,
                                                           std::int64_t days);
awaitable<QuorvaneTask> createTask(SenderRef sender, std::int64_t workspaceID, qstring title,
                                   std::optional<std::int64_t> folderID, std::optional<TaskPriority> priority,
                                   std::optional<TaskSize> size, std::optional<TaskAssignee> assignee,
                                   std::optional<qstring> description, std::optional<qstring> startDate,
                                   std::optional<qstring> startTime, std::optional<qstring> dueDate,
                                   std::optional<qstring> dueTime, std::optional<std::vector<std::int64_t>> tagIDs);
awaitable<ParsedTaskInput> parseTaskInput(SenderRef sender, std::int64_t workspaceID, qstring text);
awaitable<QuorvaneTask> createTaskFromText(SenderRef sender, std::int64_t workspaceID, qstring text,
                                           std::optional<std::int64_t> folderID, std::optional<TaskPriority> priority,
                                           std::optional<TaskSize> size,
                                           std::optional<std::vector<std::int64_t>> tagIDs);
awaitable<QuorvaneTask> renameTask(SenderRef sender, std::int64_t workspaceID, std::int64_t taskID, qstring title);
awaitable<QuorvaneTask> setTaskPriority(SenderRef sender, std::int64_t workspaceID, std::int64_t taskID,
                                        TaskPriority priority);
awaitable<QuorvaneTask> setTaskSize(SenderRef sender, std::int64_t workspaceID, std::int64_t taskID,
                                    std::optional<TaskSize> size);
awaitable<QuorvaneTask> setTaskAssignee(SenderRef sender, std::int64_t workspaceID, std::int64_t taskID,
                                        std::optional<TaskAssignee> assignee);
awaitable<QuorvaneTask> editTaskDescription(SenderRef sender, std::int64_t workspaceID, std::int64_t taskID,
                                            qstring description);
awaitable<QuorvaneTask> scheduleTask(SenderRef sender, std::int64_t workspaceID, std::int64_t taskID,
                                     std::optional<qstring> startDate, std::optional<qstring> startTime,
                                     std::optional<qstring> dueDate, std::optional<qstring> dueTime);
awaitable<QuorvaneTask> moveTask(SenderRef sender, std::int64_t workspaceID, std::int64_t taskID,
                                 std::optional<std::int64_t> folderID);
awaitable<QuorvaneTask> deleteTask(SenderRef sender, std::int64_t workspaceID, std::int64_t taskID);
awaitable<std::vector<QuorvaneTask>> setTasksPriority(SenderRef sender, std::int64_t workspaceID,
                                                      std::vector<std::int64_t> taskIDs, TaskPriority priority);
awaitable<std::vector<QuorvaneTask>> setTasksAssignee(SenderRef sender, std::int64_t workspaceID,
                                                      std::vector<std::int64_t> taskIDs,
                                                      std::optional<TaskAssignee> assignee);
awaitable<std::vector<QuorvaneTask>> setTasksDay(SenderRef sender, std::int64_t workspaceID,
                                                 std::vector<std::int64_t> taskIDs, TaskDay which,
                                                 std::optional<qstring> day);
awaitable<std::vector<QuorvaneTask>> moveTasks(SenderRef sender, std::int64_t workspaceID,
                                               std::vector<std::int64_t> taskIDs, std::optional<std::int64_t> folderID);
awaitable<std::vector<QuorvaneTask>> deleteTasks(SenderRef sender, std::int64_t workspaceID,
                                                 std::vector<std::int64_t> taskIDs);
awaitable<std::vector<QuorvaneTask>> changeTasksStatus(SenderRef sender, std::int64_t workspaceID,
                                                       std::vector<std::int64_t> taskIDs, TaskStatus status);

}  // namespace quorvane
