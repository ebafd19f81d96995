/*
 * Checks how the records for document files, Mermaid rendering and version history pass between
 * JSON text and C++ values. Sample texts go through the golden, writesAs and keeps helpers, which
 * hand back the decoded value so that a test can look at its fields or case. The unions pick their
 * case by a word under "kind" or "outcome": a missing or unfamiliar word gives the unrecognized
 * case, while a word of the wrong JSON type is an error. Failure tables pair a broken text with
 * the expected error kind and the path to the member at fault.
 */
#include <gtest/gtest.h>

#include "support/RecordChecks.hpp"
#include "QuorvaneKit/Documents/DocumentFiles.hpp"
#include "QuorvaneKit/Documents/Mermaid.hpp"
#include "QuorvaneKit/Documents/Versions.hpp"

using namespace quorvane;
using namespace quorvane::testing;
using Kind = DecodingError::Kind;

namespace {

TEST(DocumentFiles, Listings) {
  // Empty lists are written as [] and not left out. The first failure row below shows the other
  // side: a listing without automation_support is an error, not an empty list.
  golden<DocumentFiles>(R"({"automations_directory":"Automations","automation_support":[],"folders":[],"documents":[],"automations":[]})");
  // The second document has no folder_id, which reads as an empty optional; the check on
  // documents.at(1) below depends on this order.
  auto files = golden<DocumentFiles>(
      R"({"automations_directory":"Automations","automation_support":["quorvane.d.ts","tsconfig.json"],)"
      R"("folders":[{"folder_id":2,"name":"Notes"},{"folder_id":3,"parent_id":2,"name":"Old"}],)"
      R"("documents":[{"document_id":7,"folder_id":3,"name":"Plan.md"},{"document_id":8,"name":"Top.md"}],)"
      R"("automations":[{"automation_id":4,"name":"Nightly.ts"}]})");
  EXPECT_EQ(files.automations.at(0).automationID, 4);
  EXPECT_FALSE(files.documents.at(1).folderID.has_value());

  // A null parent_id reads like an absent one, and an empty optional is left out on writing, so
  // the null does not come back.
  writesAs<FolderFile>(R"({"folder_id":2,"parent_id":null,"name":"Notes"})", R"({"folder_id":2,"name":"Notes"})");
  // the two records share a shape but not their keys
  EXPECT_EQ(toJSON(FolderFile{.folderID = 1, .parentID = 2, .name = "n"}), R"({"folder_id":1,"parent_id":2,"name":"n"})");
  EXPECT_EQ(toJSON(DocumentFileName{.documentID = 1, .folderID = 2, .name = "n"}),
            R"({"document_id":1,"folder_id":2,"name":"n"})");

  // Paths name list elements by a zero-based index: the one folder here lacks its folder_id, so
  // the error stands at folders[0].folder_id.
  expectFailures<DocumentFiles>({
      {R"({"automations_directory":"A","folders":[],"documents":[],"automations":[]})", Kind::keyNotFound,
       "automation_support"},
      {R"({"automations_directory":"A","automation_support":[],"folders":[{"name":"x"}],"documents":[],"automations":[]})",
       Kind::keyNotFound, "folders[0].folder_id"},
      {R"({"automations_directory":"A","automation_support":[],"folders":[],"documents":[],"automations":[{"automation_id":1}]})",
       Kind::keyNotFound, "automations[0].name"},
  });
}

TEST(DocumentFiles, FileNamesAndTitles) {
  // Empty contents are still a value: they are written as "" and not dropped as an unset optional
  // would be.
  golden<DocumentFile>(R"({"document_id":7,"revision":3,"contents":""})");
  EXPECT_EQ(toJSON(ReadFileNameRequest{.name = "Nightly.ts", .kind = FileKind::automation}),
            R"({"name":"Nightly.ts","kind":"automation"})");
  // The words are case-sensitive. "Folder" is not the known "folder", so it is carried as an
  // unknown word instead of failing the whole request.
  auto odd = golden<ReadFileNameRequest>(R"({"name":"x","kind":"Folder"})");
  EXPECT_FALSE(odd.kind.isKnown());
  EXPECT_EQ(fromJSON<FileKind>(R"("folder")"), FileKind::folder);
  // The leniency covers the spelling and not the JSON type: an unknown word passes, the number 1
  // does not.
  expectFailures<ReadFileNameRequest>({{R"({"name":"x","kind":1})", Kind::typeMismatch, "kind"}});
  golden<GetDocumentFileRequest>(R"({"workspace_id":1,"document_id":7})");
  golden<ListDocumentFilesRequest>(R"({"workspace_id":1})");

  EXPECT_EQ(golden<FileTitle>(R"({"outcome":"eligible","title":"Plan"})").as<FileTitle::Eligible>()->title, "Plan");
  golden<FileTitle>(R"({"outcome":"ineligible","reason":"A name can’t start with a dot."})");
  // The first text has no outcome and the second has one without a case of its own; both end as
  // unrecognized. Printing j tells which of them failed.
  for (const char* j : {R"({"title":"Plan"})", R"({"outcome":"reserved","title":"x","hint":"y"})"}) {
    EXPECT_EQ(keeps<FileTitle>(j).kind(), FileTitle::Case::unrecognized) << j;
  }
  // Once the outcome is a known word its members are required: "eligible" without a title is an
  // error and does not fall back to unrecognized.
  expectFailures<FileTitle>({
      {R"({"outcome":"eligible"})", Kind::keyNotFound, "title"},
      {R"({"outcome":"ineligible","reason":2})", Kind::typeMismatch, "reason"},
      {R"({"outcome":1})", Kind::typeMismatch, "outcome"},
  });
}

TEST(SavingDocumentFiles, TargetsAndRequests) {
  golden<SaveDocumentFileRequest>(R"({"workspace_id":1,"target":{"kind":"document","document_id":7},"contents":"text"})");
  // The unset folderID leaves folder_id out of the nested target, while the empty contents are
  // still written.
  EXPECT_EQ(toJSON(SaveDocumentFileRequest{.workspaceID = 1,
                                           .target = DocumentFileTarget::New{.name = "New.md", .folderID = std::nullopt},
                                           .contents = ""}),
            R"({"workspace_id":1,"target":{"kind":"new","name":"New.md"},"contents":""})");
  golden<DocumentFileTarget>(R"({"kind":"new","name":"New.md","folder_id":3})");
  auto loose = writesAs<DocumentFileTarget>(R"({"kind":"new","name":"New.md","folder_id":null})",
                                            R"({"kind":"new","name":"New.md"})");
  // The enumerator is new_ because new is a C++ keyword; the word in the JSON stays "new".
  EXPECT_EQ(loose.kind(), DocumentFileTarget::Case::new_);
  // a new target without a folder is not the one with a folder
  EXPECT_NE(loose, fromJSON<DocumentFileTarget>(R"({"kind":"new","name":"New.md","folder_id":3})"));
  keeps<DocumentFileTarget>(R"({"kind":"copy","from":7})");
  // Errors inside the target carry its key in front, so the string "7" where a number is due is
  // reported at target.document_id.
  expectFailures<SaveDocumentFileRequest>({
      {R"({"workspace_id":1,"target":{"kind":"document","document_id":"7"},"contents":""})", Kind::typeMismatch,
       "target.document_id"},
      {R"({"workspace_id":1,"target":{"kind":"new"},"contents":""})", Kind::keyNotFound, "target.name"},
      {R"({"workspace_id":1,"target":{"kind":"document","document_id":7}})", Kind::keyNotFound, "contents"},
  });
}

TEST(SavingDocumentFiles, Outcomes) {
  // the saved file stays nested under "file"
  auto saved = writesAs<DocumentFileSave>(
      R"({"outcome":"saved","file":{"document_id":7,"revision":4,"contents":"new"},"note":"x"})",
      R"({"outcome":"saved","file":{"document_id":7,"revision":4,"contents":"new"}})");
  // This is an ASSERT because the next line dereferences what as<Saved>() gives, which needs the
  // saved case.
  ASSERT_EQ(saved.kind(), DocumentFileSave::Case::saved);
  // The parentheses around DocumentFile{...} are needed: braces do not shield commas from the
  // preprocessor, which would split the initializer into further macro arguments.
  EXPECT_EQ(saved.as<DocumentFileSave::Saved>()->file, (DocumentFile{.documentID = 7, .revision = 4, .contents = "new"}));
  golden<DocumentFileSave>(R"({"outcome":"ineligible","reason":"excluded"})");
  // The file in the conflict has no revision or contents. Under "saved" that would be an error,
  // but under an unknown outcome the members are kept without being checked.
  for (const char* j : {R"({"outcome":"conflict","file":{"document_id":7},"theirs":4})", R"({"file":{}})"}) {
    EXPECT_EQ(keeps<DocumentFileSave>(j).kind(), DocumentFileSave::Case::unrecognized) << j;
  }
  expectFailures<DocumentFileSave>({
      {R"({"outcome":"saved"})", Kind::keyNotFound, "file"},
      {R"({"outcome":"saved","file":{"document_id":7,"revision":4}})", Kind::keyNotFound, "file.contents"},
      {R"({"outcome":"ineligible"})", Kind::keyNotFound, "reason"},
      {R"({"outcome":false})", Kind::typeMismatch, "outcome"},
  });
}

TEST(Mermaid, RequestsAndReplies) {
  EXPECT_EQ(toJSON(RenderMermaidRequest{.source = "graph TD;A-->B", .width = std::nullopt, .format = MermaidFormat::svg}),
            R"({"source":"graph TD;A-->B","format":"svg"})");
  golden<RenderMermaidRequest>(R"({"source":"s","width":640,"format":"png"})");
  // 640.5 has the right JSON type, a number, but does not fit a whole-number width, hence
  // dataCorrupted and not typeMismatch.
  expectFailures<RenderMermaidRequest>({{R"({"source":"s","width":640.5,"format":"svg"})", Kind::dataCorrupted, "width"}});

  // whole numbers read into the rendered size as doubles
  auto svg = fromJSON<RenderedMermaid>(R"({"kind":"svg","svg":"<svg/>","width":640,"height":480.5})");
  ASSERT_EQ(svg.kind(), RenderedMermaid::Case::svg);
  EXPECT_EQ(svg.as<RenderedMermaid::Svg>()->width, 640.0);
  EXPECT_EQ(svg.as<RenderedMermaid::Svg>()->height, 480.5);
  // The round trip is compared as values and not as text, so the test does not fix how a double
  // such as 640.0 is spelled.
  EXPECT_EQ(fromJSON<RenderedMermaid>(toJSON(svg)), svg);

  auto refused = golden<RenderedMermaid>(R"({"kind":"refused","reason":"tooLarge","message":"Too big."})");
  EXPECT_EQ(refused.as<RenderedMermaid::Refused>()->reason, MermaidRefusal::tooLarge);
  // The unknown reason "quota" stays inside the Refused case; it does not turn the whole reply
  // into an unrecognized one.
  auto odd = golden<RenderedMermaid>(R"({"kind":"refused","reason":"quota","message":"Later."})");
  EXPECT_FALSE(odd.as<RenderedMermaid::Refused>()->reason.isKnown());
  // The case is not guessed from the members: svg, width and height are present, yet without a
  // kind the reply is unrecognized.
  EXPECT_EQ(keeps<RenderedMermaid>(R"({"svg":"<svg/>","width":1,"height":1})").kind(), RenderedMermaid::Case::unrecognized);
  // Words match exactly, in capitals and punctuation: "SVG" is not "svg", and "too_large" is not
  // "tooLarge".
  EXPECT_FALSE(fromJSON<MermaidFormat>(R"("SVG")").isKnown());
  EXPECT_FALSE(fromJSON<MermaidRefusal>(R"("too_large")").isKnown());

  expectFailures<RenderedMermaid>({
      {R"({"kind":"refused","reason":"busy"})", Kind::keyNotFound, "message"},
      {R"({"kind":"svg","svg":"<svg/>","width":"1","height":1})", Kind::typeMismatch, "width"},
      {R"({"kind":"svg","width":1,"height":1})", Kind::keyNotFound, "svg"},
  });
}

// A complete JSON object, because the tests below both splice it into a larger text and read it on
// its own.
const std::string taskItem = R"({"kind":"task","task_id":5,"status":"review"})";

TEST(Versions, VersionsAndSummaries) {
  auto v = golden<Version>(
      R"({"id":9,"item":)" + taskItem +
      R"(,"workspace_id":1,"title":"Call","body":"","change":"edited","author":"apiKey","author_name":"CI","created":10,"modified":11})");
  ASSERT_EQ(v.item.kind(), VersionedItem::Case::task);
  EXPECT_EQ(v.item.as<VersionedItem::Task>()->status, TaskStatus::review);
  EXPECT_EQ(v.author, VersionAuthor::apiKey);

  // The author here is "api_key", not the known "apiKey", so it is carried as an unknown word and
  // written back. The null author_name is dropped.
  auto s = writesAs<VersionSummary>(
      R"({"id":9,"item":{"kind":"checkIn","check_in_id":3},"workspace_id":1,"change":"earlier","author":"api_key",)"
      R"("author_name":null,"modified":11,"current":false})",
      R"({"id":9,"item":{"kind":"checkIn","check_in_id":3},"workspace_id":1,"change":"earlier","author":"api_key",)"
      R"("modified":11,"current":false})");
  EXPECT_EQ(s.item.kind(), VersionedItem::Case::checkIn);
  EXPECT_FALSE(s.author.isKnown());
  EXPECT_FALSE(s.authorName.has_value());

  expectFailures<VersionSummary>({
      {R"({"id":9,"item":{"kind":"document","document_id":3},"workspace_id":1,"change":"created","author":"user","modified":1})",
       Kind::keyNotFound, "current"},
      {R"({"id":9,"item":"document","workspace_id":1,"change":"created","author":"user","modified":1,"current":true})",
       Kind::typeMismatch, "item"},
  });
  // A list at the root has no key before it, so the path begins with the index.
  expectFailures<std::vector<Version>>({
      {R"([{"id":9,"item":{"kind":"task","task_id":5},"workspace_id":1,"title":"t","body":"b","change":"edited","author":"user","created":1,"modified":1}])",
       Kind::keyNotFound, "[0].item.status"},
  });
}

TEST(Versions, ItemsAndTargets) {
  const std::pair<std::string, VersionedItem::Case> items[] = {
      {taskItem, VersionedItem::Case::task},
      {R"({"kind":"document","document_id":2})", VersionedItem::Case::document},
      {R"({"kind":"automation","automation_id":2})", VersionedItem::Case::automation},
      {R"({"kind":"workflow","workflow_id":2})", VersionedItem::Case::workflow},
      {R"({"kind":"checkIn","check_in_id":2})", VersionedItem::Case::checkIn},
  };
  for (const auto& [json, kase] : items) EXPECT_EQ(golden<VersionedItem>(json).kind(), kase) << json;
  // an unknown task status is kept
  golden<VersionedItem>(R"({"kind":"task","task_id":5,"status":"blocked"})");

  // Apart from the kind, each text would fit a known case. A null kind counts as a missing one
  // here, whereas the number 4 in the failure rows below is a typeMismatch.
  for (const char* j : {R"({"task_id":5,"status":"review"})", R"({"kind":null,"document_id":2})",
                        R"({"kind":"Task","task_id":5,"status":"review"})", R"({"kind":"check_in","check_in_id":2})"}) {
    EXPECT_EQ(keeps<VersionedItem>(j).kind(), VersionedItem::Case::unrecognized) << j;
  }
  // u1 and u2 hold the same members in a different order. They must be equal, and so must their
  // hashes, since unordered containers rely on equal values hashing alike.
  auto u1 = fromJSON<VersionedItem>(R"({"kind":"note","note_id":1,"tags":["a"]})");
  auto u2 = fromJSON<VersionedItem>(R"({"tags":["a"],"note_id":1,"kind":"note"})");
  EXPECT_EQ(u1, u2);
  EXPECT_TRUE(hashesAlike(u1, u2));
  // Both sides hold the number 2, so the case itself has to take part in the comparison.
  EXPECT_NE(fromJSON<VersionedItem>(R"({"kind":"document","document_id":2})"),
            fromJSON<VersionedItem>(R"({"kind":"automation","automation_id":2})"));

  expectFailures<VersionedItem>({
      {R"({"kind":"task","task_id":5})", Kind::keyNotFound, "status"},
      {R"({"kind":"task","task_id":"5","status":"review"})", Kind::typeMismatch, "task_id"},
      {R"({"kind":4})", Kind::typeMismatch, "kind"},
      {R"({"kind":"checkIn","checkInID":2})", Kind::keyNotFound, "check_in_id"},
  });

  // a task target carries no status
  EXPECT_EQ(toJSON(ListVersionsRequest{.workspaceID = 1, .item = VersionTarget::Task{.taskID = 5}}),
            R"({"workspace_id":1,"item":{"kind":"task","task_id":5}})");
  // The status is ignored and not refused, so the text of a versioned task can be read as a
  // target; it is then lost on writing.
  writesAs<VersionTarget>(taskItem, R"({"kind":"task","task_id":5})");
  golden<VersionTarget>(R"({"kind":"checkIn","check_in_id":2})");
  keeps<VersionTarget>(R"({"kind":"article","article_id":2})");
  golden<GetVersionRequest>(R"({"workspace_id":1,"version_id":9})");
  expectFailures<ListVersionsRequest>({{R"({"workspace_id":1})", Kind::keyNotFound, "item"}});
}

}  // namespace
