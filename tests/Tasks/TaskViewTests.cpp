/*
 * Checks the JSON of saved task views and of the requests that create, change, order and delete
 * them. A sample view is the base for most reading tests, which swap its scope or append a symbol
 * and compare the text written back. The scope is a union of a numeric id, a few fixed words and
 * any other word, so its cases, equality and hashing are tested separately. The request tests go
 * the other way, from a built request to its exact text.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "QuorvaneKit/Tasks/SavedTaskViews.hpp"
#include "support/RecordChecks.hpp"

using namespace quorvane;
using namespace quorvane::testing;

namespace {

// Keys stand in member order and there is no symbol, so the text can serve directly as expected
// output. The scope word must occur once, because the helper below searches for it.
constexpr std::string_view view =
    R"({"id":1,"revision":2,"workspace_id":3,"name":"Today","scope":"inbox","tags":{"with":[],"without":[4]},)"
    R"("priorities":["high","urgent"],"sizes":[],"sort":"dueDate","descending":true,"sort_order":0})";

std::string viewWithScope(std::string_view scope) {
  std::string s(view);
  auto at = s.find(R"("inbox")");
  // The 7 characters are the five letters of inbox and its two quotes. A replacement word must
  // therefore bring its own quotes, while 12 gives "scope":12.
  s.replace(at, 7, scope);
  return s;
}

TEST(TaskViewScope, ShapeTable) {
  struct Row {
    std::string_view json;
    TaskViewScope::Case kind;
  };
  // Words known elsewhere are not scopes by themselves: "completed" is a task status and "any" a
  // folder filter, yet both are unrecognized here, where the word is "done" or "all". A number in
  // quotes is a word, not an id.
  const Row rows[] = {
      {"12", TaskViewScope::Case::id},
      {"0", TaskViewScope::Case::id},
      {R"("inbox")", TaskViewScope::Case::inbox},
      {R"("all")", TaskViewScope::Case::all},
      {R"("done")", TaskViewScope::Case::done},
      {R"("cancelled")", TaskViewScope::Case::cancelled},
      {R"("completed")", TaskViewScope::Case::unrecognized},
      {R"("any")", TaskViewScope::Case::unrecognized},
      {R"("12")", TaskViewScope::Case::unrecognized},
  };
  for (const auto& row : rows) {
    auto read = fromJSON<SavedTaskView>(viewWithScope(row.json));
    EXPECT_EQ(read.scope.kind(), row.kind) << row.json;
    // Raw text can be compared because the scope is replaced in place, so the input already has
    // the writer's key order.
    EXPECT_EQ(toJSON(read), viewWithScope(row.json));
  }
  EXPECT_EQ(fromJSON<TaskViewScope>("12"), TaskViewScope(TaskViewScope::Id{12}));
  EXPECT_EQ(fromJSON<TaskViewScope>(R"("completed")").as<TaskViewScope::Unrecognized>()->value, "completed");
  // Scope is required, so null fails with valueNotFound instead of reading as absent. A fraction,
  // boolean, object or list is a type mismatch, so the unrecognized case takes in words alone.
  checkAll<Refusal>({
      {reread<SavedTaskView>, viewWithScope("null"), Kind::valueNotFound, "scope"},
      {reread<SavedTaskView>, viewWithScope("true"), Kind::typeMismatch, "scope"},
      {reread<SavedTaskView>, viewWithScope("1.5"), Kind::typeMismatch, "scope"},
      {reread<SavedTaskView>, viewWithScope(R"({"id":12})"), Kind::typeMismatch, "scope"},
      {reread<SavedTaskView>, viewWithScope(R"(["all"])"), Kind::typeMismatch, "scope"},
  });
}

TEST(TaskViewScope, EqualityAndHashing) {
  const TaskViewScope values[] = {TaskViewScope::Inbox{}, TaskViewScope::All{},  TaskViewScope::Done{},
                                  TaskViewScope::Cancelled{}, TaskViewScope::Id{0}, TaskViewScope::Id{4},
                                  TaskViewScope::Unrecognized{""}};
  std::unordered_set<std::size_t> hashes;
  for (const auto& a : values) {
    hashes.insert(std::hash<TaskViewScope>()(a));
    // A value may equal only itself, so the expected answer for each pair is whether both
    // references name the same element.
    for (const auto& b : values) EXPECT_EQ(&a == &b, a == b) << describe(a) << " vs " << describe(b);
  }
  // Seven values must give seven hashes. This also shows that the cases without data hash by which
  // case they are, since they hold nothing else to tell them apart.
  EXPECT_EQ(hashes.size(), std::size(values));
  EXPECT_EQ(describe(TaskViewScope(TaskViewScope::Id{4})), "4");
}

TEST(SavedTaskView, RecordReading) {
  // Cutting the last character removes the closing brace, so a symbol can be appended and the
  // object closed again. An unlisted symbol such as "unicorn" is written back, while a null one
  // disappears and leaves the original view.
  checkAll<Rewrite>({
      {reread<SavedTaskView>, view},
      {reread<SavedTaskView>, std::string(view.substr(0, view.size() - 1)) + R"(,"symbol":"flag"})"},
      {reread<SavedTaskView>, std::string(view.substr(0, view.size() - 1)) + R"(,"symbol":"unicorn"})"},
      {reread<SavedTaskView>, std::string(view.substr(0, view.size() - 1)) + R"(,"symbol":null})", view},
  });
  // A stored view needs its sizes, although the create request below can leave them out. The paths
  // reach into nested values: a tag filter without its second list fails at tags.without, and a
  // string among the sizes at sizes[0].
  checkAll<Refusal>({
      {reread<SavedTaskView>,
       R"({"id":1,"revision":2,"workspace_id":3,"name":"Today","scope":"inbox","tags":{"with":[],"without":[]},)"
       R"("priorities":[],"sort":"title","descending":true,"sort_order":0})",
       Kind::keyNotFound, "sizes"},
      {reread<SavedTaskView>,
       R"({"id":1,"revision":2,"workspace_id":3,"name":"Today","scope":"inbox","tags":{"with":[]},)"
       R"("priorities":[],"sizes":[],"sort":"title","descending":true,"sort_order":0})",
       Kind::keyNotFound, "tags.without"},
      {reread<SavedTaskView>,
       R"({"id":1,"revision":2,"workspace_id":3,"name":"Today","scope":"inbox","tags":{"with":[],"without":[]},)"
       R"("priorities":[],"sizes":["1"],"sort":"title","descending":true,"sort_order":0})",
       Kind::typeMismatch, "sizes[0]"},
  });
}

TEST(SavedTaskView, Requests) {
  // Both lists of a tag filter are required, so a filter that selects nothing is still written
  // with two empty lists.
  const TagFilter noTags{.with = {}, .without = {}};
  // Compare priorities with sizes: the empty priorities list is written as [], while the absent
  // sizes leave no key.
  expectWire(CreateSavedTaskViewRequest{.workspaceID = 1,
                                        .name = "Soon",
                                        .scope = TaskViewScope::Id{7},
                                        .tags = noTags,
                                        .priorities = {},
                                        .sizes = std::nullopt,
                                        .sort = TaskSort::created,
                                        .descending = false},
             R"({"workspace_id":1,"name":"Soon","scope":7,"tags":{"with":[],"without":[]},"priorities":[],)"
             R"("sort":"created","descending":false})");
  // Now sizes is present but empty and so appears as []. The sort word is not a known one and is
  // written as given.
  expectWire(CreateSavedTaskViewRequest{.workspaceID = 1,
                                        .name = "Soon",
                                        .scope = TaskViewScope::All{},
                                        .tags = noTags,
                                        .priorities = {TaskPriority::low},
                                        .sizes = std::vector<TaskSize>{},
                                        .sort = TaskSort::init("custom"),
                                        .descending = false},
             R"({"workspace_id":1,"name":"Soon","scope":"all","tags":{"with":[],"without":[]},"priorities":["low"],)"
             R"("sizes":[],"sort":"custom","descending":false})");
  // An update carries no name, since renaming has a request of its own. An unrecognized scope is
  // written as its bare word, in the same form as a known one.
  expectWire(UpdateSavedTaskViewRequest{.workspaceID = 1,
                                        .viewID = 2,
                                        .scope = TaskViewScope::Unrecognized{"starred"},
                                        .tags = TagFilter{.with = {1}, .without = {2}},
                                        .priorities = {},
                                        .sizes = std::vector<TaskSize>{3},
                                        .sort = TaskSort::size,
                                        .descending = true},
             R"({"workspace_id":1,"view_id":2,"scope":"starred","tags":{"with":[1],"without":[2]},"priorities":[],)"
             R"("sizes":[3],"sort":"size","descending":true})");
  // A request without a symbol holds just the two ids, with no null to mark the missing choice.
  expectWire(SetSavedTaskViewSymbolRequest{.workspaceID = 1, .viewID = 2, .symbol = std::nullopt},
             R"({"workspace_id":1,"view_id":2})");
  expectWire(SetSavedTaskViewSymbolRequest{.workspaceID = 1, .viewID = 2, .symbol = ListSymbol::star},
             R"({"workspace_id":1,"view_id":2,"symbol":"star"})");
  // The list is the new order itself, so 3, 1, 2 must not be sorted on the way out.
  expectWire(ReorderSavedTaskViewsRequest{.workspaceID = 1, .viewIDs = {3, 1, 2}}, R"({"workspace_id":1,"view_ids":[3,1,2]})");
  expectWire(ReorderSavedTaskViewsRequest{.workspaceID = 1, .viewIDs = {}}, R"({"workspace_id":1,"view_ids":[]})");
  expectWire(RenameSavedTaskViewRequest{.workspaceID = 1, .viewID = 2, .name = "Later"},
             R"({"workspace_id":1,"view_id":2,"name":"Later"})");
  expectWire(DeleteSavedTaskViewRequest{.workspaceID = 1, .viewID = 2}, R"({"workspace_id":1,"view_id":2})");
  expectWire(ListSavedTaskViewsRequest{.workspaceID = 1}, R"({"workspace_id":1})");
  // Both scope and sizes are missing from this text, but the failure is reported for scope, which
  // is required.
  checkAll<Refusal>({
      {reread<UpdateSavedTaskViewRequest>,
       R"({"workspace_id":1,"view_id":2,"tags":{"with":[],"without":[]},"priorities":[],"sort":"size","descending":true})",
       Kind::keyNotFound, "scope"},
  });
}

}  // namespace
