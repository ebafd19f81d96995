/*
 * Pins down the JSON of change-feed pages, deleted items and restored items: which members are
 * written, which are required, and which error kind and path a bad read reports. The page and
 * restore tests take complete records from the fixtures, read them into typed values, then use
 * withMember to spoil one member and expect the failure at that exact spot. Written text is
 * compared as whole strings in many places, so member order and left-out optionals count as
 * behaviour. The tests share constants and no mutable state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include "ChangeFeed/Fixtures.hpp"
#include "QuorvaneKit/Core/ChangeFeed.hpp"
#include "QuorvaneKit/Documents/Restore.hpp"

using namespace quorvane;
using namespace quorvane::changefeed;
using Kind = DecodingError::Kind;

namespace {

// Spliced in after "records": by the empty-page test, so it is a whole object with no trailing
// comma. A list added to the record type needs its empty entry here, at the same place in the
// order.
const std::string emptyRecords =
    R"({"workspaces":[],"tasks":[],"task_folders":[],"tags":[],"saved_task_views":[],"documents":[],"document_folders":[],)"
    R"("automations":[],"agents":[],"agent_skills":[],"workflows":[],"agent_messages":[],"feeds":[],"articles":[]})";

TEST(ChangeFeed, RequestsWriteKindsAlwaysAndOptionalsOnlyWhenSet) {
  // An unset cursor, workspace and limit are left out, not written as null, while kinds appears
  // even when empty.
  EXPECT_EQ(toJSON(ListChangesRequest{}), R"({"kinds":[]})");
  // The file presenter's change check.
  ListChangesRequest check{"c:42", {ChangeKind::workspace, ChangeKind::document, ChangeKind::documentFolder, ChangeKind::automation},
                           std::nullopt, 1};
  // The braces fill cursor, kinds, workspace and limit in that order. The workspace is nullopt
  // here, so "limit" follows "kinds" directly.
  EXPECT_EQ(toJSON(check), R"({"cursor":"c:42","kinds":["workspace","document","documentFolder","automation"],"limit":1})");
  // The caller's order and duplicates stay; an unknown kind goes out as held.
  ListChangesRequest odd{std::nullopt, {ChangeKind::task, ChangeKind::task, ChangeKind::init("task_folder")}, 3, std::nullopt};
  EXPECT_EQ(toJSON(odd), R"({"kinds":["task","task","task_folder"],"workspace_id":3})");
  // Equality has to hold for the unknown word as well, so a kind without a constant must survive
  // writing and reading.
  EXPECT_EQ(fromJSON<ListChangesRequest>(toJSON(odd)), odd);
}

TEST(ChangeFeed, KindAndCauseWordsAreExact) {
  struct Word {
    std::string word;
    bool known;
  };
  // Words match by exact spelling. "taskFolder" is a kind, but "task_folder" is not, although the
  // list key in a page is "task_folders", and "TaskFolder" fails on case alone.
  for (const auto& [word, known] : std::vector<Word>{{"taskFolder", true},
                                                     {"savedTaskView", true},
                                                     {"documentFolder", true},
                                                     {"agentSkill", true},
                                                     {"agentMessage", true},
                                                     {"task_folder", false},
                                                     {"TaskFolder", false},
                                                     {"", false}}) {
    // Quoting by hand gives a valid JSON string because none of these words needs escaping.
    auto k = fromJSON<ChangeKind>("\"" + word + "\"");
    EXPECT_EQ(k.isKnown(), known) << word;
    // Unknown words write back unchanged too; reading must not replace them with a fallback.
    EXPECT_EQ(toJSON(k), "\"" + word + "\"");
  }
  EXPECT_EQ(fromJSON<ChangeCause>(R"("apiKey")"), ChangeCause::apiKey);
  EXPECT_FALSE(fromJSON<ChangeCause>(R"("api_key")").isKnown());
  EXPECT_EQ(ChangeCause::init("user"), ChangeCause::user);
  // Equal values must hash alike, or a cause built from text would miss its entry in an unordered
  // container keyed by the constant.
  EXPECT_EQ(std::hash<ChangeCause>()(ChangeCause::init("user")), std::hash<ChangeCause>()(ChangeCause::user));
  // The kinds name the record lists in the same order.
  ASSERT_EQ(ChangeKind::known().size(), fixture::recordLists.size());
}

TEST(ChangeFeed, EmptyPageWritesEveryMember) {
  ChangeList page;
  page.cursor = "c:1";
  // Unlike the request's optionals, false flags and empty lists are spelled out.
  // PageMembersAreRequired shows why: a reader rejects a page that leaves one of them out.
  EXPECT_EQ(toJSON(page), R"({"cursor":"c:1","more":false,"reset":false,"removed":[],"records":)" + emptyRecords + R"(,"changes":[]})");
}

TEST(ChangeFeed, CompletePageRoundTrips) {
  const auto page = golden<ChangeList>(fixture::changeList());
  EXPECT_TRUE(page.more);
  const auto& r = page.records;
  // The fixture puts one record in each list, so a 0 here means a key was not read into its
  // member. The failure message shows the size only, not which list it came from.
  for (std::size_t n : {r.workspaces.size(), r.tasks.size(), r.taskFolders.size(), r.tags.size(), r.savedTaskViews.size(),
                        r.documents.size(), r.documentFolders.size(), r.automations.size(), r.agents.size(),
                        r.agentSkills.size(), r.workflows.size(), r.agentMessages.size(), r.feeds.size(), r.articles.size()})
    EXPECT_EQ(n, 1u);
  EXPECT_EQ(r.taskFolders[0].title, qstring("Errands"));
  EXPECT_EQ(r.agentMessages[0].id, 80);
  // ASSERT ends the test on a wrong count, which keeps the [0] below in range.
  ASSERT_EQ(page.removed.size(), 1u);
  EXPECT_EQ(page.removed[0].kind, ChangeKind::taskFolder);
  ASSERT_EQ(page.changes.size(), 1u);
  EXPECT_EQ(page.changes[0].cause, ChangeCause::apiKey);
}

TEST(ChangeFeed, EveryListIsRequiredAndOneBadRecordFailsThePage) {
  const std::string page = fixture::changeList();
  for (const auto& l : fixture::recordLists) {
    SCOPED_TRACE(l.key);
    // Absent, null and wrongly typed are three different errors at one path. For tasks, all three
    // report "records.tasks": keyNotFound without the key, valueNotFound for null, typeMismatch
    // for {}.
    expectFailures<ChangeList>({
        {withMember(page, l.key, std::nullopt, "records"), Kind::keyNotFound, "records." + l.key},
        {withMember(page, l.key, JSONValue(), "records"), Kind::valueNotFound, "records." + l.key},
        {withMember(page, l.key, JSONValue(JSONValue::Object{}), "records"), Kind::typeMismatch, "records." + l.key},
    });
    // A record that lacks its id fails the whole page at that record.
    JSONValue bad = fromJSON<JSONValue>(l.record);
    // Erases inside `bad` itself through the variant. The key must be a qstring, as object keys
    // are.
    std::get<JSONValue::Object>(bad.variant()).erase(qstring("id"));
    try {
      (void)fromJSON<ChangeList>(withMember(page, l.key, JSONValue(JSONValue::Array{bad}), "records"));
      // Reached when the read returns normally; without it the test would pass although nothing
      // was thrown.
      ADD_FAILURE() << "read a page with a bad record";
    } catch (const DecodingError& e) {
      EXPECT_EQ(e.kind(), Kind::keyNotFound);
      // The path carries the index of the bad record. The array holds just that record, so for
      // tasks it reads "records.tasks[0].id".
      EXPECT_EQ(e.path(), "records." + l.key + "[0].id");
    }
  }
}

TEST(ChangeFeed, PageMembersAreRequired) {
  const std::string page = fixture::changeList();
  for (const std::string key : {"cursor", "more", "reset", "removed", "records", "changes"}) {
    SCOPED_TRACE(key);
    // Even a list with nothing in it must be sent as []; neither leaving it out nor null stands
    // for empty.
    expectFailures<ChangeList>({
        {withMember(page, key, std::nullopt), Kind::keyNotFound, key},
        {withMember(page, key, JSONValue()), Kind::valueNotFound, key},
    });
  }
  // Values are not converted: the string "true" is no flag and the number 42 is no cursor. A page
  // that is an array fails at the root, so its path is empty.
  expectFailures<ChangeList>({
      {withMember(page, "more", JSONValue("true")), Kind::typeMismatch, "more"},
      {withMember(page, "cursor", JSONValue(42)), Kind::typeMismatch, "cursor"},
      {"[]", Kind::typeMismatch, ""},
  });
}

TEST(ChangeFeed, RemovalsAndChangeEntries) {
  // A null workspace reads as no workspace and is then left out on writing, so the two texts
  // differ by that member.
  auto noWorkspace = writesAs<RemovedRecord>(R"({"id":1,"kind":"document","record_id":2,"workspace_id":null,"change_id":3})",
                                              R"({"id":1,"kind":"document","record_id":2,"change_id":3})");
  EXPECT_FALSE(noWorkspace.workspaceID);
  // A kind this client does not know is kept.
  golden<RemovedRecord>(R"({"id":1,"kind":"poll","record_id":2,"change_id":3})");
  auto change = golden<Change>(R"({"id":9,"cause":"formulas","made_at":5})");
  EXPECT_FALSE(change.causeName);
  // An unknown cause word is kept, but a number in its place is an error, since a cause must at
  // least be a string.
  expectFailures<Change>({
      {R"({"id":9,"cause":"user","cause_name":"Ada"})", Kind::keyNotFound, "made_at"},
      {R"({"id":9,"cause":3,"made_at":5})", Kind::typeMismatch, "cause"},
  });
  expectFailures<RemovedRecord>({
      {R"({"id":1,"kind":"document","change_id":3})", Kind::keyNotFound, "record_id"},
      {R"({"id":1,"kind":"document","record_id":2,"workspace_id":"1","change_id":3})", Kind::typeMismatch, "workspace_id"},
  });
}

TEST(DeletedItems, ReadTheItemAndItsAuthor) {
  // The item is an object of its own, with its kind and an id member named after that kind, while
  // the title and author stand beside it.
  auto item = golden<DeletedItem>(
      R"({"item":{"kind":"task","task_id":10,"status":"completed"},"title":"Call back","author":"apiKey","author_name":"Backup script","modified":100})");
  EXPECT_EQ(item.item.kind(), VersionedItem::Case::task);
  EXPECT_EQ(item.author, VersionAuthor::apiKey);
  EXPECT_FALSE(golden<DeletedItem>(R"({"item":{"kind":"document","document_id":2},"title":"Plan","author":"user","modified":1})")
                   .authorName);
  // An item kind this client does not know is kept whole.
  keeps<DeletedItem>(R"({"item":{"kind":"poll","poll_id":2},"title":"Vote","author":"robot","modified":1})");
  // A known item kind must carry its own id, so a document without document_id fails at the nested
  // path, whereas the unknown "poll" above is accepted as it is.
  expectFailures<DeletedItem>({
      {R"({"item":{"kind":"document","document_id":2},"author":"user","modified":1})", Kind::keyNotFound, "title"},
      {R"({"item":{"kind":"document"},"title":"Plan","author":"user","modified":1})", Kind::keyNotFound, "item.document_id"},
      {R"({"item":"document","title":"Plan","author":"user","modified":1})", Kind::typeMismatch, "item"},
  });
  EXPECT_EQ(toJSON(ListDeletedItemsRequest{4}), R"({"workspace_id":4})");
}

TEST(Restore, EachKindCarriesItsWholeRecordOneLevelDown) {
  struct Row {
    std::string json;
    RestoredItem::Case kind;
  };
  // Each payload sits under a member named after its kind, except checkIn, whose payload is under
  // "agent". The added "}" closes the object that the literal opens.
  const Row rows[] = {
      {R"({"kind":"task","task":)" + fixture::task + "}", RestoredItem::Case::task},
      {R"({"kind":"document","document":)" + fixture::quorvaneDocument + "}", RestoredItem::Case::document},
      {R"({"kind":"automation","automation":)" + fixture::automation + "}", RestoredItem::Case::automation},
      {R"({"kind":"workflow","workflow":)" + fixture::workflow + "}", RestoredItem::Case::workflow},
      {R"({"kind":"checkIn","agent":)" + fixture::agent + "}", RestoredItem::Case::checkIn},
  };
  for (const auto& row : rows) EXPECT_EQ(golden<RestoredItem>(row.json).kind(), row.kind) << row.json;
  // Index 4 is the checkIn row, so this line depends on the order of the table.
  auto agent = fromJSON<RestoredItem>(rows[4].json);
  EXPECT_EQ(agent.as<RestoredItem::CheckIn>()->agent.name, qstring("Ada"));
}

TEST(Restore, UnknownOrMissingKindsAreKeptWhole) {
  // An unknown kind, no kind and a null kind all end as unrecognized without an error. A kind of
  // the wrong type, such as 5, does fail, as BadPayloadsFail checks.
  for (const std::string json : {R"({"kind":"tag","tag":{"id":7}})", R"({"task":{"id":7}})", R"({"kind":null,"x":1})"}) {
    auto item = keeps<RestoredItem>(json);
    EXPECT_EQ(item.kind(), RestoredItem::Case::unrecognized) << json;
  }
}

TEST(Restore, BadPayloadsFail) {
  const std::string incompleteTask = withMember(fixture::task, "title", std::nullopt);
  // Errors inside the payload keep its member name as a prefix, so a task without a title reports
  // "task.title".
  expectFailures<RestoredItem>({
      {R"({"kind":"task"})", Kind::keyNotFound, "task"},
      {R"({"kind":"task","task":)" + incompleteTask + "}", Kind::keyNotFound, "task.title"},
      // A check-in comes back as its agent, never as an id.
      {R"({"kind":"checkIn","check_in_id":4})", Kind::keyNotFound, "agent"},
      {R"({"kind":5,"task":{}})", Kind::typeMismatch, "kind"},
      {R"("task")", Kind::typeMismatch, ""},
  });
}

TEST(Restore, EqualityFollowsTheCarriedRecord) {
  auto task = fromJSON<RestoredItem>(R"({"kind":"task","task":)" + fixture::task + "}");
  // Differs from the fixture task in revision alone, 3 against 2, so equality must look beyond the
  // id.
  auto other = fromJSON<RestoredItem>(R"({"kind":"task","task":)" + withMember(fixture::task, "revision", JSONValue(3)) + "}");
  auto document = fromJSON<RestoredItem>(R"({"kind":"document","document":)" + fixture::quorvaneDocument + "}");
  EXPECT_EQ(task, fromJSON<RestoredItem>(toJSON(task)));
  EXPECT_NE(task, other);
  EXPECT_NE(task, document);
  // A restored document is the kind and the document, nothing more.
  JSONValue written = fromJSON<JSONValue>(toJSON(document));
  EXPECT_EQ(written.ifObject()->size(), 2u);
  // A copy stands on its own.
  RestoredItem copy = task;
  // Assigning another case to the copy must leave `task` as it was, which would break if both
  // shared one payload.
  copy = document;
  EXPECT_EQ(task.kind(), RestoredItem::Case::task);
  EXPECT_EQ(toJSON(RestoreVersionRequest{1, 2}), R"({"workspace_id":1,"version_id":2})");
}

}  // namespace
