// The fake server's answers decode as the library's records, and its writes
// change its model and its change feed: what the write path will rely on.

#include <gtest/gtest.h>

#include "Extension/FilesSupport.hpp"
#include "QuorvaneKit/Client/QuorvaneClient.hpp"
#include "QuorvaneKit/Commands/AutomationCalls.hpp"
#include "QuorvaneKit/Commands/DocumentCalls.hpp"
#include "QuorvaneKit/Commands/DocumentFolderCalls.hpp"
#include "QuorvaneKit/Commands/WorkspaceCalls.hpp"
#include "QuorvaneKit/Transport/RawCalls.hpp"
#include "QuorvaneKit/Wire/Coding.hpp"

namespace {

using namespace quorvane;
using namespace quorvane::testing;
using namespace std::chrono_literals;

// Drives the fake server through the client's own calls and checks both the decoded replies and
// what the server holds afterwards. Tests seed the model directly through `server`, send calls
// with `client` over the server's socket, and compare the results with the server's text, cursor
// and error answers. A cursor taken before some writes is later handed to listChanges, so the feed
// is checked against those same writes. `server` has to be declared before `client`, whose
// initialiser reads the socket path.
class FakeServerTest : public ::testing::Test {
 protected:
  FakeServer server;
  std::shared_ptr<QuorvaneClient> client = QuorvaneClient::make(
      ClientCredential::local("Tests", std::string_view("Tests"), server.socketPath()), 20s, 2, 2);
};

TEST_F(FakeServerTest, DocumentWrites) {
  std::int64_t w = server.addWorkspace("W");
  std::int64_t f = server.addFolder(w, "F");
  std::int64_t d = server.addDocument(w, "D", "one");
  // Taken after the three additions, so the feed read at the end covers just the writes made by
  // the calls below.
  std::string before = server.cursor();

  auto saved = runTask(saveDocumentFile(*client, w, DocumentFileTarget(DocumentFileTarget::Document{d}), "two"));
  ASSERT_TRUE(saved.as<DocumentFileSave::Saved>());
  EXPECT_EQ(saved.as<DocumentFileSave::Saved>()->file.revision, 2);
  EXPECT_EQ(server.text(d), "two");
  // Set after the first save, so "two" is stored as sent, while "x" below comes back as "x\n". The
  // reply must therefore carry the stored text and not echo what was sent.
  server.setSaveRewrite([](const std::string& t) { return t + "\n"; });
  auto created = runTask(saveDocumentFile(*client, w, DocumentFileTarget(DocumentFileTarget::New{"New.md", f}), "x"));
  ASSERT_TRUE(created.as<DocumentFileSave::Saved>());
  EXPECT_EQ(created.as<DocumentFileSave::Saved>()->file.contents, "x\n");
  // A refused name comes back as one of the save's results, not as a thrown ServerError, so
  // callers have to look at the variant.
  auto refused = runTask(saveDocumentFile(*client, w, DocumentFileTarget(DocumentFileTarget::New{"notes.txt", f}), "x"));
  EXPECT_TRUE(refused.as<DocumentFileSave::Ineligible>());

  EXPECT_EQ(runTask(renameDocument(*client, w, d, "E")).title, "E");
  EXPECT_EQ(runTask(moveDocument(*client, w, d, f)).folderID, f);
  EXPECT_TRUE(runTask(deleteDocument(*client, w, d)).deleted);
  // The document is already gone, so a second delete has to throw. ADD_FAILURE catches the case
  // where it returns normally.
  try {
    runTask(deleteDocument(*client, w, d));
    ADD_FAILURE();
  } catch (const ServerError& e) {
    EXPECT_EQ(e.code(), "notFound");
  }
  // Five writes succeeded since `before`: save, create, rename, move and delete. That gives four
  // changes and one removal. Entries for the same document are not merged, and the refused save
  // and the failed delete add none.
  auto page = runTask(listChanges(*client, qstring(before), {ChangeKind::document}, std::nullopt, std::nullopt));
  EXPECT_EQ(page.changes.size() + page.removed.size(), 5u);
  EXPECT_EQ(page.removed.size(), 1u);
}

TEST_F(FakeServerTest, FolderAndAutomationWrites) {
  std::int64_t w = server.addWorkspace("W");
  std::int64_t w2 = server.addWorkspace("Other");
  auto folder = runTask(createDocumentFolder(*client, w, "F", std::nullopt));
  auto inner = runTask(createDocumentFolder(*client, w, "G", folder.id));
  EXPECT_EQ(inner.parentID, folder.id);
  EXPECT_EQ(runTask(renameDocumentFolder(*client, w, inner.id, "H")).title, "H");
  // The reply is a list of folders, not one record: with the inner folder brought to the top
  // level, F and H both stand there.
  auto moved = runTask(moveDocumentFolder(*client, w, inner.id, std::nullopt, std::nullopt));
  EXPECT_EQ(moved.size(), 2u);
  EXPECT_TRUE(runTask(deleteDocumentFolder(*client, w, inner.id)).deleted);

  auto a = runTask(createAutomation(*client, w, "Job", "", {AutomationTrigger::manual()}, "run()", false, false,
                                    std::nullopt, std::nullopt));
  auto updated = runTask(updateAutomation(*client, w, a.id, "Job 2", "", {AutomationTrigger::manual()}, "run(2)", false,
                                          false, true, std::nullopt, std::nullopt));
  EXPECT_EQ(updated.script, "run(2)");
  // From here on the automation belongs to w2, so the delete below must name w2 and not the
  // workspace it was created in.
  EXPECT_EQ(runTask(moveAutomation(*client, w, a.id, w2)).workspaceID, w2);
  EXPECT_TRUE(runTask(deleteAutomation(*client, w2, a.id)).deleted);
  server.setAutomationsSupported(false);
  // The library takes a first refusal that begins with this text as a server without automations,
  // so the exact wording matters and not just the failure.
  try {
    runTask(listAutomations(*client, w));
    ADD_FAILURE();
  } catch (const ServerError& e) {
    EXPECT_EQ(e.message(), "unknown command: listAutomations");
  }
}

TEST_F(FakeServerTest, TheFeedPagesAndResets) {
  std::int64_t w = server.addWorkspace("W");
  std::string start = server.cursor();
  server.addDocument(w, "A", "");
  server.addDocument(w, "B", "");
  // Two documents were added after `start` and the limit is one, so the page holds A's record and
  // says there is more.
  auto first = runTask(listChanges(*client, qstring(start), {ChangeKind::document}, std::nullopt, std::int64_t(1)));
  EXPECT_TRUE(first.more);
  EXPECT_EQ(first.records.documents.size(), 1u);
  // Going on from the first page's cursor reaches B and then the end, where the page's cursor
  // equals the server's own.
  auto second = runTask(listChanges(*client, first.cursor, {ChangeKind::document}, std::nullopt, std::int64_t(1)));
  EXPECT_FALSE(second.more);
  EXPECT_EQ(second.cursor, server.cursor());
  auto none = runTask(listChanges(*client, second.cursor, {}, std::nullopt, std::nullopt));
  EXPECT_TRUE(none.changes.empty());
  // The server never handed out this cursor. It answers with the reset flag and no error, so a
  // caller must check the flag before using the page.
  EXPECT_TRUE(runTask(listChanges(*client, qstring("999"), {}, std::nullopt, std::nullopt)).reset);
  // Without a cursor the feed gives only its current position: no changes are listed although two
  // documents were added.
  auto head = runTask(listChanges(*client, std::nullopt, {}, std::nullopt, std::nullopt));
  EXPECT_EQ(head.cursor, server.cursor());
  EXPECT_TRUE(head.changes.empty());
}

// A call meets the first refusal that applies, in the server's order: an
// unknown method; a workspace missing or unknown (for the calls that name
// one); automations, on a server without them; then the call's own checks.
TEST_F(FakeServerTest, RefusalsComeInTheServersOrder) {
  std::int64_t w = server.addWorkspace("W");
  // Left without its closing brace, so that a row can either close it or add further members
  // first.
  const std::string in = R"({"workspace_id":)" + std::to_string(w);
  struct Case {
    std::string method, args;
    bool automations;
    std::string code, message;  // no code: answered
  };
  // Two createAutomation rows run without automations: workspace 999 expects notFound, the known
  // one expects an unknown command. Together they show that the workspace is checked before
  // automation support.
  const Case cases[] = {
      {"frobnicate", in + "}", true, "badRequest", "unknown command: frobnicate"},
      {"listWorkspaces", "{}", false, "", ""},
      {"documentation", "{}", false, "", ""},
      {"listChanges", "{}", false, "", ""},
      {"listDocuments", "{}", true, "badRequest", "workspace_id is required."},
      {"saveDocumentFile", R"({"contents":"x"})", true, "badRequest", "workspace_id is required."},
      {"renameDocumentFolder", R"({"workspace_id":999,"folder_id":1,"title":"T"})", true, "notFound", "That doesn’t exist."},
      {"createAutomation", R"({"workspace_id":999})", false, "notFound", "That doesn’t exist."},
      {"listAutomations", in + "}", false, "badRequest", "unknown command: listAutomations"},
      {"createAutomation", in + "}", false, "badRequest", "unknown command: createAutomation"},
      {"updateAutomation", in + R"(,"automation_id":1})", false, "badRequest", "unknown command: updateAutomation"},
      {"moveAutomation", in + R"(,"automation_id":1})", false, "badRequest", "unknown command: moveAutomation"},
      {"deleteAutomation", in + R"(,"automation_id":1})", false, "badRequest", "unknown command: deleteAutomation"},
      {"createAutomation", in + "}", true, "badRequest", "an automation needs all its members."},
      {"listDocuments", in + "}", false, "", ""},
      {"listTableRows", in + R"(,"folder_id":1})", false, "notFound", "That doesn’t exist."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.args);
    // Set for every row, because the server keeps the setting from the row before.
    server.setAutomationsSupported(c.automations);
    auto calling = client->call<JSONValue>(c.method, fromJSON<JSONValue>(c.args));
    try {
      runTask(std::move(calling));
      // Reached only when the call was answered; a row that expects a refusal has a code and fails
      // here.
      EXPECT_EQ(c.code, "");
    } catch (const ServerError& e) {
      EXPECT_EQ(e.code(), c.code);
      EXPECT_EQ(e.message(), c.message);
    }
  }
}

}  // namespace
