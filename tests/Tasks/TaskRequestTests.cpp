/*
 * Checks the JSON of requests that create, change, parse or delete tasks, for one task and for
 * many at once. Writing is tested by building a request and comparing its exact text, so key order
 * and left-out members both count. Reading is tested with rows that must come back as given or in
 * normalized form, and with rows that must fail with a certain error kind at a certain path.
 * Throughout, an absent optional leaves no key, while an empty list, a zero or a false is written.
 */
#include <gtest/gtest.h>

#include "QuorvaneKit/Tasks/Tasks.hpp"
#include "support/RecordChecks.hpp"

using namespace quorvane;
using namespace quorvane::testing;

namespace {

TEST(TaskEditing, CreateWritesOnlyWhatIsGiven) {
  // Every optional is spelled out as nullopt, and the text must hold the two required keys alone,
  // with no nulls standing in for the rest.
  expectWire(CreateTaskRequest{.workspaceID = 1,
                               .title = "Buy milk",
                               .folderID = std::nullopt,
                               .priority = std::nullopt,
                               .size = std::nullopt,
                               .assignee = std::nullopt,
                               .description = std::nullopt,
                               .startDate = std::nullopt,
                               .startTime = std::nullopt,
                               .dueDate = std::nullopt,
                               .dueTime = std::nullopt,
                               .tagIDs = std::nullopt},
             R"({"workspace_id":1,"title":"Buy milk"})");
  // The same request with every optional set. The empty tag list is written as [], which keeps "no
  // tags" apart from "tags not given", and the keys follow member order.
  expectWire(CreateTaskRequest{.workspaceID = 1,
                               .title = "Buy milk",
                               .folderID = 2,
                               .priority = TaskPriority::low,
                               .size = 3,
                               .assignee = TaskAssignee::User{},
                               .description = "",
                               .startDate = "2024-05-01",
                               .startTime = "09:00",
                               .dueDate = "2024-05-02",
                               .dueTime = "10:00",
                               .tagIDs = std::vector<std::int64_t>{}},
             R"({"workspace_id":1,"title":"Buy milk","folder_id":2,"priority":"low","size":3,"assignee":{"kind":"user"},)"
             R"("description":"","start_date":"2024-05-01","start_time":"09:00","due_date":"2024-05-02",)"
             R"("due_time":"10:00","tag_ids":[]})");
}

TEST(TaskEditing, OneChangeRequestsLeaveOutAnAbsentChange) {
  // With no folder the key is left out and not written as null. The reading test below accepts a
  // null folder_id as the same request.
  expectWire(MoveTaskRequest{.workspaceID = 1, .taskID = 7, .folderID = std::nullopt}, R"({"workspace_id":1,"task_id":7})");
  expectWire(MoveTaskRequest{.workspaceID = 1, .taskID = 7, .folderID = 4}, R"({"workspace_id":1,"task_id":7,"folder_id":4})");
  expectWire(SetTaskAssigneeRequest{.workspaceID = 1, .taskID = 7, .assignee = std::nullopt},
             R"({"workspace_id":1,"task_id":7})");
  // the assignee carries a workspace id of its own
  expectWire(SetTaskAssigneeRequest{.workspaceID = 1, .taskID = 7, .assignee = TaskAssignee::Agent{3}},
             R"({"workspace_id":1,"task_id":7,"assignee":{"kind":"agent","workspace_id":3}})");
  expectWire(SetTaskSizeRequest{.workspaceID = 1, .taskID = 7, .size = std::nullopt}, R"({"workspace_id":1,"task_id":7})");
  // Sizes are not limited to the known values, so a negative one is written as it stands.
  expectWire(SetTaskSizeRequest{.workspaceID = 1, .taskID = 7, .size = -2}, R"({"workspace_id":1,"task_id":7,"size":-2})");
  // init accepts a word outside the known priorities, and the writer passes it on unchanged.
  expectWire(SetTaskPriorityRequest{.workspaceID = 1, .taskID = 7, .priority = TaskPriority::init("critical")},
             R"({"workspace_id":1,"task_id":7,"priority":"critical"})");
  // Each day and time is optional by itself, so a due date can be sent without a time and without
  // a start.
  expectWire(ScheduleTaskRequest{.workspaceID = 1,
                                 .taskID = 7,
                                 .startDate = std::nullopt,
                                 .startTime = std::nullopt,
                                 .dueDate = "2024-06-01",
                                 .dueTime = std::nullopt},
             R"({"workspace_id":1,"task_id":7,"due_date":"2024-06-01"})");
  expectWire(RenameTaskRequest{.workspaceID = 1, .taskID = 7, .title = ""}, R"({"workspace_id":1,"task_id":7,"title":""})");
  expectWire(EditTaskDescriptionRequest{.workspaceID = 1, .taskID = 7, .description = "x"},
             R"({"workspace_id":1,"task_id":7,"description":"x"})");
  expectWire(DeleteTaskRequest{.workspaceID = 1, .taskID = 7}, R"({"workspace_id":1,"task_id":7})");
}

TEST(TaskEditing, ReadingRequiresTheRequiredKeys) {
  // Output follows member order whatever the input order: the last row gives title first and gets
  // workspace_id first. Its null tag_ids and size read as absent and vanish from the result.
  checkAll<Rewrite>({
      {reread<MoveTaskRequest>, R"({"workspace_id":1,"task_id":7,"folder_id":null})", R"({"workspace_id":1,"task_id":7})"},
      {reread<SetTaskAssigneeRequest>, R"({"workspace_id":1,"task_id":7,"assignee":null})",
       R"({"workspace_id":1,"task_id":7})"},
      {reread<CreateTaskRequest>, R"({"title":"t","workspace_id":1,"tag_ids":null,"size":null})",
       R"({"workspace_id":1,"title":"t"})"},
  });
  // The error kind depends on how a member is bad: a missing required key gives keyNotFound, a
  // null in a required member valueNotFound, and a value of another JSON type typeMismatch. An
  // optional member may be missing but still may not have the wrong type.
  checkAll<Refusal>({
      {reread<RenameTaskRequest>, R"({"workspace_id":1,"task_id":7})", Kind::keyNotFound, "title"},
      {reread<SetTaskPriorityRequest>, R"({"workspace_id":1,"task_id":7,"priority":null})", Kind::valueNotFound, "priority"},
      {reread<DeleteTaskRequest>, R"({"workspace_id":1})", Kind::keyNotFound, "task_id"},
      {reread<CreateTaskRequest>, R"({"workspace_id":1,"title":"t","size":"big"})", Kind::typeMismatch, "size"},
      {reread<CreateTaskRequest>, R"({"workspace_id":1,"title":"t","tag_ids":{}})", Kind::typeMismatch, "tag_ids"},
  });
}

TEST(TaskInput, ParsedInputAndItsTags) {
  // Text to be parsed keeps its outer spaces, so reading a request does not trim it. A tag needs a
  // name, but its tag_id may be missing or null, and name is written first even when tag_id came
  // first.
  checkAll<Rewrite>({
      {reread<ParsedTaskInput>, R"({"title":"Buy milk","tags":[]})"},
      {reread<ParsedTaskInput>, R"({"title":"Buy milk","size":2,"priority":"soon","tags":[{"name":"home","tag_id":4},)"
                                R"({"name":"new"}],"folder":"Errands","folder_id":5})"},
      // the folder's name and id come independently
      {reread<ParsedTaskInput>, R"({"title":"t","tags":[],"folder":"Errands"})"},
      {reread<ParsedTaskInput>, R"({"title":"t","tags":[],"folder_id":5})"},
      {reread<ParsedTaskInput>, R"({"tags":[{"tag_id":null,"name":"x"}],"priority":null,"title":"t"})",
       R"({"title":"t","tags":[{"name":"x"}]})"},
      {reread<ParseTaskInputRequest>, R"({"workspace_id":1,"text":"  buy milk #home !high  "})"},
      {reread<CreateTaskFromTextRequest>, R"({"workspace_id":1,"text":"buy milk"})"},
      {reread<CreateTaskFromTextRequest>, R"({"workspace_id":1,"text":"","folder_id":2,"priority":"none","size":1,)"
                                          R"("tag_ids":[3]})"},
  });
  // A priority the reader does not know is kept instead of failing the record, and isKnown() is
  // how a caller can tell.
  EXPECT_FALSE(fromJSON<ParsedTaskInput>(R"({"title":"t","tags":[],"priority":"soon"})").priority->isKnown());
  // Size 1.5 is a number but not a whole one, so it gives dataCorrupted, whereas the text "big" in
  // the create request gives typeMismatch. In the tags row the first element is valid, so the path
  // points at index 1.
  checkAll<Refusal>({
      {reread<ParsedTaskInput>, R"({"title":"t"})", Kind::keyNotFound, "tags"},
      {reread<ParsedTaskInput>, R"({"title":"t","tags":[{"name":"a"},{"tag_id":3}]})", Kind::keyNotFound, "tags[1].name"},
      {reread<ParsedTaskInput>, R"({"title":"t","tags":[],"size":1.5})", Kind::dataCorrupted, "size"},
      {reread<ParseTaskInputRequest>, R"({"workspace_id":1})", Kind::keyNotFound, "text"},
  });
}

TEST(BulkTaskChanges, KeysInOrderAndAbsentMembersLeftOut) {
  expectWire(MoveTasksRequest{.workspaceID = 1, .taskIDs = {2, 3}, .folderID = std::nullopt},
             R"({"workspace_id":1,"task_ids":[2,3]})");
  // The list of task ids is required, so it is written even when empty. Only the optional folder
  // can drop out of the text.
  expectWire(MoveTasksRequest{.workspaceID = 1, .taskIDs = {}, .folderID = 4}, R"({"workspace_id":1,"task_ids":[],"folder_id":4})");
  expectWire(DeleteTasksRequest{.workspaceID = 1, .taskIDs = {}}, R"({"workspace_id":1,"task_ids":[]})");
  expectWire(SetTasksAssigneeRequest{.workspaceID = 1, .taskIDs = {2}, .assignee = std::nullopt},
             R"({"workspace_id":1,"task_ids":[2]})");
  expectWire(SetTasksPriorityRequest{.workspaceID = 1, .taskIDs = {2}, .priority = TaskPriority::urgent},
             R"({"workspace_id":1,"task_ids":[2],"priority":"urgent"})");
  // which is required and names the day to change, while day may be absent. The expected text then
  // carries "which":"due" and no day key.
  expectWire(SetTasksDayRequest{.workspaceID = 1, .taskIDs = {2}, .which = TaskDay::due, .day = std::nullopt},
             R"({"workspace_id":1,"task_ids":[2],"which":"due"})");
  expectWire(SetTasksDayRequest{.workspaceID = 1, .taskIDs = {2}, .which = TaskDay::start, .day = "2024-05-01"},
             R"({"workspace_id":1,"task_ids":[2],"which":"start","day":"2024-05-01"})");
  // Statuses outside the known list are written by their raw word, as with priorities.
  expectWire(ChangeTasksStatusRequest{.workspaceID = 1, .taskIDs = {2}, .status = TaskStatus::init("archived")},
             R"({"workspace_id":1,"task_ids":[2],"status":"archived"})");
  // tag_id comes before task_ids here, following member order, and tagged is written although it
  // is false.
  expectWire(SetTasksTaggedRequest{.workspaceID = 1, .tagID = 9, .taskIDs = {2, 3}, .tagged = false},
             R"({"workspace_id":1,"tag_id":9,"task_ids":[2,3],"tagged":false})");
}

TEST(BulkTaskChanges, Reading) {
  // An unknown word for which is accepted and written back, so the null day is the single thing
  // removed from that row.
  checkAll<Rewrite>({
      {reread<SetTasksAssigneeRequest>, R"({"workspace_id":1,"task_ids":[2],"assignee":null})",
       R"({"workspace_id":1,"task_ids":[2]})"},
      {reread<ChangeTasksStatusRequest>, R"({"status":"archived","task_ids":[],"workspace_id":1})",
       R"({"workspace_id":1,"task_ids":[],"status":"archived"})"},
      {reread<SetTasksDayRequest>, R"({"workspace_id":1,"task_ids":[2],"which":"middle","day":null})",
       R"({"workspace_id":1,"task_ids":[2],"which":"middle"})"},
  });
  // An assignee of an unknown kind must keep its extra id member even when nested in a request.
  // Dropping it would change the value on the way through.
  checkAll<Keep>({
      {reread<SetTasksAssigneeRequest>, R"({"workspace_id":1,"task_ids":[2],"assignee":{"kind":"group","id":3}})"},
  });
  // A null inside a list is a missing value at that position: [2,null] fails at task_ids[1], and
  // the valid first id does not rescue the list. The string "yes" is not converted to a boolean.
  checkAll<Refusal>({
      {reread<DeleteTasksRequest>, R"({"workspace_id":1})", Kind::keyNotFound, "task_ids"},
      {reread<SetTasksDayRequest>, R"({"workspace_id":1,"task_ids":[2]})", Kind::keyNotFound, "which"},
      {reread<SetTasksTaggedRequest>, R"({"workspace_id":1,"tag_id":9,"task_ids":[2],"tagged":"yes"})", Kind::typeMismatch,
       "tagged"},
      {reread<MoveTasksRequest>, R"({"workspace_id":1,"task_ids":[2,null]})", Kind::valueNotFound, "task_ids[1]"},
  });
}

}  // namespace
