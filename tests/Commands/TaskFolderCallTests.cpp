// Task folder, saved view and tag calls.

#include "CallTables.hpp"
#include "QuorvaneKit/Commands/TaskFolderCalls.hpp"

namespace quorvane::testing {

// Checks the calls that organise tasks: folders first, then saved views, then tags and the tagging
// of tasks. Each row names the result type, makes one call and states the record it should send;
// the two reorder rows with empty lists also supply an empty answer. All of them work in workspace
// 2, so workspace_id leads the arguments in every record. The rows are independent samples, and
// deleting folder 8 early in the table doesn't affect the later rows that use it.
std::vector<CallRow> taskFolderCallRows() {
  // A missing optional leaves its key out of the record: setTaskFolderColor and
  // setTaskFolderSymbol with std::nullopt send just workspace_id and folder_id, and setTagGroup
  // sends just workspace_id and tag_id. No null is written. Values that merely look empty do stay,
  // so a description of "" and a pinned or tagged flag of false are both sent. Dropping them would
  // turn a request to unpin into one that says nothing about pinning. The reorder calls keep the
  // caller's sequence, since the order is the message: {8, 3} goes out as [8,3], not sorted.
  return {
      row<list<TaskFolder>>([](auto& s) { return listTaskFolders(s, 2); },
                            R"({"type":"listTaskFolders","args":{"workspace_id":2}})"),
      row<TaskFolder>([](auto& s) { return createTaskFolder(s, 2, "Errands"); },
                      R"({"type":"createTaskFolder","args":{"workspace_id":2,"title":"Errands"}})"),
      row<TaskFolder>([](auto& s) { return deleteTaskFolder(s, 2, 8); },
                      R"({"type":"deleteTaskFolder","args":{"workspace_id":2,"folder_id":8}})"),
      row<TaskFolder>([](auto& s) { return renameTaskFolder(s, 2, 8, "Chores"); },
                      R"({"type":"renameTaskFolder","args":{"workspace_id":2,"folder_id":8,"title":"Chores"}})"),
      row<TaskFolder>([](auto& s) { return setTaskFolderDescription(s, 2, 8, ""); },
                      R"({"type":"setTaskFolderDescription","args":{"workspace_id":2,"folder_id":8,"description":""}})"),
      row<TaskFolder>([](auto& s) { return setTaskFolderPinned(s, 2, 8, false); },
                      R"({"type":"setTaskFolderPinned","args":{"workspace_id":2,"folder_id":8,"pinned":false}})"),
      row<TaskFolder>([](auto& s) { return setTaskFolderColor(s, 2, 8, std::nullopt); },
                      R"({"type":"setTaskFolderColor","args":{"workspace_id":2,"folder_id":8}})"),
      row<TaskFolder>([](auto& s) { return setTaskFolderColor(s, 2, 8, PaletteColor::init("blue")); },
                      R"({"type":"setTaskFolderColor","args":{"workspace_id":2,"folder_id":8,"color":"blue"}})"),
      row<TaskFolder>([](auto& s) { return setTaskFolderSymbol(s, 2, 8, std::nullopt); },
                      R"({"type":"setTaskFolderSymbol","args":{"workspace_id":2,"folder_id":8}})"),
      row<TaskFolder>([](auto& s) { return setTaskFolderSymbol(s, 2, 8, ListSymbol::init("cart")); },
                      R"({"type":"setTaskFolderSymbol","args":{"workspace_id":2,"folder_id":8,"symbol":"cart"}})"),
      row<list<TaskFolder>>([](auto& s) { return reorderTaskFolders(s, 2, {8, 3}); },
                            R"({"type":"reorderTaskFolders","args":{"workspace_id":2,"folder_ids":[8,3]}})"),
      row<list<TaskFolder>>([](auto& s) { return reorderTaskFolders(s, 2, {}); },
                            R"({"type":"reorderTaskFolders","args":{"workspace_id":2,"folder_ids":[]}})", "[]"),

      row<list<SavedTaskView>>([](auto& s) { return listSavedTaskViews(s, 2); },
                               R"({"type":"listSavedTaskViews","args":{"workspace_id":2}})"),
      row<SavedTaskView>(
          [](auto& s) {
            // The scope is given as JSON text, so "inbox" needs its inner quotes to be parsed as a
            // string. Priorities are a plain list, here with one entry, while sizes are optional:
            // std::nullopt makes the record go straight from "priorities" to "sort" with no
            // "sizes" key between them.
            return createSavedTaskView(s, 2, "Urgent", fromJSON<TaskViewScope>(R"("inbox")"),
                                       fromJSON<TagFilter>(R"({"with":[1],"without":[]})"), {TaskPriority::urgent},
                                       std::nullopt, TaskSort::dueDate, true);
          },
          R"({"type":"createSavedTaskView","args":{"workspace_id":2,"name":"Urgent","scope":"inbox","tags":{"with":[1],"without":[]},)"
          R"("priorities":["urgent"],"sort":"dueDate","descending":true}})"),
      row<SavedTaskView>(
          [](auto& s) {
            // Here the scope text is 8 without inner quotes, so it is parsed as a number and must
            // be sent as "scope":8, not "8". The empty braces give an empty priorities list, which
            // is still written as []. TaskSort::init("effort") builds the sort from text, and the
            // record carries that same text.
            return createSavedTaskView(s, 2, "Big", fromJSON<TaskViewScope>("8"), fromJSON<TagFilter>(R"({"with":[],"without":[]})"),
                                       {}, list<TaskSize>{TaskSize(5), TaskSize(8)}, TaskSort::init("effort"), false);
          },
          R"({"type":"createSavedTaskView","args":{"workspace_id":2,"name":"Big","scope":8,"tags":{"with":[],"without":[]},)"
          R"("priorities":[],"sizes":[5,8],"sort":"effort","descending":false}})"),
      row<SavedTaskView>(
          [](auto& s) {
            // The list of sizes is present but empty, so "sizes":[] is sent, in contrast to the
            // first createSavedTaskView row, where the key is absent. An update identifies its
            // view by view_id 11 and carries no name; renaming has a call of its own. Priorities
            // keep the order given, high before low.
            return updateSavedTaskView(s, 2, 11, fromJSON<TaskViewScope>(R"("all")"),
                                       fromJSON<TagFilter>(R"({"with":[],"without":[2]})"), {TaskPriority::high, TaskPriority::low},
                                       list<TaskSize>{}, TaskSort::created, false);
          },
          R"({"type":"updateSavedTaskView","args":{"workspace_id":2,"view_id":11,"scope":"all","tags":{"with":[],"without":[2]},)"
          R"("priorities":["high","low"],"sizes":[],"sort":"created","descending":false}})"),
      row<SavedTaskView>([](auto& s) { return renameSavedTaskView(s, 2, 11, "Soon"); },
                         R"({"type":"renameSavedTaskView","args":{"workspace_id":2,"view_id":11,"name":"Soon"}})"),
      row<SavedTaskView>([](auto& s) { return setSavedTaskViewSymbol(s, 2, 11, std::nullopt); },
                         R"({"type":"setSavedTaskViewSymbol","args":{"workspace_id":2,"view_id":11}})"),
      row<SavedTaskView>([](auto& s) { return setSavedTaskViewSymbol(s, 2, 11, ListSymbol::init("flag")); },
                         R"({"type":"setSavedTaskViewSymbol","args":{"workspace_id":2,"view_id":11,"symbol":"flag"}})"),
      row<list<SavedTaskView>>([](auto& s) { return reorderSavedTaskViews(s, 2, {11, 10}); },
                               R"({"type":"reorderSavedTaskViews","args":{"workspace_id":2,"view_ids":[11,10]}})"),
      row<SavedTaskView>([](auto& s) { return deleteSavedTaskView(s, 2, 11); },
                         R"({"type":"deleteSavedTaskView","args":{"workspace_id":2,"view_id":11}})"),

      row<list<Tag>>([](auto& s) { return listTags(s, 2); }, R"({"type":"listTags","args":{"workspace_id":2}})"),
      row<Tag>([](auto& s) { return createTag(s, 2, "home", std::nullopt); },
               R"({"type":"createTag","args":{"workspace_id":2,"name":"home"}})"),
      row<Tag>([](auto& s) { return createTag(s, 2, "home", "Places"); },
               R"({"type":"createTag","args":{"workspace_id":2,"name":"home","group_name":"Places"}})"),
      row<Tag>([](auto& s) { return renameTag(s, 2, 6, "house"); },
               R"({"type":"renameTag","args":{"workspace_id":2,"tag_id":6,"name":"house"}})"),
      row<Tag>([](auto& s) { return setTagGroup(s, 2, 6, std::nullopt); },
               R"({"type":"setTagGroup","args":{"workspace_id":2,"tag_id":6}})"),
      row<Tag>([](auto& s) { return setTagGroup(s, 2, 6, "Places"); },
               R"({"type":"setTagGroup","args":{"workspace_id":2,"tag_id":6,"group_name":"Places"}})"),
      row<list<Tag>>([](auto& s) { return setTagGroupSymbol(s, 2, "Places", ListSymbol::init("map")); },
                     R"({"type":"setTagGroupSymbol","args":{"workspace_id":2,"group_name":"Places","symbol":"map"}})"),
      row<list<Tag>>([](auto& s) { return setTagGroupSymbol(s, 2, "Places", std::nullopt); },
                     R"({"type":"setTagGroupSymbol","args":{"workspace_id":2,"group_name":"Places"}})"),
      row<list<Tag>>([](auto& s) { return reorderTags(s, 2, {}); },
                     R"({"type":"reorderTags","args":{"workspace_id":2,"tag_ids":[]}})", "[]"),
      row<Tag>([](auto& s) { return deleteTag(s, 2, 6); }, R"({"type":"deleteTag","args":{"workspace_id":2,"tag_id":6}})"),
      row<QuorvaneTask>([](auto& s) { return setTagged(s, 2, 6, 40, true); },
                        R"({"type":"setTagged","args":{"workspace_id":2,"tag_id":6,"task_id":40,"tagged":true}})"),
      row<list<QuorvaneTask>>([](auto& s) { return setTasksTagged(s, 2, 6, {40, 41}, false); },
                              R"({"type":"setTasksTagged","args":{"workspace_id":2,"tag_id":6,"task_ids":[40,41],"tagged":false}})"),
  };
}

// A folder, view or tag call is exercised here only if the table has a row for it, so a new call
// or a new optional argument needs its own row.
TEST(TaskFolderCalls, SendTheirRecordsAndReadTheirResults) { runRows(taskFolderCallRows()); }

}  // namespace quorvane::testing
