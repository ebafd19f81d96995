/*
 * Checks the JSON forms of documents, their summaries, edits, folders, requests and text sections,
 * in both directions. Sample texts are read into values, and values are written out and compared
 * with the exact text, so key order and left-out members count too. Missing and null optionals are
 * treated alike, unknown kinds and words are kept rather than refused, and malformed input must
 * fail with a given error kind at a given path. The sample constants are shared between tests, so
 * a change to one reaches several checks.
 */
#include <gtest/gtest.h>

#include "support/RecordChecks.hpp"
#include "QuorvaneKit/Documents/DocumentFolders.hpp"
#include "QuorvaneKit/Documents/DocumentRequests.hpp"
#include "QuorvaneKit/Documents/Documents.hpp"
#include "QuorvaneKit/Documents/TextSections.hpp"

using namespace quorvane;
using namespace quorvane::testing;
using Kind = DecodingError::Kind;

namespace {

// Includes both optional members, date and folder_id. The contents hold three JSON escapes, for a
// newline, a backslash and quotes, which the raw string passes on untouched for the decoder to
// resolve.
const std::string documentJSON =
    R"({"id":2,"revision":5,"workspace_id":1,"deleted":false,"title":"Plan","contents":"# Plan\n\\ \"q\"",)"
    R"("modified":1714000000,"date":"2024-05-01","folder_id":3,"pinned":true,"locked":false})";
// Leaves out date and folder_id, so it also serves as the expected output when those two are
// absent or null.
const std::string summaryJSON =
    R"({"id":2,"revision":5,"workspace_id":1,"deleted":false,"title":"Plan","opening":"# Plan","size":14,)"
    R"("modified":1714000000,"pinned":true,"locked":false})";

TEST(Documents, DocumentsAndSummaries) {
  auto doc = golden<QuorvaneDocument>(documentJSON);
  EXPECT_EQ(doc.contents, "# Plan\n\\ \"q\"");
  auto summary = golden<DocumentSummary>(summaryJSON);
  EXPECT_FALSE(summary.folderID.has_value());

  // null and missing optionals read alike and are left out
  auto a = fromJSON<DocumentSummary>(summaryJSON);
  // The same summary with two nulls and an unknown tags member. It must equal the plain one and be
  // written back without any of the three.
  auto b = fromJSON<DocumentSummary>(
      R"({"id":2,"revision":5,"workspace_id":1,"deleted":false,"title":"Plan","opening":"# Plan","size":14,)"
      R"("modified":1714000000,"date":null,"folder_id":null,"pinned":true,"locked":false,"tags":["x"]})");
  EXPECT_EQ(a, b);
  EXPECT_EQ(toJSON(b), summaryJSON);

  // Changes one field of a copy, to show that equality takes the long text into account and not
  // just the id and revision.
  auto other = doc;
  other.contents = "# Plan";
  EXPECT_NE(other, doc);
  auto shorter = summary;
  shorter.opening = "#";
  EXPECT_NE(shorter, summary);
}

TEST(Documents, ShapesDoNotMix) {
  // a summary is not a document and a document is not a summary
  expectFailures<QuorvaneDocument>({
      {summaryJSON, Kind::keyNotFound, "contents"},
      {R"({"id":2,"revision":5,"workspace_id":1,"deleted":false,"title":"t","contents":"","modified":1,"locked":false})",
       Kind::keyNotFound, "pinned"},
      {R"({"id":2,"revision":5,"workspace_id":1,"deleted":false,"title":"t","contents":"","modified":1,"pinned":1,"locked":false})",
       Kind::typeMismatch, "pinned"},
      {R"({"id":2,"revision":5,"workspace_id":1,"deleted":false,"title":"t","contents":"","modified":1,"folder_id":"3","pinned":true,"locked":false})",
       Kind::typeMismatch, "folder_id"},
  });
  // A document lacks both opening and size, and the error names opening. The second row supplies
  // opening, and then size is reported. In a listing the path starts with the zero-based index, so
  // an empty object after one good summary fails at [1].id.
  expectFailures<DocumentSummary>({
      {documentJSON, Kind::keyNotFound, "opening"},
      {R"({"id":2,"revision":5,"workspace_id":1,"deleted":false,"title":"t","opening":"","modified":1,"pinned":true,"locked":false})",
       Kind::keyNotFound, "size"},
  });
  // one bad summary fails the whole listing
  expectFailures<std::vector<DocumentSummary>>({{"[" + summaryJSON + ",{}]", Kind::keyNotFound, "[1].id"}});
}

TEST(DocumentEdits, PatchAndEdit) {
  auto patch = golden<PatchDocumentRequest>(
      R"({"workspace_id":1,"document_id":2,"edits":[{"kind":"replace","old_text":"a","new_text":"b"},)"
      R"({"kind":"append","text":"c"}],"revision":5})");
  // Stops the test here if the count is wrong, since the lines below index into the list.
  ASSERT_EQ(patch.edits.size(), 2u);
  EXPECT_EQ(patch.edits[0].kind(), DocumentEdit::Case::replace);
  EXPECT_EQ(patch.edits[1].as<DocumentEdit::Append>()->text, "c");

  // An absent revision writes no key, but an empty edit list is still written as []. Empty
  // contents are likewise written as an empty string in the next check, so empty and absent stay
  // different.
  EXPECT_EQ(toJSON(PatchDocumentRequest{.workspaceID = 1, .documentID = 2, .edits = {}, .revision = std::nullopt}),
            R"({"workspace_id":1,"document_id":2,"edits":[]})");
  EXPECT_EQ(toJSON(EditDocumentRequest{.workspaceID = 1, .documentID = 2, .contents = ""}),
            R"({"workspace_id":1,"document_id":2,"contents":""})");

  // edits of kinds this client does not know are kept whole
  for (const char* j : {R"({"kind":"insert","at":3,"text":"x"})", R"({"old_text":"a","new_text":"b"})",
                        R"({"kind":null,"text":"x"})", R"({"kind":"Replace","old_text":"a","new_text":"b"})"}) {
    // Covers an unknown word, no kind at all, a null kind and a known word with a capital letter.
    // None of these is an error, even where the other members would fit a replace.
    EXPECT_EQ(keeps<DocumentEdit>(j).kind(), DocumentEdit::Case::unrecognized) << j;
  }
  // a known edit drops members it does not know
  writesAs<DocumentEdit>(R"({"kind":"append","text":"c","at":9})", R"({"kind":"append","text":"c"})");

  // Paths lead into the list: the second edit has no new_text, hence edits[1].new_text. A kind of
  // 5 is an error although a missing or null kind is kept, because it is there with the wrong
  // type. An edit has to be an object, and the list itself may be empty but not left out.
  expectFailures<PatchDocumentRequest>({
      {R"({"workspace_id":1,"document_id":2,"edits":[{"kind":"append","text":"c"},{"kind":"replace","old_text":"a"}]})",
       Kind::keyNotFound, "edits[1].new_text"},
      {R"({"workspace_id":1,"document_id":2,"edits":[{"kind":5}]})", Kind::typeMismatch, "edits[0].kind"},
      {R"({"workspace_id":1,"document_id":2,"edits":["append"]})", Kind::typeMismatch, "edits[0]"},
      {R"({"workspace_id":1,"document_id":2,"edits":[3]})", Kind::typeMismatch, "edits[0]"},
      {R"({"workspace_id":1,"document_id":2})", Kind::keyNotFound, "edits"},
  });
}

TEST(DocumentRequests, OptionalMembersAndEmptyLists) {
  EXPECT_EQ(toJSON(ListDocumentsRequest{.workspaceID = 7, .dateFrom = {}, .dateTo = {}, .ids = std::nullopt}),
            R"({"workspace_id":7})");
  // an empty id list is a request of its own
  EXPECT_EQ(toJSON(ListDocumentsRequest{.workspaceID = 7, .dateFrom = {}, .dateTo = {}, .ids = std::vector<std::int64_t>{}}),
            R"({"workspace_id":7,"ids":[]})");
  // Reading keeps the difference as well: no ids key gives an empty optional, and [] gives an
  // optional holding an empty list, so the two requests don't compare equal.
  auto none = fromJSON<ListDocumentsRequest>(R"({"workspace_id":7})");
  auto empty = fromJSON<ListDocumentsRequest>(R"({"workspace_id":7,"ids":[]})");
  EXPECT_NE(none, empty);
  golden<ListDocumentsRequest>(R"({"workspace_id":7,"date_from":"2024-01-01","date_to":"2024-01-31","ids":[4,2]})");

  // A null folder is read as no folder, and the key is dropped when the request is written.
  writesAs<MoveDocumentRequest>(R"({"workspace_id":1,"document_id":2,"folder_id":null})",
                                R"({"workspace_id":1,"document_id":2})");
  EXPECT_EQ(toJSON(SetDocumentDateRequest{.workspaceID = 1, .documentID = 2, .date = std::nullopt}),
            R"({"workspace_id":1,"document_id":2})");
  golden<CreateDocumentRequest>(R"({"workspace_id":1,"title":"t","contents":"c","folder_id":4})");

  // the folder comes before the document; an absent value writes no key
  EXPECT_EQ(toJSON(SetDocumentValueRequest{.workspaceID = 1, .folderID = 3, .documentID = 2, .propertyID = 9, .value = {}}),
            R"({"workspace_id":1,"folder_id":3,"document_id":2,"property_id":9})");
  golden<SetDocumentValueRequest>(
      R"({"workspace_id":1,"folder_id":3,"document_id":2,"property_id":9,"value":{"type":"checkbox","value":true}})");

  expectFailures<SetDocumentPinnedRequest>({{R"({"workspace_id":1,"document_id":2})", Kind::keyNotFound, "pinned"}});
  // A property value is an object with a type and a value, as in the sample above, so a bare
  // string is a type mismatch at value itself.
  expectFailures<SetDocumentValueRequest>({{R"({"workspace_id":1,"folder_id":3,"document_id":2,"property_id":9,"value":"x"})",
                                            Kind::typeMismatch, "value"}});
  golden<SearchDocumentRequest>(R"({"workspace_id":1,"query":"q"})");
  golden<EnsureDayDocumentRequest>(R"({"workspace_id":1,"date":"2024-05-01"})");
  golden<AddAboutDocumentRequest>(R"({"workspace_id":1})");
}

// Has a parent_id, unlike the top-level sample inside the test, so that both forms of a folder are
// read.
const std::string folderJSON =
    R"({"id":1,"revision":1,"workspace_id":1,"parent_id":1,"title":"mock","sort_order":1,"deleted":false,)"
    R"("representation":"list","pinned":false})";

TEST(DocumentFolders, Folders) {
  auto folder = golden<DocumentFolder>(folderJSON);
  EXPECT_EQ(folder.representation, DocumentFolderRepresentation::list);

  // The expected text for a folder without a parent. The check after it reads the same folder with
  // parent_id null and must write exactly this.
  const std::string top =
      R"({"id":1,"revision":1,"workspace_id":1,"title":"mock","sort_order":1,"deleted":false,"representation":"table","pinned":true})";
  golden<DocumentFolder>(top);
  writesAs<DocumentFolder>(
      R"({"id":1,"revision":1,"workspace_id":1,"parent_id":null,"title":"mock","sort_order":1,"deleted":false,)"
      R"("representation":"table","pinned":true})",
      top);

  // representation words match exactly; others are kept
  for (const char* word : {"Table", "lists", "", "board"}) {
    // Puts each word through a full write and read. The words differ from the known table and list
    // by case, by an extra letter, by being empty or altogether, and each must come back unchanged
    // as an unknown word that equals neither.
    auto f = folder;
    f.representation = DocumentFolderRepresentation::init(word);
    auto back = fromJSON<DocumentFolder>(toJSON(f));
    EXPECT_FALSE(back.representation.isKnown()) << word;
    EXPECT_EQ(back.representation.rawValue(), word);
    EXPECT_NE(back.representation, DocumentFolderRepresentation::table);
    EXPECT_NE(back.representation, DocumentFolderRepresentation::list);
  }
  // a kept word spelled like a known one is that word
  auto a = folder, b = folder;
  a.representation = DocumentFolderRepresentation::table;
  // Builds the unknown form by hand around a known word. It has to equal the known constant and
  // hash alike too, since equal values with different hashes would be lost in an unordered
  // container.
  b.representation = DocumentFolderRepresentation::unrecognized("table");
  EXPECT_EQ(a, b);
  EXPECT_TRUE(hashesAlike(a, b));

  // pinned and deleted are required even though false might seem a natural default. A word that
  // isn't known is kept, but a number in its place is a type mismatch.
  expectFailures<DocumentFolder>({
      {R"({"id":1,"revision":1,"workspace_id":1,"title":"m","sort_order":1,"deleted":false,"representation":"list"})",
       Kind::keyNotFound, "pinned"},
      {R"({"id":1,"revision":1,"workspace_id":1,"title":"m","sort_order":1,"representation":"list","pinned":false})",
       Kind::keyNotFound, "deleted"},
      {R"({"id":1,"revision":1,"workspace_id":1,"title":"m","sort_order":1,"deleted":false,"representation":2,"pinned":false})",
       Kind::typeMismatch, "representation"},
  });
}

TEST(DocumentFolders, Requests) {
  EXPECT_EQ(toJSON(CreateDocumentFolderRequest{.workspaceID = 1, .title = "New", .parentID = std::nullopt}),
            R"({"workspace_id":1,"title":"New"})");
  EXPECT_EQ(toJSON(MoveDocumentFolderRequest{.workspaceID = 1, .folderID = 2, .parentID = {}, .beforeID = {}}),
            R"({"workspace_id":1,"folder_id":2})");
  // beforeID is set without parentID here, which shows that each optional is left out by itself
  // and not as a pair.
  EXPECT_EQ(toJSON(MoveDocumentFolderRequest{.workspaceID = 1, .folderID = 2, .parentID = {}, .beforeID = 5}),
            R"({"workspace_id":1,"folder_id":2,"before_id":5})");
  golden<MoveDocumentFolderRequest>(R"({"workspace_id":1,"folder_id":2,"parent_id":3,"before_id":5})");
  golden<SetDocumentFolderRepresentationRequest>(R"({"workspace_id":1,"folder_id":2,"representation":"gallery"})");
  golden<SetDocumentFolderPinnedRequest>(R"({"workspace_id":1,"folder_id":2,"pinned":true})");
  golden<RenameDocumentFolderRequest>(R"({"workspace_id":1,"folder_id":2,"title":"t"})");
}

}  // namespace

