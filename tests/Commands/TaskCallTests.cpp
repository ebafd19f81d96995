// Task calls.

#include "CallTables.hpp"
#include "QuorvaneKit/Commands/TaskCalls.hpp"

namespace quorvane::testing {

// Covers the calls that read, create and change tasks, first one task at a time and then in
// batches that take a list of task ids. Each row ties a typed call to the exact record expected
// from it, and a few also feed back an answer to exercise how results and errors are read. Most
// optional parameters appear both absent and filled, because leaving a key out and sending a value
// are different requests. Workspace 2 and tasks 40 and 41 recur only as sample numbers: no row
// depends on what an earlier one did.
std::vector<CallRow> taskCallRows() {
  // Two kinds of "none" meet in this table. TaskPriority::none is a real value and is sent as
  // "priority":"none", whereas a bare none passed to setTaskSize, setTaskAssignee or moveTask
  // removes the key. Optional keys are dropped independently: scheduleTask with a start date, no
  // start time, a due date and 17:30 sends three of its four schedule keys. In setTasksDay,
  // "which" stays even when the day is none, since it still tells due from start. An empty
  // task_ids list is sent as [], and the answer [] is a valid list there, though the same text
  // fails to read as a TaskPage.
  return {
      // Every member of the query is optional: none of them is still a query.
      row<TaskPage>(
          [](auto& s) { return listTasks(s, none, none, none, none, none, none, none, none, none, none, none, none, none, none, none, none); },
          R"({"type":"listTasks","args":{}})"),
      row<TaskPage>(
          [](auto& s) {
            // Fills all the query members at once, with values chosen so that a mix-up shows. The
            // last three numbers are positional: 20 is the offset, 10 the limit and 40 the task to
            // list around. The empty ids and priorities lists must appear as [], unlike none,
            // which would drop them. A DayFilter has two shapes: one day is a bare string, as in
            // start_date, and a pair is a two-element array, as in due_date.
            // TaskStatus::init("blocked") makes a status from text, and that text is sent as it
            // stands next to the named "incomplete".
            return listTasks(s, list<std::int64_t>{}, 2, fromJSON<TaskFolderFilter>(R"("inbox")"),
                             list<TaskStatus>{TaskStatus::incomplete, TaskStatus::init("blocked")}, list<TaskPriority>{},
                             list<TaskSize>{TaskSize(3)}, fromJSON<DayFilter>(R"("2024-03-01")"),
                             fromJSON<DayFilter>(R"(["2024-03-02","2024-03-03"])"), fromJSON<TaskAssignee>(R"({"kind":"user"})"),
                             fromJSON<TagFilter>(R"({"with":[6],"without":[]})"), "milk", TaskSort::title, true, 20, 10, 40);
          },
          R"({"type":"listTasks","args":{"ids":[],"workspace_id":2,"folder":"inbox","statuses":["incomplete","blocked"],"priorities":[],)"
          R"("sizes":[3],"start_date":"2024-03-01","due_date":["2024-03-02","2024-03-03"],"assignee":{"kind":"user"},)"
          R"("tags":{"with":[6],"without":[]},"query":"milk","sort":"title","descending":true,"offset":20,"limit":10,"around":40}})"),
      // A page, not a bare list of tasks.
      row<TaskPage>(
          [](auto& s) { return listTasks(s, none, 2, none, none, none, none, none, none, none, none, none, none, none, none, none, none); },
          R"({"type":"listTasks","args":{"workspace_id":2}})", "[]",
          "error TransportError mayHaveRun: The answer couldn’t be read."),
      row<list<TaskDailyCount>>([](auto& s) { return listTaskDailyCounts(s, 2, 7); },
                                R"({"type":"listTaskDailyCounts","args":{"workspace_id":2,"days":7}})"),
      row<QuorvaneTask>(
          [](auto& s) { return createTask(s, 2, "Buy milk", none, none, none, none, none, none, none, none, none, none); },
          R"({"type":"createTask","args":{"workspace_id":2,"title":"Buy milk"}})"),
      row<QuorvaneTask>(
          [](auto& s) {
            // The dates and times are four neighbouring text arguments that the compiler can't
            // tell apart, so each has its own value: 2024-03-01 at 09:00 for the start, 2024-03-02
            // at 18:00 for the due day. Two workspace ids also appear at different depths. The 2
            // belongs to the call and the 5 to the agent inside assignee, and neither may
            // overwrite the other. The 8 becomes folder_id, and the size goes out as the bare
            // number 2.
            return createTask(s, 2, "Buy milk", 8, TaskPriority::high, TaskSize(2),
                              fromJSON<TaskAssignee>(R"({"kind":"agent","workspace_id":5})"), "2 litres", "2024-03-01", "09:00",
                              "2024-03-02", "18:00", list<std::int64_t>{6});
          },
          R"({"type":"createTask","args":{"workspace_id":2,"title":"Buy milk","folder_id":8,"priority":"high","size":2,)"
          R"("assignee":{"kind":"agent","workspace_id":5},"description":"2 litres","start_date":"2024-03-01","start_time":"09:00",)"
          R"("due_date":"2024-03-02","due_time":"18:00","tag_ids":[6]}})"),
      row<ParsedTaskInput>([](auto& s) { return parseTaskInput(s, 2, "milk tomorrow !high"); },
                           R"({"type":"parseTaskInput","args":{"workspace_id":2,"text":"milk tomorrow !high"}})"),
      row<QuorvaneTask>([](auto& s) { return createTaskFromText(s, 2, "milk tomorrow", none, none, none, none); },
                        R"({"type":"createTaskFromText","args":{"workspace_id":2,"text":"milk tomorrow"}})"),
      row<QuorvaneTask>(
          [](auto& s) { return createTaskFromText(s, 2, "milk", 8, TaskPriority::init("someday"), TaskSize(1), list<std::int64_t>{}); },
          R"({"type":"createTaskFromText","args":{"workspace_id":2,"text":"milk","folder_id":8,"priority":"someday","size":1,"tag_ids":[]}})"),
      row<QuorvaneTask>([](auto& s) { return renameTask(s, 2, 40, "Buy oat milk"); },
                        R"({"type":"renameTask","args":{"workspace_id":2,"task_id":40,"title":"Buy oat milk"}})"),
      row<QuorvaneTask>([](auto& s) { return setTaskPriority(s, 2, 40, TaskPriority::none); },
                        R"({"type":"setTaskPriority","args":{"workspace_id":2,"task_id":40,"priority":"none"}})"),
      row<QuorvaneTask>([](auto& s) { return setTaskSize(s, 2, 40, none); },
                        R"({"type":"setTaskSize","args":{"workspace_id":2,"task_id":40}})"),
      row<QuorvaneTask>([](auto& s) { return setTaskSize(s, 2, 40, TaskSize(13)); },
                        R"({"type":"setTaskSize","args":{"workspace_id":2,"task_id":40,"size":13}})"),
      row<QuorvaneTask>([](auto& s) { return setTaskAssignee(s, 2, 40, none); },
                        R"({"type":"setTaskAssignee","args":{"workspace_id":2,"task_id":40}})"),
      row<QuorvaneTask>([](auto& s) { return setTaskAssignee(s, 2, 40, fromJSON<TaskAssignee>(R"({"kind":"user"})")); },
                        R"({"type":"setTaskAssignee","args":{"workspace_id":2,"task_id":40,"assignee":{"kind":"user"}}})"),
      row<QuorvaneTask>([](auto& s) { return editTaskDescription(s, 2, 40, "oat"); },
                        R"({"type":"editTaskDescription","args":{"workspace_id":2,"task_id":40,"description":"oat"}})"),
      row<QuorvaneTask>([](auto& s) { return scheduleTask(s, 2, 40, none, none, none, none); },
                        R"({"type":"scheduleTask","args":{"workspace_id":2,"task_id":40}})"),
      row<QuorvaneTask>([](auto& s) { return scheduleTask(s, 2, 40, "2024-03-01", none, "2024-03-04", "17:30"); },
                        R"({"type":"scheduleTask","args":{"workspace_id":2,"task_id":40,"start_date":"2024-03-01","due_date":"2024-03-04","due_time":"17:30"}})"),
      row<QuorvaneTask>([](auto& s) { return moveTask(s, 2, 40, none); },
                        R"({"type":"moveTask","args":{"workspace_id":2,"task_id":40}})"),
      row<QuorvaneTask>([](auto& s) { return moveTask(s, 2, 40, 8); },
                        R"({"type":"moveTask","args":{"workspace_id":2,"task_id":40,"folder_id":8}})"),
      row<QuorvaneTask>([](auto& s) { return deleteTask(s, 2, 40); },
                        R"({"type":"deleteTask","args":{"workspace_id":2,"task_id":40}})",
                        "error " R"({"code":"notFound","message":"No such task."})", "error ServerError notFound: No such task."),

      row<list<QuorvaneTask>>([](auto& s) { return setTasksPriority(s, 2, {}, TaskPriority::low); },
                              R"({"type":"setTasksPriority","args":{"workspace_id":2,"task_ids":[],"priority":"low"}})", "[]"),
      row<list<QuorvaneTask>>([](auto& s) { return setTasksAssignee(s, 2, {40, 41}, none); },
                              R"({"type":"setTasksAssignee","args":{"workspace_id":2,"task_ids":[40,41]}})"),
      row<list<QuorvaneTask>>(
          [](auto& s) { return setTasksAssignee(s, 2, {40}, fromJSON<TaskAssignee>(R"({"kind":"agent","workspace_id":2})")); },
          R"({"type":"setTasksAssignee","args":{"workspace_id":2,"task_ids":[40],"assignee":{"kind":"agent","workspace_id":2}}})"),
      row<list<QuorvaneTask>>([](auto& s) { return setTasksDay(s, 2, {40}, TaskDay::due, none); },
                              R"({"type":"setTasksDay","args":{"workspace_id":2,"task_ids":[40],"which":"due"}})"),
      row<list<QuorvaneTask>>([](auto& s) { return setTasksDay(s, 2, {40}, TaskDay::start, "2024-03-05"); },
                              R"({"type":"setTasksDay","args":{"workspace_id":2,"task_ids":[40],"which":"start","day":"2024-03-05"}})"),
      row<list<QuorvaneTask>>([](auto& s) { return moveTasks(s, 2, {40, 41}, none); },
                              R"({"type":"moveTasks","args":{"workspace_id":2,"task_ids":[40,41]}})"),
      row<list<QuorvaneTask>>([](auto& s) { return moveTasks(s, 2, {40}, 8); },
                              R"({"type":"moveTasks","args":{"workspace_id":2,"task_ids":[40],"folder_id":8}})"),
      row<list<QuorvaneTask>>([](auto& s) { return deleteTasks(s, 2, {40}); },
                              R"({"type":"deleteTasks","args":{"workspace_id":2,"task_ids":[40]}})"),
      row<list<QuorvaneTask>>([](auto& s) { return changeTasksStatus(s, 2, {40, 41}, TaskStatus::completed); },
                              R"({"type":"changeTasksStatus","args":{"workspace_id":2,"task_ids":[40,41],"status":"completed"}})"),
  };
}

// The rows carry their own expectations, so this single test covers successful calls and scripted
// failures alike, including the deleteTask row that expects a notFound error.
TEST(TaskCalls, SendTheirRecordsAndReadTheirResults) { runRows(taskCallRows()); }

}  // namespace quorvane::testing
