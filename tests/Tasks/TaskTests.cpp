/*
 * Pins the JSON form of a task record and of the values inside it: size, status, priority and
 * assignee. Two sample texts, one with the required members alone and one with every optional
 * added, serve as input and expected output, and a helper splices a single extra member into the
 * short one. The tests cover round trips, refusals with their paths, values outside the known
 * sets, and equality and hashing. Known members are rewritten in a fixed order and unknown ones
 * dropped, except in an assignee of unknown kind, which is kept whole.
 */
#include <gtest/gtest.h>

#include "QuorvaneKit/Tasks/Tasks.hpp"
#include "support/RecordChecks.hpp"

using namespace quorvane;
using namespace quorvane::testing;

namespace {

// The nine required members, in member order.
constexpr std::string_view minimalTask =
    R"({"id":1,"revision":2,"workspace_id":3,"title":"Buy milk","description":"","status":"incomplete",)"
    R"("priority":"none","deleted":false,"tag_ids":[]})";

// Adds the optional members to the nine required ones, each at its place in member order. The
// round-trip test compares text, so moving a key here would break it.
constexpr std::string_view fullTask =
    R"({"id":1,"revision":2,"workspace_id":3,"task_folder_id":4,"title":"Buy milk","description":"2 l",)"
    R"("created_at":1700000000,"status":"completed","closed_at":1700000100,"priority":"high","size":3,)"
    R"("assignee":{"kind":"agent","workspace_id":9},"start_date":"2024-05-01","start_time":"09:00",)"
    R"("due_date":"2024-05-02","due_time":"17:30","deleted":true,"tag_ids":[5,6]})";

// The task around one member, for tables that vary only that member.
std::string taskWith(std::string_view member) {
  std::string s(minimalTask);
  // Inserting before the last character puts the member inside the closing brace: for "size":3 the
  // text ends in "tag_ids":[],"size":3}. The added member is therefore last, whatever its place in
  // member order.
  s.insert(s.size() - 1, std::string(",") + std::string(member));
  return s;
}

TEST(Task, WritesItsMembersInOrderLeavingOutAbsentOnes) {
  // The third row has reversed keys, three nulls and an unknown flagged member. All of that must
  // normalize to exactly the short sample.
  checkAll<Rewrite>({
      {reread<QuorvaneTask>, minimalTask},
      {reread<QuorvaneTask>, fullTask},
      // a newer server's members are dropped; nulls read as absent
      {reread<QuorvaneTask>,
       R"({"tag_ids":[],"deleted":false,"priority":"none","status":"incomplete","description":"","title":"Buy milk",)"
       R"("workspace_id":3,"revision":2,"id":1,"size":null,"assignee":null,"start_date":null,"flagged":true})",
       minimalTask},
  });
  auto task = fromJSON<QuorvaneTask>(fullTask);
  EXPECT_EQ(task.taskFolderID, 4);
  EXPECT_EQ(task.status, TaskStatus::completed);
  EXPECT_EQ(task.priority, TaskPriority::high);
  EXPECT_EQ(task.size, TaskSize(3));
  EXPECT_EQ(task.assignee, TaskAssignee(TaskAssignee::Agent{9}));
  EXPECT_EQ(task.tagIDs, (std::vector<std::int64_t>{5, 6}));
}

TEST(Task, RequiredMembersAndWrongTypesFailTheRecord) {
  // The tag_ids row gives the key twice, since the short sample already holds an empty list. The
  // expected path tag_ids[1] can come only from the added list, so the later duplicate is the one
  // read. For size, a string is a type mismatch but 2.5 is corrupt data.
  checkAll<Refusal>({
      {reread<QuorvaneTask>, R"({"id":1,"revision":2,"workspace_id":3,"title":"t","status":"incomplete",)"
                             R"("priority":"none","deleted":false,"tag_ids":[]})",
       Kind::keyNotFound, "description"},
      {reread<QuorvaneTask>, R"({"id":1,"revision":2,"workspace_id":3,"title":"t","description":"",)"
                             R"("status":"incomplete","priority":"none","deleted":false})",
       Kind::keyNotFound, "tag_ids"},
      {reread<QuorvaneTask>, R"({"id":1,"revision":2,"workspace_id":3,"title":"t","description":"",)"
                             R"("status":null,"priority":"none","deleted":false,"tag_ids":[]})",
       Kind::valueNotFound, "status"},
      {reread<QuorvaneTask>, taskWith(R"("size":"3")"), Kind::typeMismatch, "size"},
      {reread<QuorvaneTask>, taskWith(R"("size":2.5)"), Kind::dataCorrupted, "size"},
      {reread<QuorvaneTask>, taskWith(R"("task_folder_id":"4")"), Kind::typeMismatch, "task_folder_id"},
      {reread<QuorvaneTask>, taskWith(R"("start_date":20240501)"), Kind::typeMismatch, "start_date"},
      {reread<QuorvaneTask>, taskWith(R"("tag_ids":[1,"2"])"), Kind::typeMismatch, "tag_ids[1]"},
      {reread<QuorvaneTask>, taskWith(R"("assignee":"user")"), Kind::typeMismatch, "assignee"},
      {reread<QuorvaneTask>, taskWith(R"("assignee":{"kind":"agent"})"), Kind::keyNotFound, "assignee.workspace_id"},
      {reread<QuorvaneTask>, taskWith(R"("assignee":{"kind":5})"), Kind::typeMismatch, "assignee.kind"},
  });
}

TEST(Task, SizesAreBareIntegersOfAnyValue) {
  // 1 and 5 are the ends of the known sizes, while 0, 9 and -1 lie outside them and must read just
  // as well.
  for (std::int64_t n : {0, 9, -1, 1, 5}) {
    auto task = fromJSON<QuorvaneTask>(taskWith("\"size\":" + std::to_string(n)));
    EXPECT_EQ(task.size, TaskSize(n));
    EXPECT_EQ(task.size->rawValue, n);
    // Both sides are compared as parsed values because the helper puts size last, while the writer
    // puts it after priority. Comparing the raw text would fail on key order alone.
    EXPECT_EQ(fromJSON<JSONValue>(toJSON(task)), fromJSON<JSONValue>(taskWith("\"size\":" + std::to_string(n))));
  }
  EXPECT_EQ(TaskSize::known(), (std::vector<TaskSize>{1, 2, 3, 4, 5}));
  EXPECT_EQ(TaskSize::init(-4).rawValue, -4);
  EXPECT_EQ(toJSON(std::vector<TaskSize>{0, -2}), "[0,-2]");
  EXPECT_EQ(describe(TaskSize(4)), "4");
  // A size built by the constructor and one built by init must hash alike, because they are the
  // same value.
  EXPECT_EQ(std::hash<TaskSize>()(TaskSize(4)), std::hash<TaskSize>()(TaskSize::init(4)));
}

TEST(Task, UnlistedWordsAreKeptAndWrittenBack) {
  auto task = fromJSON<QuorvaneTask>(
      R"({"id":1,"revision":2,"workspace_id":3,"title":"t","description":"","status":"blocked",)"
      R"("priority":"Urgent","deleted":false,"tag_ids":[]})");
  EXPECT_FALSE(task.status.isKnown());
  EXPECT_EQ(task.status.rawValue(), "blocked");
  // An unlisted status must not fall back to a listed one, so it is compared with every known
  // value.
  for (const auto& s : TaskStatus::known()) EXPECT_NE(task.status, s);
  EXPECT_FALSE(task.priority.isKnown());  // words are case-sensitive
  // The original spelling must reach the output, so that reading and saving a task does not alter
  // a word this code does not know.
  EXPECT_NE(toJSON(task).find(R"("status":"blocked")"), std::string::npos);
  EXPECT_NE(toJSON(task).find(R"("priority":"Urgent")"), std::string::npos);

  std::vector<std::string_view> words;
  for (const auto& d : TaskDay::known()) words.push_back(d.rawValue());
  EXPECT_EQ(words, (std::vector<std::string_view>{"start", "due"}));
}

TEST(TaskAssignee, ShapesOfTheUnion) {
  // Once the kind is recognized, just that kind's members survive: a user loses its workspace_id,
  // and an agent keeps it but loses extra.
  checkAll<Rewrite>({
      {reread<TaskAssignee>, R"({"kind":"user"})"},
      {reread<TaskAssignee>, R"({"kind":"user","workspace_id":4})", R"({"kind":"user"})"},
      {reread<TaskAssignee>, R"({"kind":"agent","workspace_id":3,"extra":1})", R"({"kind":"agent","workspace_id":3})"},
  });
  // no word, a null word, an unknown word and a word in other letter case are kept whole
  checkAll<Keep>({
      {reread<TaskAssignee>, R"({})"},
      {reread<TaskAssignee>, R"({"kind":null,"workspace_id":3})"},
      {reread<TaskAssignee>, R"({"kind":"team","team_id":8,"names":["a","b"]})"},
      {reread<TaskAssignee>, R"({"kind":"User"})"},
  });
  EXPECT_EQ(fromJSON<TaskAssignee>(R"({"kind":"user","workspace_id":4})").kind(), TaskAssignee::Case::user);
  EXPECT_EQ(fromJSON<TaskAssignee>(R"({"kind":"User"})").kind(), TaskAssignee::Case::unrecognized);
  EXPECT_EQ(fromJSON<TaskAssignee>(R"({"kind":null})").kind(), TaskAssignee::Case::unrecognized);
  // A null kind is kept as unrecognized above, but a number is refused. The empty path in the last
  // row means the value itself has the wrong type, not one of its members.
  checkAll<Refusal>({
      {reread<TaskAssignee>, R"({"kind":"agent"})", Kind::keyNotFound, "workspace_id"},
      {reread<TaskAssignee>, R"({"kind":"agent","workspace_id":"3"})", Kind::typeMismatch, "workspace_id"},
      {reread<TaskAssignee>, R"({"kind":5})", Kind::typeMismatch, "kind"},
      {reread<TaskAssignee>, R"("user")", Kind::typeMismatch, ""},
  });
}

TEST(Task, EqualityAndHashingCoverEveryMember) {
  auto a = fromJSON<QuorvaneTask>(fullTask);
  auto b = a;
  EXPECT_EQ(a, b);
  EXPECT_EQ(std::hash<QuorvaneTask>()(a), std::hash<QuorvaneTask>()(b));
  // Each function alters one member. The tag change keeps the same two ids in the other order, so
  // the order of tags counts for equality.
  auto changes = std::vector<void (*)(QuorvaneTask&)>{
      [](QuorvaneTask& t) { t.revision += 1; },
      [](QuorvaneTask& t) { t.size.reset(); },
      [](QuorvaneTask& t) { t.assignee = TaskAssignee(TaskAssignee::User{}); },
      [](QuorvaneTask& t) { t.dueTime = "17:31"; },
      [](QuorvaneTask& t) { t.tagIDs = {6, 5}; },
      [](QuorvaneTask& t) { t.deleted = false; },
  };
  for (auto change : changes) {
    // A fresh copy for each change keeps the changes from piling up, so a failure points to a
    // single member.
    auto c = a;
    change(c);
    EXPECT_NE(c, a) << toJSON(c);
    // Unequal values may share a hash in general. Asking for different ones here shows that the
    // changed member takes part in the hash.
    EXPECT_NE(std::hash<QuorvaneTask>()(c), std::hash<QuorvaneTask>()(a)) << toJSON(c);
  }
}

}  // namespace