namespace {

const std::string embedJSON =
    R"({"link":"quorvane:\/\/document\/1\/2","kind":"document","title":"Plan","excerpt":"…","item":{"kind":"poll"}})";

TEST(TextSections, MarkdownAndEmbeds) {
  // The middle section has the word kind at three depths: embed for the section, document for the
  // embed inside it and poll for the item inside that. Each reader must take the one at its own
  // level.
  auto sections = golden<std::vector<TextSection>>(
      R"([{"kind":"markdown","text":"Hello "},{"kind":"embed","link":"quorvane:\/\/document\/1\/2","label":"Plan","embed":)" +
      embedJSON + R"(},{"kind":"markdown","text":"."}])");
  ASSERT_EQ(sections.size(), 3u);
  EXPECT_EQ(sections[0].as<TextSection::Markdown>()->text, "Hello ");
  // the embed's own "kind" stays inside it
  EXPECT_EQ(sections[1].as<TextSection::EmbedValue>()->embed->kind, EmbedKind::document);

  // A section may have a link and a label with no embed. An embed of null is read the same way,
  // and the next check expects it to be written without the key.
  const std::string bare = R"({"kind":"embed","link":"x","label":"y"})";
  EXPECT_FALSE(golden<TextSection>(bare).as<TextSection::EmbedValue>()->embed.has_value());
  writesAs<TextSection>(R"({"kind":"embed","link":"x","label":"y","embed":null})", bare);

  // A section with an unknown kind or with none is kept whole, as the document edits are, even
  // when it has a text member like a markdown section.
  for (const char* j : {R"({"kind":"table","rows":3})", R"({"text":"Hello"})"}) {
    EXPECT_EQ(keeps<TextSection>(j).kind(), TextSection::Case::unrecognized) << j;
  }
  // Once the kind is known, its members are required: an embed section without a link fails. An
  // embed that is present must be complete too, so one without a kind fails at [0].embed.kind,
  // although leaving the whole embed out is fine.
  expectFailures<std::vector<TextSection>>({
      {R"([{"kind":"markdown","text":"a"},{"kind":"embed","label":"y"}])", Kind::keyNotFound, "[1].link"},
      {R"([{"kind":"embed","link":"x","label":"y","embed":{"link":"x"}}])", Kind::keyNotFound, "[0].embed.kind"},
      {R"(["Hello"])", Kind::typeMismatch, "[0]"},
  });
}

}  // namespace
