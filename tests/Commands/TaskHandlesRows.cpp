// Written by tools/catalogue from handles.table. Do not edit.

// Every method of the handles of TaskHandles, through the recording sender: the header it
// sends (held identifiers 2, 5 and 9, outermost first; its own arguments 101, "a2", ...
// by position) and the result it gives.

#include "HandleRows.hpp"
#include "QuorvaneKit/Commands/TaskHandles.hpp"

namespace quorvane::testing {

std::vector<CallRow> taskHandlesRows() {
  return {
      // TaskHandle.
      row<QuorvaneTask>([](RecordingSender& s) { return workspace(s, 2).task(5).rename("a1"); },
                        R"({"type":"renameTask","args":{"workspace_id":2,"task_id":5,"title":"a1"}})"),
      row<QuorvaneTask>([](RecordingSender& s) { return workspace(s, 2).task(5).setPriority(sample<TaskPriority>()); },
                        std::string(R"({"type":"setTaskPriority","args":{"workspace_id":2,"task_id":5,"priority":)") + toJSON(sample<TaskPriority>()) + R"(}})"),
      row<QuorvaneTask>([](RecordingSender& s) { return workspace(s, 2).task(5).setSize(sample<TaskSize>()); },
                        std::string(R"({"type":"setTaskSize","args":{"workspace_id":2,"task_id":5,"size":)") + toJSON(sample<TaskSize>()) + R"(}})"),
      row<QuorvaneTask>([](RecordingSender& s) { return workspace(s, 2).task(5).setAssignee(sample<TaskAssignee>()); },
                        std::string(R"({"type":"setTaskAssignee","args":{"workspace_id":2,"task_id":5,"assignee":)") + toJSON(sample<TaskAssignee>()) + R"(}})"),
      row<QuorvaneTask>([](RecordingSender& s) { return workspace(s, 2).task(5).editDescription("a1"); },
                        R"({"type":"editTaskDescription","args":{"workspace_id":2,"task_id":5,"description":"a1"}})"),
      row<QuorvaneTask>([](RecordingSender& s) { return workspace(s, 2).task(5).schedule("a1", "a2", "a3", "a4"); },
                        R"({"type":"scheduleTask","args":{"workspace_id":2,"task_id":5,"start_date":"a1","start_time":"a2","due_date":"a3","due_time":"a4"}})"),
      row<QuorvaneTask>([](RecordingSender& s) { return workspace(s, 2).task(5).move(101); },
                        R"({"type":"moveTask","args":{"workspace_id":2,"task_id":5,"folder_id":101}})"),
      row<QuorvaneTask>([](RecordingSender& s) { return workspace(s, 2).task(5).delete_(); },
                        R"({"type":"deleteTask","args":{"workspace_id":2,"task_id":5}})"),
      row<std::vector<Session>>([](RecordingSender& s) { return workspace(s, 2).task(5).listSessions(); },
                                R"({"type":"listTaskSessions","args":{"workspace_id":2,"task_id":5}})"),
      // TaskFolderHandle.
      row<TaskFolder>([](RecordingSender& s) { return workspace(s, 2).taskFolder(5).delete_(); },
                      R"({"type":"deleteTaskFolder","args":{"workspace_id":2,"folder_id":5}})"),
      row<TaskFolder>([](RecordingSender& s) { return workspace(s, 2).taskFolder(5).rename("a1"); },
                      R"({"type":"renameTaskFolder","args":{"workspace_id":2,"folder_id":5,"title":"a1"}})"),
      row<TaskFolder>([](RecordingSender& s) { return workspace(s, 2).taskFolder(5).setDescription("a1"); },
                      R"({"type":"setTaskFolderDescription","args":{"workspace_id":2,"folder_id":5,"description":"a1"}})"),
      row<TaskFolder>([](RecordingSender& s) { return workspace(s, 2).taskFolder(5).setPinned(true); },
                      R"({"type":"setTaskFolderPinned","args":{"workspace_id":2,"folder_id":5,"pinned":true}})"),
      row<TaskFolder>([](RecordingSender& s) { return workspace(s, 2).taskFolder(5).setColor(sample<PaletteColor>()); },
                      std::string(R"({"type":"setTaskFolderColor","args":{"workspace_id":2,"folder_id":5,"color":)") + toJSON(sample<PaletteColor>()) + R"(}})"),
      row<TaskFolder>([](RecordingSender& s) { return workspace(s, 2).taskFolder(5).setSymbol(sample<ListSymbol>()); },
                      std::string(R"({"type":"setTaskFolderSymbol","args":{"workspace_id":2,"folder_id":5,"symbol":)") + toJSON(sample<ListSymbol>()) + R"(}})"),
      // SavedTaskViewHandle.
      row<SavedTaskView>([](RecordingSender& s) { return workspace(s, 2).savedTaskView(5).update(sample<TaskViewScope>(), sample<TagFilter>(), sample<std::vector<TaskPriority>>(), sample<std::vector<TaskSize>>(), sample<TaskSort>(), false); },
                         std::string(R"({"type":"updateSavedTaskView","args":{"workspace_id":2,"view_id":5,"scope":)") + toJSON(sample<TaskViewScope>()) + R"(,"tags":)" + toJSON(sample<TagFilter>()) + R"(,"priorities":)" + toJSON(sample<std::vector<TaskPriority>>()) + R"(,"sizes":)" + toJSON(sample<std::vector<TaskSize>>()) + R"(,"sort":)" + toJSON(sample<TaskSort>()) + R"(,"descending":false}})"),
      row<SavedTaskView>([](RecordingSender& s) { return workspace(s, 2).savedTaskView(5).rename("a1"); },
                         R"({"type":"renameSavedTaskView","args":{"workspace_id":2,"view_id":5,"name":"a1"}})"),
      row<SavedTaskView>([](RecordingSender& s) { return workspace(s, 2).savedTaskView(5).setSymbol(sample<ListSymbol>()); },
                         std::string(R"({"type":"setSavedTaskViewSymbol","args":{"workspace_id":2,"view_id":5,"symbol":)") + toJSON(sample<ListSymbol>()) + R"(}})"),
      row<SavedTaskView>([](RecordingSender& s) { return workspace(s, 2).savedTaskView(5).delete_(); },
                         R"({"type":"deleteSavedTaskView","args":{"workspace_id":2,"view_id":5}})"),
      // TagHandle.
      row<Tag>([](RecordingSender& s) { return workspace(s, 2).tag(5).rename("a1"); },
               R"({"type":"renameTag","args":{"workspace_id":2,"tag_id":5,"name":"a1"}})"),
      row<Tag>([](RecordingSender& s) { return workspace(s, 2).tag(5).setGroup("a1"); },
               R"({"type":"setTagGroup","args":{"workspace_id":2,"tag_id":5,"group_name":"a1"}})"),
      row<Tag>([](RecordingSender& s) { return workspace(s, 2).tag(5).delete_(); },
               R"({"type":"deleteTag","args":{"workspace_id":2,"tag_id":5}})"),
      row<QuorvaneTask>([](RecordingSender& s) { return workspace(s, 2).tag(5).setTagged(101, false); },
                        R"({"type":"setTagged","args":{"workspace_id":2,"tag_id":5,"task_id":101,"tagged":false}})"),
      row<std::vector<QuorvaneTask>>([](RecordingSender& s) { return workspace(s, 2).tag(5).setTasksTagged(list<std::int64_t>{101}, false); },
                                     R"({"type":"setTasksTagged","args":{"workspace_id":2,"tag_id":5,"task_ids":[101],"tagged":false}})"),
  };
}

}  // namespace quorvane::testing
