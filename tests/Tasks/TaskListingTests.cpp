/*
 * Pins how task-list queries and their replies travel as JSON, by parsing text, writing it back
 * and comparing the result. Each test feeds rows to shared checks: a Rewrite row with two members
 * expects its own input back, a third member gives the text expected instead, and a Refusal row
 * names the error kind and the path where reading must fail. Tests on the folder, day and sort
 * filters also look at the parsed value, because a round trip alone cannot tell a recognized value
 * from an unrecognized one that was merely kept. No state is shared between tests, so they can run
 * in any order.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "QuorvaneKit/Tasks/TaskListing.hpp"
#include "support/RecordChecks.hpp"

using namespace quorvane;
using namespace quorvane::testing;

namespace {

TEST(ListTasks, EmptyQueryIsTheEmptyObject) {
  auto query = fromJSON<ListTasksRequest>("{}");
  EXPECT_EQ(query, ListTasksRequest{});
  EXPECT_EQ(toJSON(query), "{}");
  // A null member reads the same as a missing one, so three explicit nulls still give the default
  // request.
  EXPECT_EQ(fromJSON<ListTasksRequest>(R"({"descending":null,"folder":null,"ids":null})"), ListTasksRequest{});
}

TEST(ListTasks, EveryMemberInOrder) {
  // Designated initializers must follow declaration order, so this list compiles only while the
  // struct declares its members in this sequence. The values include false, 0 and a size outside 1
  // to 5, to show that such values still count as given.
  ListTasksRequest query{
      .ids = std::vector<std::int64_t>{1, 2},
      .workspaceID = 3,
      .folder = TaskFolderFilter::Id{4},
      .statuses = std::vector<TaskStatus>{TaskStatus::incomplete, TaskStatus::review},
      .priorities = std::vector<TaskPriority>{TaskPriority::none},
      .sizes = std::vector<TaskSize>{1, 0},
      .startDate = DayFilter::Day{"2024-05-01"},
      .dueDate = DayRange{.before = "2024-06-01", .after = std::nullopt},
      .assignee = TaskAssignee::User{},
      .tags = TagFilter{.with = {5}, .without = {}},
      .query = "milk",
      .sort = TaskSort::dueDate,
      .descending = false,
      .offset = 0,
      .limit = 50,
      .around = 9,
  };
  // Union members take the shape of their active case: folder id 4 becomes a bare number, a single
  // day a bare string, and a range an object without its absent bound. The false and 0 members
  // must appear, since only absence leaves a key out.
  expectWire(query,
             R"({"ids":[1,2],"workspace_id":3,"folder":4,"statuses":["incomplete","review"],"priorities":["none"],)"
             R"("sizes":[1,0],"start_date":"2024-05-01","due_date":{"before":"2024-06-01"},"assignee":{"kind":"user"},)"
             R"("tags":{"with":[5],"without":[]},"query":"milk","sort":"dueDate","descending":false,"offset":0,)"
             R"("limit":50,"around":9})");
}

TEST(ListTasks, AbsentAndEmptyListsStayDistinct) {
  checkAll<Rewrite>({
      {reread<ListTasksRequest>, R"({"ids":[]})"},
      {reread<ListTasksRequest>, R"({"sizes":[]})"},
      {reread<ListTasksRequest>, R"({"statuses":[],"priorities":[]})"},
  });
  // An empty list is a present value. Treating it as absent would make this query equal to one
  // with no ids member at all.
  EXPECT_NE(fromJSON<ListTasksRequest>(R"({"ids":[]})"), ListTasksRequest{});
  EXPECT_EQ(fromJSON<ListTasksRequest>(R"({"sizes":[]})").sizes, std::vector<TaskSize>{});
}

TEST(TaskFolderFilter, ShapeTable) {
  struct Row {
    std::string_view json;
    TaskFolderFilter::Case kind;
  };
  // The JSON type decides before the word does: 7 is an id, while the quoted "7" is only an
  // unknown word. Words match by exact case, so "Inbox" is not the inbox.
  const Row rows[] = {
      {"7", TaskFolderFilter::Case::id},
      {"-1", TaskFolderFilter::Case::id},
      {R"("any")", TaskFolderFilter::Case::any},
      {R"("inbox")", TaskFolderFilter::Case::inbox},
      {R"("Inbox")", TaskFolderFilter::Case::unrecognized},
      {R"("7")", TaskFolderFilter::Case::unrecognized},
      {R"("")", TaskFolderFilter::Case::unrecognized},
      {R"("caf\u00e9")", TaskFolderFilter::Case::unrecognized},
  };
  for (const auto& row : rows) {
    std::string query = R"({"folder":)" + std::string(row.json) + "}";
    auto read = fromJSON<ListTasksRequest>(query);
    // ASSERT ends the test here when the folder is absent, so the dereferences below never touch
    // an empty optional.
    ASSERT_TRUE(read.folder) << row.json;
    EXPECT_EQ(read.folder->kind(), row.kind) << row.json;
    // The row's text goes through parse and write too, so a different spelling of the same string,
    // such as an escaped é against its raw bytes, does not count as a difference.
    EXPECT_EQ(toJSON(*read.folder), toJSON(fromJSON<JSONValue>(row.json))) << row.json;
  }
  EXPECT_EQ(fromJSON<TaskFolderFilter>("7"), TaskFolderFilter(TaskFolderFilter::Id{7}));
  EXPECT_EQ(fromJSON<TaskFolderFilter>(R"("archive")").as<TaskFolderFilter::Unrecognized>()->value, "archive");
  // Unknown words are kept, but other JSON types are refused. The last number is 2^64 - 1, above
  // the signed 64-bit maximum of 9223372036854775807, and it is reported as a type mismatch just
  // like 7.5.
  checkAll<Refusal>({
      {reread<ListTasksRequest>, R"({"folder":true})", Kind::typeMismatch, "folder"},
      {reread<ListTasksRequest>, R"({"folder":7.5})", Kind::typeMismatch, "folder"},
      {reread<ListTasksRequest>, R"({"folder":{"id":7}})", Kind::typeMismatch, "folder"},
      {reread<ListTasksRequest>, R"({"folder":[7]})", Kind::typeMismatch, "folder"},
      {reread<ListTasksRequest>, R"({"folder":18446744073709551615})", Kind::typeMismatch, "folder"},
  });
}

TEST(TaskFolderFilter, EqualityAndHashing) {
  // The unrecognized word ends in a space, so it must stay distinct from the real Any case.
  const TaskFolderFilter values[] = {TaskFolderFilter::Any{}, TaskFolderFilter::Inbox{}, TaskFolderFilter::Id{0},
                                     TaskFolderFilter::Id{1}, TaskFolderFilter::Unrecognized{"any "}};
  std::unordered_set<std::size_t> hashes;
  for (const auto& a : values) {
    hashes.insert(std::hash<TaskFolderFilter>()(a));
    // Comparing addresses gives the expected answer: of the 25 pairs, just the 5 that match an
    // element with itself may be equal.
    for (const auto& b : values) EXPECT_EQ(&a == &b, a == b) << describe(a) << " vs " << describe(b);
  }
  // The set drops duplicates, so a size of 5 means no two of these values share a hash.
  EXPECT_EQ(hashes.size(), std::size(values));
  // canonically equivalent words are one word, and hash alike
  TaskFolderFilter composed = TaskFolderFilter::Unrecognized{"caf\xC3\xA9"};
  // Here é is a plain e followed by the combining accent U+0301, so the word takes six bytes
  // against five in the composed form.
  TaskFolderFilter decomposed = TaskFolderFilter::Unrecognized{"cafe\xCC\x81"};
  EXPECT_EQ(composed, decomposed);
  EXPECT_EQ(std::hash<TaskFolderFilter>()(composed), std::hash<TaskFolderFilter>()(decomposed));
  EXPECT_EQ(toJSON(decomposed), "\"cafe\xCC\x81\"");  // the bytes are kept
  EXPECT_EQ(describe(TaskFolderFilter(TaskFolderFilter::Inbox{})), R"("inbox")");
}

TEST(ListTasks, DayFiltersOnBothDays) {
  // Day filters are more lenient than folder: a number, a boolean or a badly typed bound is kept
  // as it came instead of refused. A readable range keeps just its known bounds, which is why a
  // null after and an unknown key shrink to {}.
  checkAll<Rewrite>({
      {reread<ListTasksRequest>, R"({"start_date":"2024-05-01","due_date":["2024-05-01","2024-05-03"]})"},
      {reread<ListTasksRequest>, R"({"due_date":{"before":"2024-05-01"}})"},
      {reread<ListTasksRequest>, R"({"due_date":{"after":null,"other":1}})", R"({"due_date":{}})"},
      {reread<ListTasksRequest>, R"({"start_date":{"before":20240501}})"},
      {reread<ListTasksRequest>, R"({"start_date":5,"due_date":true})"},
      {reread<ListTasksRequest>, R"({"start_date":[1]})"},
  });
  auto query = fromJSON<ListTasksRequest>(R"({"start_date":{"before":1},"due_date":{}})");
  // One bound of the wrong type makes the whole object unrecognized, whereas an empty object is
  // still a range, with neither bound set.
  EXPECT_EQ(query.startDate->kind(), DayFilter::Case::unrecognized);
  EXPECT_EQ(query.dueDate->kind(), DayFilter::Case::range);
}

TEST(TaskSort, WordsAreCamelCase) {
  checkAll<Rewrite>({
      {reread<ListTasksRequest>, R"({"sort":"dueDate"})"},
      {reread<ListTasksRequest>, R"({"sort":"due_date"})"},
  });
  EXPECT_EQ(fromJSON<ListTasksRequest>(R"({"sort":"dueDate"})").sort, TaskSort::dueDate);
  EXPECT_EQ(fromJSON<ListTasksRequest>(R"({"sort":"startDate"})").sort, TaskSort::startDate);
  auto snake = fromJSON<ListTasksRequest>(R"({"sort":"due_date"})").sort;
  // The snake-case word survives the round trip above, so this check is what proves it is not
  // taken for dueDate.
  EXPECT_FALSE(snake->isKnown());
  EXPECT_EQ(snake->rawValue(), "due_date");
  std::vector<std::string_view> words;
  for (const auto& s : TaskSort::known()) words.push_back(s.rawValue());
  // The order of known() is compared as well as its contents, so inserting or moving a word fails
  // here.
  EXPECT_EQ(words, (std::vector<std::string_view>{"created", "title", "priority", "size", "startDate", "dueDate"}));
}

TEST(TaskListing, RepliesAndSmallRecords) {
  const std::string task =
      R"({"id":1,"revision":1,"workspace_id":3,"title":"t","description":"","status":"incomplete",)"
      R"("priority":"none","deleted":false,"tag_ids":[]})";
  // The second page lists the same task twice with offset 2 and total 5, so reading neither
  // rejects repeated ids nor checks total against the number of tasks.
  checkAll<Rewrite>({
      {reread<TaskPage>, R"({"tasks":[],"offset":0,"total":0})"},
      {reread<TaskPage>, R"({"tasks":[)" + task + "," + task + R"(],"offset":2,"total":5})"},
      {reread<TagFilter>, R"({"with":[],"without":[]})"},
      {reread<ListTaskDailyCountsRequest>, R"({"workspace_id":1,"days":30})"},
      {reread<TaskDailyCount>, R"({"day":"2024-05-01","created":3,"completed":1,"cancelled":0})"},
  });
  // The path counts elements from 0 and names the first missing member in member order: {"id":2}
  // lacks nearly everything, yet revision is reported because it comes right after id.
  checkAll<Refusal>({
      {reread<TaskPage>, R"({"tasks":[)" + task + R"(,{"id":2}],"offset":0,"total":2})", Kind::keyNotFound,
       "tasks[1].revision"},
      {reread<TaskPage>, R"({"tasks":[],"offset":0})", Kind::keyNotFound, "total"},
      {reread<TagFilter>, R"({"with":[1]})", Kind::keyNotFound, "without"},
      {reread<ListTasksRequest>, R"({"tags":{"with":[1]}})", Kind::keyNotFound, "tags.without"},
      {reread<ListTaskDailyCountsRequest>, R"({"workspace_id":1})", Kind::keyNotFound, "days"},
      {reread<TaskDailyCount>, R"({"day":"2024-05-01","created":3,"completed":1})", Kind::keyNotFound, "cancelled"},
  });
}

}  // namespace
