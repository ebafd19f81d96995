// Written by tools/mockgen from calls.table. Do not edit.

#include "Transport/Mock/MockCallRows.hpp"

#include "QuorvaneKit/Commands/TaskCalls.hpp"

namespace quorvane::testing {

std::vector<MockCallRow> mockTaskCallsRows() {
  return {
      {"listTasks", [](CommandSender& s) { return shown(quorvane::listTasks(s, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {})); }},
      {"listTaskDailyCounts", [](CommandSender& s) { return shown(quorvane::listTaskDailyCounts(s, {}, {})); }},
      {"createTask", [](CommandSender& s) { return shown(quorvane::createTask(s, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {})); }},
      {"parseTaskInput", [](CommandSender& s) { return shown(quorvane::parseTaskInput(s, {}, {})); }},
      {"createTaskFromText", [](CommandSender& s) { return shown(quorvane::createTaskFromText(s, {}, {}, {}, {}, {}, {})); }},
      {"renameTask", [](CommandSender& s) { return shown(quorvane::renameTask(s, {}, {}, {})); }},
      {"setTaskPriority", [](CommandSender& s) { return shown(quorvane::setTaskPriority(s, {}, {}, {})); }},
      {"setTaskSize", [](CommandSender& s) { return shown(quorvane::setTaskSize(s, {}, {}, {})); }},
      {"setTaskAssignee", [](CommandSender& s) { return shown(quorvane::setTaskAssignee(s, {}, {}, {})); }},
      {"editTaskDescription", [](CommandSender& s) { return shown(quorvane::editTaskDescription(s, {}, {}, {})); }},
      {"scheduleTask", [](CommandSender& s) { return shown(quorvane::scheduleTask(s, {}, {}, {}, {}, {}, {})); }},
      {"moveTask", [](CommandSender& s) { return shown(quorvane::moveTask(s, {}, {}, {})); }},
      {"deleteTask", [](CommandSender& s) { return shown(quorvane::deleteTask(s, {}, {})); }},
      {"setTasksPriority", [](CommandSender& s) { return shown(quorvane::setTasksPriority(s, {}, {}, {})); }},
      {"setTasksAssignee", [](CommandSender& s) { return shown(quorvane::setTasksAssignee(s, {}, {}, {})); }},
      {"setTasksDay", [](CommandSender& s) { return shown(quorvane::setTasksDay(s, {}, {}, {}, {})); }},
      {"moveTasks", [](CommandSender& s) { return shown(quorvane::moveTasks(s, {}, {}, {})); }},
      {"deleteTasks", [](CommandSender& s) { return shown(quorvane::deleteTasks(s, {}, {})); }},
      {"changeTasksStatus", [](CommandSender& s) { return shown(quorvane::changeTasksStatus(s, {}, {}, {})); }},
  };
}

}  // namespace quorvane::testing
