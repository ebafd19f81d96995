/*
 * Checks invalidations, JSON objects with a kind and, for some kinds, a payload under "id",
 * together with batches of them, link targets and resolved links. A table with one text per kind
 * drives the main test and lends rows to others by index, so its order matters. The tests hold a
 * line from both sides: an unknown or missing invalidation kind is kept whole, but a known kind
 * with a bad payload fails at an exact path. Link targets are also used as the payload of
 * backlinks, and resolved links embed the shared document fixture.
 */
#include <gtest/gtest.h>

#include "ChangeFeed/Fixtures.hpp"
#include "QuorvaneKit/Core/Invalidations.hpp"
#include "QuorvaneKit/Core/Links.hpp"
#include "QuorvaneKit/Core/ResolvedLinks.hpp"
#include "QuorvaneKit/Core/Embeds.hpp"

using namespace quorvane;
using namespace quorvane::changefeed;
using Kind = DecodingError::Kind;

namespace {

// Every kind, in declaration order, as the server writes it.
const std::vector<std::string> everyKind = {
    R"({"kind":"workspace","id":1})",
    R"({"kind":"intelligenceCostEvents"})",
    R"({"kind":"agent","id":2})",
    R"({"kind":"agentMessage","id":{"workspace_id":1,"message_id":80}})",
    R"({"kind":"taskFolders","id":3})",
    R"({"kind":"documents","id":12})",
    R"({"kind":"documentText","id":{"workspace_id":1,"document_id":20}})",
    R"({"kind":"documentFolders","id":4})",
    R"({"kind":"documentTable","id":30})",
    R"({"kind":"taskList","id":{"workspace_id":1,"folder_id":4}})",
    R"({"kind":"taskDescription","id":{"workspace_id":1,"task_id":10}})",
    R"({"kind":"serviceAccounts"})",
    R"({"kind":"feeds"})",
    R"({"kind":"feedArticles"})",
    R"({"kind":"feedRules"})",
    R"({"kind":"intelligence"})",
    R"({"kind":"clients"})",
    R"({"kind":"mesh"})",
    R"({"kind":"security"})",
    R"({"kind":"apiKeys"})",
    R"({"kind":"storage"})",
    R"({"kind":"experiments"})",
    R"({"kind":"modules","id":5})",
    R"({"kind":"profile"})",
    R"({"kind":"tags","id":6})",
    R"({"kind":"savedTaskViews","id":7})",
    R"({"kind":"automations","id":8})",
    R"({"kind":"automationRuns"})",
    R"({"kind":"workflows","id":9})",
    R"({"kind":"extensionUpdates"})",
    R"({"kind":"memories"})",
    R"({"kind":"agentSkills"})",
    R"({"kind":"serviceDirectories"})",
    R"({"kind":"sessions"})",
    R"({"kind":"session","id":11})",
    R"({"kind":"sessionMessage","id":{"session_id":11,"message_id":3}})",
    R"({"kind":"serviceUsage"})",
    R"({"kind":"backlinks","id":{"kind":"document","id":20}})",
    R"({"kind":"notification","id":{"title":"Backup","message":"The backup finished."}})",
};

TEST(Invalidations, EveryKindReadsToItsCaseAndWritesBack) {
  // The loop checks only the rows present, so this count catches a row that was dropped. A new
  // kind needs a new row and a higher number here.
  ASSERT_EQ(everyKind.size(), 39u);
  for (std::size_t i = 0; i < everyKind.size(); ++i) {
    auto inv = golden<Invalidation>(everyKind[i]);
    // Row i must be enumerator i: "documents" is row 5 and so must be case 5. A kind inserted in
    // the middle of the enum needs its row at the same place.
    EXPECT_EQ(inv.kind(), static_cast<Invalidation::Case>(i)) << everyKind[i];
  }
  // 5, 37 and 38 are row numbers and shift if a row is inserted above them. They cover a bare
  // number held as `value`, a LinkTarget used directly as the payload, and a payload record with
  // text.
  EXPECT_EQ(fromJSON<Invalidation>(everyKind[5]).as<Invalidation::Documents>()->value, 12);
  EXPECT_EQ(fromJSON<Invalidation>(everyKind[37]).as<LinkTarget>()->kind, LinkKind::document);
  EXPECT_EQ(fromJSON<Invalidation>(everyKind[38]).as<Invalidation::Notification>()->message, qstring("The backup finished."));
}

TEST(Invalidations, PayloadShapes) {
  // Kinds without payload ignore a stray id.
  writesAs<Invalidation>(R"({"kind":"feeds","id":9})", R"({"kind":"feeds"})");
  // Even an object under "id" is ignored here, so these kinds are written as the kind alone.
  writesAs<Invalidation>(R"({"kind":"profile","id":{"x":1},"extra":true})", R"({"kind":"profile"})");
  // A task list without a folder, absent or null, writes no folder.
  auto list = golden<Invalidation>(R"({"kind":"taskList","id":{"workspace_id":3}})");
  EXPECT_FALSE(list.as<Invalidation::TaskList>()->folderID);
  writesAs<Invalidation>(R"({"kind":"taskList","id":{"workspace_id":3,"folder_id":null}})", R"({"kind":"taskList","id":{"workspace_id":3}})");
  // Unknown members inside a record payload are dropped.
  writesAs<Invalidation>(R"({"kind":"documentText","id":{"document_id":2,"workspace_id":1,"at":5}})",
                         R"({"kind":"documentText","id":{"workspace_id":1,"document_id":2}})");
  // A link kind this client does not know stays inside the link target.
  auto backlinks = golden<Invalidation>(R"({"kind":"backlinks","id":{"kind":"item","id":7}})");
  // The unknown word affects only the inner link kind; the invalidation itself is still backlinks.
  // ASSERT guards the dereference on the next line.
  ASSERT_EQ(backlinks.kind(), Invalidation::Case::backlinks);
  EXPECT_EQ(backlinks.as<LinkTarget>()->kind.rawValue(), "item");
}

TEST(Invalidations, UnknownOrMissingKindsAreKeptWhole) {
  // A capital letter is enough to make "Documents" unknown. An object without a kind is kept too,
  // even an empty one.
  for (const std::string json : {R"({"kind":"Documents","id":12})", R"({"kind":"poll","id":{"x":[1,2]},"extra":true})",
                                 R"({"id":4})", R"({"kind":null,"id":4})", R"({})"}) {
    auto inv = keeps<Invalidation>(json);
    EXPECT_EQ(inv.kind(), Invalidation::Case::unrecognized) << json;
  }
}

TEST(Invalidations, BadShapesFail) {
  // For a numeric payload the error tells the cases apart: no id is keyNotFound, null is
  // valueNotFound, "12" is typeMismatch, and 1.5 is dataCorrupted, since it is a number but not a
  // whole one. Errors within a record payload extend the path, as in "id.message_id".
  expectFailures<Invalidation>({
      {R"({"kind":"documents"})", Kind::keyNotFound, "id"},
      {R"({"kind":"documents","id":null})", Kind::valueNotFound, "id"},
      {R"({"kind":"documents","id":"12"})", Kind::typeMismatch, "id"},
      {R"({"kind":"documents","id":1.5})", Kind::dataCorrupted, "id"},
      {R"({"kind":"documents","id":{"id":12}})", Kind::typeMismatch, "id"},
      {R"({"kind":5,"id":1})", Kind::typeMismatch, "kind"},
      {R"(["documents",12])", Kind::typeMismatch, ""},
      {R"("documents")", Kind::typeMismatch, ""},
      // Record payloads stand under "id", never beside the kind.
      {R"({"kind":"agentMessage","workspace_id":1,"message_id":2})", Kind::keyNotFound, "id"},
      {R"({"kind":"agentMessage","id":{"workspace_id":1}})", Kind::keyNotFound, "id.message_id"},
      {R"({"kind":"agentMessage","id":7})", Kind::typeMismatch, "id"},
      {R"({"kind":"taskList","id":{"workspace_id":1,"folder_id":"4"}})", Kind::typeMismatch, "id.folder_id"},
      {R"({"kind":"backlinks","id":{"kind":"task"}})", Kind::keyNotFound, "id.id"},
      {R"({"kind":"notification","id":{"title":"T"}})", Kind::keyNotFound, "id.message"},
  });
}

TEST(Invalidations, EqualityAndHashing) {
  const Invalidation workspace = Invalidation::Workspace{1}, agent = Invalidation::Agent{1};
  EXPECT_NE(workspace, agent);
  // Both hold the number 1, so the hash has to take in the case as well as the payload.
  EXPECT_NE(std::hash<Invalidation>()(workspace), std::hash<Invalidation>()(agent));
  EXPECT_EQ(workspace, fromJSON<Invalidation>(R"({"kind":"workspace","id":1})"));
  // No folder and folder 0 are different keys; treating an empty optional as 0 would merge them.
  EXPECT_NE(Invalidation(Invalidation::TaskList{1, std::nullopt}), Invalidation(Invalidation::TaskList{1, 0}));
  // Kept values compare as JSON, member order aside.
  auto a = fromJSON<Invalidation>(R"({"kind":"poll","id":1,"x":true})");
  auto b = fromJSON<Invalidation>(R"({"x":true,"id":1,"kind":"poll"})");
  EXPECT_EQ(a, b);
  // Since equality ignores member order, the hash must ignore it too, or equal keys could sit
  // twice in an unordered set.
  EXPECT_EQ(std::hash<Invalidation>()(a), std::hash<Invalidation>()(b));
  EXPECT_NE(a, fromJSON<Invalidation>(R"({"kind":"poll","id":2,"x":true})"));
}

TEST(Invalidations, Batches) {
  EXPECT_TRUE(golden<InvalidationBatch>(R"({"keys":[]})").keys.empty());
  // Rows 0, 9 and 12 bring together the three payload forms: a bare id, a record and none.
  auto batch = golden<InvalidationBatch>(R"({"keys":[)" + everyKind[0] + "," + everyKind[9] + "," + everyKind[12] + "]}");
  EXPECT_EQ(batch.keys.size(), 3u);
  // One bad key fails the whole batch, even after a good one. The second key lacks its id, so the
  // path is "keys[1].id".
  expectFailures<InvalidationBatch>({
      {R"({"keys":[{"kind":"feeds"},{"kind":"documents"}]})", Kind::keyNotFound, "keys[1].id"},
      {R"({})", Kind::keyNotFound, "keys"},
      {R"({"keys":{"kind":"feeds"}})", Kind::typeMismatch, "keys"},
  });
}

TEST(Links, TargetsKeepUnknownKinds) {
  auto note = golden<LinkTarget>(R"({"kind":"note","id":7})");
  EXPECT_FALSE(note.kind.isKnown());
  EXPECT_EQ(note.kind.rawValue(), "note");
  // Items of outside services embed but do not link.
  EXPECT_FALSE(fromJSON<LinkTarget>(R"({"kind":"item","id":1})").kind.isKnown());
  // Link kinds and embed kinds are separate vocabularies: "item" is unknown to the first and known
  // to the second.
  EXPECT_TRUE(EmbedKind::init("item").isKnown());
  // Writing puts the kind before the id whatever order was read, and the extra title is dropped.
  writesAs<LinkTarget>(R"({"id":7,"kind":"documentFolder","title":"x"})", R"({"kind":"documentFolder","id":7})");
  // Here a missing kind is an error, unlike in an invalidation, which is kept as unrecognized.
  expectFailures<LinkTarget>({
      {R"({"kind":"task"})", Kind::keyNotFound, "id"},
      {R"({"kind":"task","id":"7"})", Kind::typeMismatch, "id"},
      {R"({"id":7})", Kind::keyNotFound, "kind"},
  });
}

TEST(Links, RequestsAndResolvedLinks) {
  EXPECT_EQ(toJSON(ResolveLinksRequest{}), R"({"links":[]})");
  // The writer escapes each slash as \/, and in a raw string that backslash is literal. Reading
  // takes plain slashes, as the next line shows.
  EXPECT_EQ(toJSON(ResolveLinkRequest{"quorvane://task/1"}), R"({"link":"quorvane:\/\/task\/1"})");
  EXPECT_EQ(fromJSON<BacklinksOfRequest>(R"({"link":"quorvane://document/1/2"})").link, qstring("quorvane://document/1/2"));
  for (const std::string json : {R"({"link":"quorvane://task/1"})", R"({"link":"quorvane://task/1","embed":null})"}) {
    auto r = fromJSON<ResolvedLink>(json);
    EXPECT_FALSE(r.embed) << json;
    // An absent and a null embed both read as none, and neither is written back.
    EXPECT_EQ(toJSON(r), R"({"link":"quorvane:\/\/task\/1"})");
  }
  auto resolved = keeps<ResolvedLink>(
      R"({"link":"mock","embed":{"link":"mock","kind":"document","workspace_id":1,"title":"Plan","excerpt":"First line",)"
      R"("item":{"kind":"document","document":)" +
      fixture::quorvaneDocument + "}}}");
  // ASSERT, because the embed is dereferenced on the next line.
  ASSERT_TRUE(resolved.embed);
  EXPECT_EQ(resolved.embed->item.kind(), EmbedItem::Case::document);
  // The embed may be absent, but one that is present must be complete, so a missing item fails at
  // "embed.item".
  expectFailures<ResolvedLink>({
      {R"({"embed":null})", Kind::keyNotFound, "link"},
      {R"({"link":"mock","embed":{"link":"mock","kind":"task","title":"T","excerpt":"E"}})", Kind::keyNotFound, "embed.item"},
  });
}

}  // namespace
