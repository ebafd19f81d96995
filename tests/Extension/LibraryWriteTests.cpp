// The write path of the Library against the fake server: creating,
// modifying and deleting, with their rules, their call orders and what the
// server holds afterwards.

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

#include "Extension/WriteRules.hpp"
#include "Extension/FilesSupport.hpp"
#include "QuorvaneKit/Transport/Framing.hpp"

namespace {

using namespace quorvane;
using namespace quorvane::testing;
using Kind = FilesError::Kind;
using namespace std::chrono_literals;

// The filter behind writes(). A call whose name is not in this set never shows up there, so a
// check such as writes().empty() would still pass if the library sent it. A write call added to
// the library must be added here too.
const std::set<std::string> writeMethods = {
    "saveDocumentFile",   "renameDocument",       "moveDocument",   "deleteDocument",   "createDocumentFolder",
    "renameDocumentFolder", "moveDocumentFolder", "deleteDocumentFolder", "createAutomation", "updateAutomation",
    "moveAutomation",     "deleteAutomation"};

// The base LibraryFixture is built before the members, so makeLibrary() can already use what it
// holds. GoogleTest constructs a new object for each test, so no test sees another's server
// contents, snapshot or saved text. The library is made before the two workspaces are added in the
// constructor body.
class WriteTest : public ::testing::Test, public LibraryFixture {
 protected:
  WriteTest() {
    w = server.addWorkspace("W");
    other = server.addWorkspace("Other");
  }

  // With mayAlreadyExist left at false, a name that is taken ends in a collision. Passing true
  // asks for the existing item back instead. Contents left out become an empty text, for documents
  // and automations alike.
  Library::Written create(Node parent, std::string name, bool folder, std::optional<std::string> contents = std::nullopt,
                          bool mayAlreadyExist = false) {
    return on(library, library->create(parent, std::move(name), folder, std::move(contents), mayAlreadyExist));
  }
  Library::Written modify(Node node, std::optional<Node> parent, std::optional<std::string> name,
                          std::optional<std::string> contents = std::nullopt) {
    return on(library, library->modify(node, parent, std::move(name), std::move(contents)));
  }
  void remove(Node node, bool recursive) { on(library, library->delete_(node, recursive)); }

  // The refusal `f` throws, or none.
  template <class F>
  std::optional<FilesError> refusal(F&& f) {
    // Only a FilesError is turned into a value. A ServerError escapes and fails the test, which is
    // why the tests that expect one use their own try block. Returning the whole error instead of
    // its kind lets a test compare the text as well.
    try {
      f();
    } catch (const FilesError& e) {
      return e;
    }
    return std::nullopt;
  }
  // The write calls made since the last reset, in order.
  std::vector<std::string> writes() const {
    std::vector<std::string> out;
    // Reads are skipped, while repeats and order are kept, so a recursive delete can list
    // "deleteDocument" twice with a folder between. Tests call resetCalls() after their setup so
    // that the list starts at the step they check.
    for (auto& m : server.callOrder())
      if (writeMethods.count(m)) out.push_back(m);
    return out;
  }
  void keepUnlocked(bool unlocked) {
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the next library call can read it. Opening it also empties it, so "{}" really takes
    // the key away, and false tests the default rather than a stored false.
    std::ofstream(group.path() / "preferences.json") << (unlocked ? R"({"keepsDocumentsUnlocked": true})" : "{}");
  }

  std::shared_ptr<Library> library = makeLibrary();
  std::int64_t w = 0, other = 0;
};

// ------------------------------------------------------------------ rules

TEST(WriteRules, NewFileNames) {
  struct Case {
    std::string name;
    bool inAutomations, accepted;
  };
  // The folder decides the ending: with true only .ts passes, with false only .md. "types.d.ts"
  // also ends in .ts, so it needs a rule of its own, and ".ts" and ".md" fail because they begin
  // with a dot. U+2215 stands in for a slash, which a file name can't hold, and is accepted like a
  // letter.
  const std::vector<Case> cases = {
      {"report.ts", true, true},     {"notes.md", true, false},    {".hidden.ts", true, false},
      {"types.d.ts", true, false},   {"quorvane.d.ts", true, false}, {".ts", true, false},
      {"a.ts", true, true},          {"a.md", false, true},        {"a.txt", false, false},
      {".a.md", false, false},       {"plain", false, false},      {".md", false, false},
      {"x.ts", false, false},        {"Plan\u2215Budget.md", false, true},
      // An ending only counts as whole characters: a combining mark on the
      // last letter makes another ending, one on the dot another start.
      {"a.md\u0301", false, false},  {".\u0301a.md", false, true},  {"\u00e9.md", false, true},
      {"e\u0301.md", false, true},   {"\u0301.md", false, true},
  };
  for (const auto& c : cases) EXPECT_EQ(acceptsNewFileName(c.name, c.inAutomations), c.accepted) << c.name;
}

TEST(WriteRules, WhyANewFileNameIsNotSynced) {
  const std::string dot = "a name beginning with \u201c.\u201d isn\u2019t synchronized";
  const std::string declarations = "a .d.ts file isn\u2019t synchronized: automations are the other .ts files";
  const std::string onlyAutomations = "only .ts automations can be made in an Automations folder";
  const std::string automationElsewhere = "a .ts automation can be made only in an Automations folder";
  const std::string onlyDocuments = "only .md documents and .ts automations can be made here";
  struct Case {
    std::string name;
    bool inAutomations;
    std::optional<std::string> why;
  };
  // When several reasons apply, the order of the checks shows. The leading dot comes first:
  // ".hidden.ts" gets the dot text although its ending is right. The .d.ts text is given only in
  // an Automations folder; elsewhere "a.d.ts" is reported like any other .ts file.
  const std::vector<Case> cases = {
      {"a.md", false, std::nullopt},    {"a.ts", true, std::nullopt},         {".a.md", false, dot},
      {".ts", true, dot},               {".hidden.ts", true, dot},            {"types.d.ts", true, declarations},
      {"notes.md", true, onlyAutomations}, {"plain", true, onlyAutomations},  {"x.ts", false, automationElsewhere},
      {"a.txt", false, onlyDocuments},  {"a.md\u0301", false, onlyDocuments}, {"a.d.ts", false, automationElsewhere},
  };
  for (const auto& c : cases) EXPECT_EQ(whyNotSynced(c.name, c.inAutomations), c.why) << c.name;
}

TEST(WriteRules, ATextIsTooLargeOnceItsSavesAnswerWouldPassWhatIsRead) {
  // What the answer holds beside the text: 64 KiB, and the text's quotes.
  const std::size_t room = maxReplyHeader - (64u << 10) - 2;
  // A text of exactly this size is still accepted and one more byte is refused, so the two calls
  // pin the limit from both sides. The letter 'a' costs one byte in the answer, which makes the
  // text's size and its encoded size differ by the quotes alone.
  EXPECT_FALSE(whyTooLargeToSave(std::string(room, 'a')));
  auto over = whyTooLargeToSave(std::string(room + 1, 'a'));
  ASSERT_TRUE(over);
  EXPECT_EQ(over->domain(), fp::posixErrorDomain);
  EXPECT_EQ(over->code(), EFBIG);
  EXPECT_EQ(over->localizedDescription(),
            "the text is too large: the server answers a save with the text, and its answer can be at most 80 MiB here, "
            "which leaves room for about 83820544 bytes of text");
  // Escapes count as they are sent, and the length adds up piece by piece.
  struct Case {
    std::string_view text;
    std::uint64_t length;
  };
  const Case cases[] = {{"", 2}, {"ab", 4}, {"\"\\\n\r\t\b\f", 16}, {std::string_view("\0\x1f", 2), 14}, {"\x7f\u00e9", 5}};
  for (const auto& c : cases) {
    SavedTextLength length;
    // Feeding single bytes splits the accented letter across two calls, so the count must not
    // depend on where a piece ends.
    for (char byte : c.text) length.add(std::string_view(&byte, 1));
    EXPECT_EQ(length.value(), c.length) << c.text;
  }
  // A quote is sent as two bytes, so the limit is reached at half the text size. The room is even:
  // room / 2 quotes fill it exactly, and one more passes it by two bytes. A check on the raw size
  // would let both texts through.
  EXPECT_TRUE(whyTooLargeToSave(std::string(room / 2 + 1, '"')));
  EXPECT_FALSE(whyTooLargeToSave(std::string(room / 2, '"')));
}

TEST(WriteRules, TitlesFromFileNames) {
  // U+2215 becomes a slash again, and just one matching ending comes off: "Notes.md.md" keeps its
  // inner ".md". Another ending stays part of the title, as in "Plan.txt". Folder titles have no
  // ending to remove, so "Q1/Q2.md" keeps its own.
  EXPECT_EQ(documentTitle("Plan\u2215Budget.md"), "Plan/Budget");
  EXPECT_EQ(documentTitle("Plan.txt"), "Plan.txt");
  EXPECT_EQ(documentTitle("Plan (12).md"), "Plan (12)");
  EXPECT_EQ(documentTitle("Notes.md.md"), "Notes.md");
  EXPECT_EQ(documentTitle("Untitled"), "Untitled");
  EXPECT_EQ(automationName("report.ts"), "report");
  EXPECT_EQ(automationName("a\u2215b.ts"), "a/b");
  EXPECT_EQ(automationName("notes.md"), "notes.md");
  EXPECT_EQ(folderTitle("Q1\u2215Q2.md"), "Q1/Q2.md");
}

TEST(WriteRules, TextsMustBeUTF8) {
  EXPECT_EQ(decodedText(std::nullopt), "");
  // The bytes come back unchanged, line endings included. Nothing is normalized here, so a CRLF
  // text reaches the server as CRLF.
  EXPECT_EQ(decodedText(std::string("caf\u00e9\r\n")), "caf\u00e9\r\n");
  // Four ways to be invalid: a two-byte character cut after its first byte, a byte that never
  // occurs in UTF-8, a three-byte character missing its last byte, and an overlong form of the
  // slash. A check of the lead bytes alone would miss some of these.
  for (std::string bad : {std::string("caf\xc3"), std::string("\xff"), std::string("a\xe2\x82"), std::string("\xc0\xaf")}) {
    auto e = filesErrorOf([&] { decodedText(bad); });
    EXPECT_EQ(e, Kind::refused);
    try {
      decodedText(bad);
    } catch (const FilesError& f) {
      EXPECT_EQ(f.text(), "Documents and automations must be UTF-8 text.");
    }
  }
}

TEST(WriteRules, OneReferenceLineIsRemoved) {
  const std::string line(referenceLine);
  // The constant ends in a single newline, which is cut off here so that the same line can be
  // given a CRLF ending.
  const std::string crlf = line.substr(0, line.size() - 1) + "\r\n";
  struct Case {
    std::string file, script;
  };
  // The line is removed only at the very start of the file, only once, and only with its line
  // ending, LF or CRLF. A doubled line leaves one behind, a blank line before it keeps it, and
  // without a newline the text stays as it is.
  const std::vector<Case> cases = {
      {line + "run()\n", "run()\n"},
      {crlf + "run()\r\n", "run()\r\n"},
      {line + line + "run()\n", line + "run()\n"},
      {"run()\n", "run()\n"},
      {"\n" + line + "run()\n", "\n" + line + "run()\n"},
      {line.substr(0, line.size() - 1), line.substr(0, line.size() - 1)},
      {line, ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(scriptOfFile(c.file), c.script) << c.file;
}

// ------------------------------------------------------------------ creating

TEST_F(WriteTest, CreatesFoldersDocumentsAndAutomations) {
  // The name is translated both ways: the server stores the title with a real slash, and the item
  // that comes back shows U+2215 again in its file name.
  auto folder = create(Node::workspace(w), "Q1\u2215Q2", true);
  EXPECT_FALSE(folder.fetchContent);
  auto f = server.findFolder(w, "Q1/Q2");
  ASSERT_TRUE(f);
  EXPECT_EQ(folder.item->node(), Node::folder(*f));
  EXPECT_EQ(folder.item->filename(), "Q1\u2215Q2");

  auto top = create(Node::workspace(w), "x.md", false, std::string("top"));
  auto inner = create(Node::folder(*f), "y.md", false, std::nullopt);
  auto saves = server.argumentsOf("saveDocumentFile");
  ASSERT_EQ(saves.size(), 2u);
  // The target names a folder only when the parent is one. For the top of a workspace the
  // folder_id key is left out, not sent as null, and comparing whole objects catches a stray key.
  EXPECT_EQ(saves[0].at("target").as_object(), (boost::json::object{{"kind", "new"}, {"name", "x.md"}}));
  EXPECT_EQ(saves[1].at("target").as_object(), (boost::json::object{{"kind", "new"}, {"name", "y.md"}, {"folder_id", *f}}));
  EXPECT_EQ(saves[1].at("contents"), "");
  EXPECT_EQ(server.text(top.item->node().id), "top");
  EXPECT_EQ(inner.item->parent(), Node::folder(*f));
  EXPECT_FALSE(top.fetchContent);

  // The reference line belongs to the file, not to the script. It is taken off before sending, so
  // the server gets just "run()\n", and contents() puts it back when the file is read. The name
  // loses its .ts, and the other members get fixed starting values.
  auto automation = create(Node::automations(w), "Report.ts", false, std::string(referenceLine) + "run()\n");
  auto made = server.argumentsOf("createAutomation");
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0], (boost::json::object{{"workspace_id", w},
                                          {"name", "Report"},
                                          {"description", ""},
                                          {"triggers", boost::json::array{"manual"}},
                                          {"script", "run()\n"},
                                          {"read_only", false},
                                          {"accepts_arguments", false}}));
  EXPECT_EQ(automation.item->filename(), "Report.ts");
  EXPECT_EQ(on(library, library->contents(automation.item->node())).bytes, std::string(referenceLine) + "run()\n");
  auto empty = create(Node::automations(w), "Empty.ts", false);
  EXPECT_EQ(server.script(empty.item->node().id), "");
}

TEST_F(WriteTest, ExistingNames) {
  std::int64_t d = server.addDocument(w, "Notes", "server text");
  std::int64_t f = server.addFolder(w, "Folder");
  server.addAutomation(w, "report", "x");
  server.resetCalls();
  // The text passed here is dropped: the existing document wins, nothing is written, and
  // fetchContent tells the caller that its own bytes are not what the server holds. A folder has
  // no bytes, so the same case below reports false.
  auto again = create(Node::workspace(w), "Notes.md", false, std::string("local"), true);
  EXPECT_EQ(again.item->node(), Node::document(d));
  EXPECT_TRUE(again.fetchContent);
  auto folderAgain = create(Node::workspace(w), "Folder", true, std::nullopt, true);
  EXPECT_EQ(folderAgain.item->node(), Node::folder(f));
  EXPECT_FALSE(folderAgain.fetchContent);
  EXPECT_TRUE(writes().empty());
  EXPECT_EQ(server.text(d), "server text");

  EXPECT_EQ(filesErrorOf([&] { create(Node::workspace(w), "Notes.md", false); }), Kind::collision);
  // A folder template on a document's name, even when allowed to exist.
  server.addDocument(w, "Both", "");
  // Lets the library's snapshot grow old, so that the next call lists the workspace again and sees
  // the document added straight on the server after the earlier calls.
  clocks->advance(2s);
  // The document "Both" has the file name "Both.md", which is the name asked for here.
  // mayAlreadyExist only lets an item of the same type be returned, so a folder can't take over a
  // document.
  EXPECT_EQ(filesErrorOf([&] { create(Node::workspace(w), "Both.md", true, std::nullopt, true); }), Kind::collision);
  // Case does not matter among automations.
  EXPECT_EQ(filesErrorOf([&] { create(Node::automations(w), "Report.ts", false); }), Kind::collision);
  EXPECT_TRUE(writes().empty());
}

TEST_F(WriteTest, CreationRefusals) {
  struct Case {
    Node parent;
    std::string name;
    bool folder;
    Kind kind;
    std::string text;
  };
  std::int64_t gone = server.addFolder(w, "Gone");
  // Puts the folder into the library's snapshot before it is deleted on the server. The clock step
  // in the loop then makes the library look again and report noSuchItem for it.
  on(library, library->snapshot(w));
  server.deleteFolder(gone);
  // For files the name is judged before the parent: under the root "x.ts" is excluded, while
  // "x.md" passes the name rule and is refused because of where it is. Only notPermitted carries a
  // text in these cases.
  const std::vector<Case> cases = {
      {Node::root(), "Folder", true, Kind::notPermitted, "Only workspaces can be here."},
      {Node::automations(w), "Scripts", true, Kind::notPermitted, "Only automations can be in an Automations folder."},
      {Node::root(), "x.ts", false, Kind::excluded, ""},
      {Node::root(), "x.md", false, Kind::notPermitted, "Only workspaces can be here."},
      {Node::workspace(w), "x.txt", false, Kind::excluded, ""},
      {Node::automations(w), "types.d.ts", false, Kind::excluded, ""},
      {Node::folder(gone), "Inner", true, Kind::noSuchItem, ""},
      {Node::document(99), "x.md", false, Kind::noSuchItem, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clocks->advance(2s);
    auto e = refusal([&] { create(c.parent, c.name, c.folder); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->kind(), c.kind);
    EXPECT_EQ(e->text(), c.text);
  }
  auto bad = refusal([&] { create(Node::workspace(w), "bad.md", false, std::string("\xff")); });
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->text(), "Documents and automations must be UTF-8 text.");
  // Up to here every refusal came before a write was sent. The two cases below differ: the save
  // does go out, and it is the server's answer that becomes an error.
  EXPECT_TRUE(writes().empty());

  server.setSaveAnswer(FakeServer::SaveAnswer::ineligible);
  EXPECT_EQ(filesErrorOf([&] { create(Node::workspace(w), "a.md", false); }), Kind::excluded);
  server.setSaveAnswer(FakeServer::SaveAnswer::unknown);
  auto unknown = refusal([&] { create(Node::workspace(w), "a.md", false); });
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->kind(), Kind::refused);
  EXPECT_EQ(unknown->text(), "This version of Quorvane can\u2019t save this file.");
}

TEST_F(WriteTest, ATextTheServerChangedIsServedOnce) {
  // The fake server now drops carriage returns when it saves, so "a\r\nb\r\n" is stored as
  // "a\nb\n" and the answer differs from what was sent.
  server.setSaveRewrite([](const std::string& t) {
    std::string lf;
    for (char c : t)
      if (c != '\r') lf += c;
    return lf;
  });
  auto made = create(Node::workspace(w), "crlf.md", false, std::string("a\r\nb\r\n"));
  EXPECT_TRUE(made.fetchContent);
  server.resetCalls();
  // The save's answer already held the changed text, so the library keeps it and serves the first
  // read without asking the server. The kept text is used up by that read; the second one makes
  // the getDocumentFile call counted below.
  EXPECT_EQ(on(library, library->contents(made.item->node())).bytes, "a\nb\n");
  EXPECT_EQ(server.calls("getDocumentFile"), 0);
  EXPECT_EQ(on(library, library->contents(made.item->node())).bytes, "a\nb\n");
  EXPECT_EQ(server.calls("getDocumentFile"), 1);
  // Kept as sent: nothing to fetch.
  auto plain = modify(made.item->node(), std::nullopt, std::nullopt, std::string("c\n"));
  EXPECT_FALSE(plain.fetchContent);
}

// ------------------------------------------------------------------ modifying

TEST_F(WriteTest, RenamesAndMovesDocuments) {
  std::int64_t plain = server.addFolder(w, "Plain");
  std::int64_t plain2 = server.addFolder(w, "Plain 2");
  // The last argument sets this folder apart from the two plain ones. A move between plain folders
  // leaves the file's content valid, but a move into or out of this one asks for a new fetch.
  std::int64_t table = server.addFolder(w, "Table", std::nullopt, 0, true);
  std::int64_t d = server.addDocument(w, "Notes", "text", plain);
  server.resetCalls();

  auto renamed = modify(Node::document(d), std::nullopt, "Ideas.md");
  EXPECT_FALSE(renamed.fetchContent);
  EXPECT_EQ(server.argumentsOf("renameDocument").at(0).at("title"), "Ideas");
  EXPECT_EQ(renamed.item->filename(), "Ideas.md");
  // The document already has this name, so nothing is sent and the count stays at 1.
  modify(Node::document(d), std::nullopt, "Ideas.md");
  EXPECT_EQ(server.calls("renameDocument"), 1);
  modify(Node::document(d), std::nullopt, "Plan\u2215Budget.md");
  EXPECT_EQ(server.documentRecord(d).at("title"), "Plan/Budget");

  EXPECT_FALSE(modify(Node::document(d), Node::folder(plain2), std::nullopt).fetchContent);
  EXPECT_TRUE(modify(Node::document(d), Node::folder(table), std::nullopt).fetchContent);
  auto out = modify(Node::document(d), Node::workspace(w), std::nullopt);
  EXPECT_TRUE(out.fetchContent);
  EXPECT_EQ(out.item->parent(), Node::workspace(w));
  EXPECT_FALSE(server.documentRecord(d).contains("folder_id"));
  // Moving to the top of the workspace is expressed by leaving out folder_id, as it is when
  // creating.
  EXPECT_EQ(server.argumentsOf("moveDocument").back(), (boost::json::object{{"workspace_id", w}, {"document_id", d}}));

  // Move first, then rename; a failed rename leaves the move done.
  server.resetCalls();
  server.failNext("renameDocument", "validationFailed", "Title is too long.");
  try {
    modify(Node::document(d), Node::folder(plain), "Long.md");
    ADD_FAILURE();
  } catch (const ServerError& e) {
    EXPECT_EQ(e.code(), "validationFailed");
  }
  EXPECT_EQ(writes(), (std::vector<std::string>{"moveDocument", "renameDocument"}));
  EXPECT_EQ(server.documentRecord(d).at("folder_id"), plain);
  // No rollback either when the new contents are refused after a rename.
  server.resetCalls();
  // The order is move, rename, contents, and the text is decoded only when its turn comes. The
  // rename has therefore already reached the server when the bad byte is found, while the stored
  // text stays as it was. Creating works the other way round and checks the text before sending
  // anything.
  EXPECT_EQ(filesErrorOf([&] { modify(Node::document(d), std::nullopt, "Renamed.md", std::string("\xff")); }), Kind::refused);
  EXPECT_EQ(writes(), (std::vector<std::string>{"renameDocument"}));
  EXPECT_EQ(server.text(d), "text");
}

TEST_F(WriteTest, DocumentRefusals) {
  std::int64_t f = server.addFolder(w, "F");
  std::int64_t elsewhere = server.addFolder(other, "Elsewhere");
  std::int64_t d = server.addDocument(w, "Doc", "text", f);
  std::int64_t a = server.addAutomation(w, "job", "x");
  server.resetCalls();
  struct Case {
    Node node;
    std::optional<Node> parent;
    std::string text;
  };
  const std::vector<Case> cases = {
      {Node::document(d), Node::workspace(other), "Documents can\u2019t move to another workspace here. Move it in Quorvane."},
      {Node::document(d), Node::folder(elsewhere), "Documents can\u2019t move to another workspace here. Move it in Quorvane."},
      {Node::folder(f), Node::workspace(other), "Folders can\u2019t move to another workspace here. Move it in Quorvane."},
      {Node::document(d), Node::root(), "Only workspaces can be here."},
      {Node::document(d), Node::automations(w), "Only automations can be in an Automations folder."},
      {Node::automation(a), Node::folder(f), "Automations stay in an Automations folder."},
      {Node::automation(a), Node::workspace(w), "Automations stay in an Automations folder."},
      {Node::workspace(w), std::nullopt, "This can\u2019t be changed here."},
      {Node::automations(w), std::nullopt, "This can\u2019t be changed here."},
      {Node::supportFile(w, Node::Support::tsconfig), std::nullopt, "This can\u2019t be changed here."},
      {Node::supportFile(w, Node::Support::declarations), std::nullopt, "This can\u2019t be changed here."},
      {Node::root(), std::nullopt, "This can\u2019t be changed here."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.node.identifier());
    // Each case also passes a new name, so the empty list of writes at the end shows that the
    // place is checked before the rename could go out.
    auto e = refusal([&] { modify(c.node, c.parent, "New name.md"); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->kind(), Kind::notPermitted);
    EXPECT_EQ(e->text(), c.text);
  }
  // A document can't be a parent. It is reported as a missing item rather than a forbidden place,
  // just like an id that the server doesn't know.
  EXPECT_EQ(filesErrorOf([&] { modify(Node::document(d), Node::document(d), std::nullopt); }), Kind::noSuchItem);
  EXPECT_EQ(filesErrorOf([&] { modify(Node::document(999), std::nullopt, "x.md"); }), Kind::noSuchItem);
  EXPECT_TRUE(writes().empty());
}

TEST_F(WriteTest, LockedDocuments) {
  std::int64_t d = server.addDocument(w, "Plan/Budget", "text");
  server.setLocked(d, true);
  // The lock blocks new contents, a rename and a delete alike, each before any write call. The
  // message shows the server's title with its real slash, not the file name.
  auto e = refusal([&] { modify(Node::document(d), std::nullopt, std::nullopt, std::string("new")); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->text(), "\u201cPlan/Budget\u201d is locked. Unlock it in Quorvane to change it here.");
  EXPECT_EQ(filesErrorOf([&] { modify(Node::document(d), std::nullopt, "Other.md"); }), Kind::notPermitted);
  EXPECT_EQ(filesErrorOf([&] { remove(Node::document(d), false); }), Kind::notPermitted);
  EXPECT_TRUE(writes().empty());
  // The same library object is used throughout, so the preference must be read again for each
  // write. Keeping the value from the first read would break the change back to false below.
  keepUnlocked(true);
  modify(Node::document(d), std::nullopt, std::nullopt, std::string("new"));
  EXPECT_EQ(server.text(d), "new");
  keepUnlocked(false);
  EXPECT_EQ(filesErrorOf([&] { modify(Node::document(d), std::nullopt, std::nullopt, std::string("newer")); }),
            Kind::notPermitted);
}

TEST_F(WriteTest, TableValuesKeepADocumentInItsFolder) {
  std::int64_t table = server.addFolder(w, "Table", std::nullopt, 0, true);
  std::int64_t status = server.addProperty(table, "Status");
  // The last argument makes the difference between the two properties. A value under this one
  // doesn't hold a document back, so "Computed" may leave the table below, while the "Active"
  // under Status keeps "Valued" in.
  std::int64_t summary = server.addProperty(table, "Summary", 1, true);
  std::int64_t valued = server.addDocument(w, "Valued", "", table);
  std::int64_t computed = server.addDocument(w, "Computed", "", table);
  server.setCell(valued, status, "Active");
  server.setCell(computed, summary, "derived");
  server.resetCalls();
  auto e = refusal([&] { modify(Node::document(valued), Node::workspace(w), std::nullopt); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->text(),
            "\u201cValued\u201d has values in its table, which moving it out would delete. Empty them first, or move it in "
            "Quorvane.");
  EXPECT_TRUE(writes().empty());
  // Renaming in place is no move.
  modify(Node::document(valued), Node::folder(table), "Still here.md");
  EXPECT_EQ(writes(), std::vector<std::string>{"renameDocument"});
  auto moved = modify(Node::document(computed), Node::workspace(w), std::nullopt);
  EXPECT_TRUE(moved.fetchContent);
  EXPECT_FALSE(server.documentRecord(computed).contains("folder_id"));
}

TEST_F(WriteTest, FoldersMoveAndRenameInOneWorkspace) {
  std::int64_t a = server.addFolder(w, "A");
  std::int64_t b = server.addFolder(w, "B");
  server.resetCalls();
  // Fills the snapshot with one listing. The count above 1 below then shows that modify() listed
  // the workspace again although it had nothing to send.
  on(library, library->snapshot(w));
  auto calls = server.totalCalls();
  // The same parent and no name: nothing sent, the snapshot still dropped.
  modify(Node::folder(b), Node::workspace(w), std::nullopt);
  EXPECT_TRUE(writes().empty());
  EXPECT_GT(server.calls("listDocuments"), 1);
  EXPECT_GT(server.totalCalls(), calls);
  auto moved = modify(Node::folder(b), Node::folder(a), "B\u2215C");
  EXPECT_EQ(writes(), (std::vector<std::string>{"moveDocumentFolder", "renameDocumentFolder"}));
  EXPECT_EQ(server.argumentsOf("moveDocumentFolder").at(0),
            (boost::json::object{{"workspace_id", w}, {"folder_id", b}, {"parent_id", a}}));
  EXPECT_EQ(server.folderRecord(b).at("title"), "B/C");
  EXPECT_EQ(moved.item->parent(), Node::folder(a));
  EXPECT_FALSE(moved.fetchContent);
  // Contents of a folder are ignored.
  modify(Node::folder(b), std::nullopt, std::nullopt, std::string("ignored"));
  // Still the move and the rename from before: text given for a folder neither fails nor causes a
  // write.
  EXPECT_EQ(writes().size(), 2u);
}

TEST_F(WriteTest, AutomationSaves) {
  std::int64_t a = server.addAutomation(w, "report", "run()\n");
  std::int64_t b = server.addAutomation(w, "Other", "x");
  server.setAutomationDetails(a, "Sends the report.", false, "green", "star");
  const std::string file = std::string(referenceLine) + "run()\n";
  EXPECT_EQ(on(library, library->contents(Node::automation(a))).bytes, file);
  server.resetCalls();

  // The file as read, under its own name: nothing sent.
  modify(Node::automation(a), std::nullopt, "report.ts", file);
  modify(Node::automation(a), std::nullopt, std::nullopt, file);
  EXPECT_TRUE(writes().empty());
  // A case change of its own name is no collision; another's name is.
  modify(Node::automation(a), std::nullopt, "Report.ts");
  EXPECT_EQ(server.automationRecord(a).at("name"), "Report");
  // Names are compared without regard to case, but the automation being renamed is left out of the
  // comparison. Otherwise the change from "report" to "Report" would collide with itself.
  EXPECT_EQ(filesErrorOf([&] { modify(Node::automation(a), std::nullopt, "other.ts"); }), Kind::collision);
  EXPECT_EQ(filesErrorOf([&] { modify(Node::automation(b), std::nullopt, "REPORT.ts"); }), Kind::collision);

  // Someone else changes the other members just after the extension read
  // the list; the save keeps their change.
  on(library, library->item(Node::automation(a)));
  server.setAutomationDetails(a, "Sends it daily.", true, "red", std::nullopt);
  server.resetCalls();
  auto saved = modify(Node::automation(a), std::nullopt, std::nullopt, std::string(referenceLine) + "run(2)\n");
  EXPECT_FALSE(saved.fetchContent);
  ASSERT_EQ(writes(), std::vector<std::string>{"updateAutomation"});
  auto sent = server.argumentsOf("updateAutomation").at(0);
  // An update carries the whole record, not only the script, so the library must read the current
  // record just before sending. The description, the enabled flag and "red" come from that fresh
  // read; values from the earlier list would undo the other change. The member that was cleared
  // has no key at all.
  EXPECT_EQ(sent, (boost::json::object{{"workspace_id", w},
                                       {"automation_id", a},
                                       {"name", "Report"},
                                       {"description", "Sends it daily."},
                                       {"triggers", boost::json::array{"manual"}},
                                       {"script", "run(2)\n"},
                                       {"read_only", false},
                                       {"accepts_arguments", false},
                                       {"enabled", true},
                                       {"color", "red"}}));
  auto record = server.automationRecord(a);
  EXPECT_EQ(record.at("script"), "run(2)\n");
  EXPECT_EQ(record.at("description"), "Sends it daily.");
  // The size is that of the file, not of the script: the reference line plus the seven bytes of
  // "run(2)\n".
  EXPECT_EQ(saved.item->documentSize(), std::int64_t(referenceLine.size() + 7));
  EXPECT_EQ(filesErrorOf([&] { modify(Node::automation(a), std::nullopt, std::nullopt, std::string("\xff")); }), Kind::refused);
}

TEST_F(WriteTest, AutomationsMoveBetweenWorkspaces) {
  std::int64_t a = server.addAutomation(w, "Job", "x");
  server.addAutomation(other, "job", "y");
  std::int64_t third = server.addWorkspace("Third");
  server.addAutomation(third, "Something", "z");
  // The target workspace already has "job", which equals "Job" when case is ignored. The names
  // there are checked before the move is sent.
  EXPECT_EQ(filesErrorOf([&] { modify(Node::automation(a), Node::automations(other), std::nullopt); }), Kind::collision);
  EXPECT_TRUE(writes().empty());
  auto moved = modify(Node::automation(a), Node::automations(third), std::nullopt);
  EXPECT_EQ(server.argumentsOf("moveAutomation").at(0),
            (boost::json::object{{"workspace_id", w}, {"automation_id", a}, {"to_workspace_id", third}}));
  EXPECT_EQ(moved.item->parent(), Node::automations(third));
  EXPECT_EQ(server.automationRecord(a).at("workspace_id"), third);
  // Moved and renamed: the update goes to the new workspace.
  modify(Node::automation(a), Node::automations(w), "Moved back.ts");
  // The move comes first, so the automation is already in the new workspace when the rename goes
  // out. Using the old workspace id would address it where it no longer is.
  EXPECT_EQ(server.argumentsOf("updateAutomation").at(0).at("workspace_id"), w);
  EXPECT_EQ(server.automationRecord(a).at("name"), "Moved back");
  EXPECT_EQ(server.automationRecord(a).at("workspace_id"), w);
}

// ------------------------------------------------------------------ deleting

TEST_F(WriteTest, DeletesTreesDepthFirst) {
  std::int64_t top = server.addFolder(w, "Top");
  std::int64_t sub = server.addFolder(w, "Sub", top);
  std::int64_t inner = server.addDocument(w, "Inner", "", sub);
  std::int64_t doc = server.addDocument(w, "Doc", "", top);
  server.resetCalls();
  // Without the recursive flag a folder that holds anything is refused before any call.
  EXPECT_EQ(filesErrorOf([&] { remove(Node::folder(sub), false); }), Kind::notEmpty);
  EXPECT_TRUE(writes().empty());
  remove(Node::folder(top), true);
  // Each folder goes after everything in it: Inner, then Sub, then Doc, then Top. The two id
  // checks below tell apart the calls that share a name.
  EXPECT_EQ(writes(), (std::vector<std::string>{"deleteDocument", "deleteDocumentFolder", "deleteDocument", "deleteDocumentFolder"}));
  std::vector<std::int64_t> order;
  for (const auto& a : server.argumentsOf("deleteDocument")) order.push_back(a.at("document_id").as_int64());
  EXPECT_EQ(order, (std::vector<std::int64_t>{inner, doc}));
  EXPECT_EQ(server.argumentsOf("deleteDocumentFolder").at(0).at("folder_id"), sub);
  for (auto id : {top, sub}) EXPECT_TRUE(server.folderRecord(id).at("deleted").as_bool());
  EXPECT_TRUE(on(library, library->children(Node::workspace(w))).size() == 1);  // only "Automations"
}

TEST_F(WriteTest, ALockedChildStopsARecursiveDelete) {
  std::int64_t f = server.addFolder(w, "F");
  std::int64_t a = server.addDocument(w, "A", "", f);
  std::int64_t b = server.addDocument(w, "B", "", f);
  std::int64_t c = server.addDocument(w, "C", "", f);
  server.setLocked(b, true);
  auto e = refusal([&] { remove(Node::folder(f), true); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->text(), "\u201cB\u201d is locked. Unlock it in Quorvane to change it here.");
  // The children are deleted one after another, with no check for locks beforehand. A is gone for
  // good when B stops the run; C and the folder have not been reached. A caller must expect a
  // partly emptied folder after such a refusal.
  EXPECT_TRUE(server.documentRecord(a).at("deleted").as_bool());
  EXPECT_FALSE(server.documentRecord(b).at("deleted").as_bool());
  EXPECT_FALSE(server.documentRecord(c).at("deleted").as_bool());
  EXPECT_FALSE(server.folderRecord(f).at("deleted").as_bool());
}

TEST_F(WriteTest, GoneCountsAsDeleted) {
  std::int64_t d = server.addDocument(w, "D", "");
  std::int64_t a = server.addAutomation(w, "A", "");
  // Both items are looked up first so that the library knows them when they vanish. The first
  // remove() then still sends its call and meets the server's "notFound".
  on(library, library->item(Node::document(d)));
  on(library, library->item(Node::automation(a)));
  // Deleted by another client: the server's "notFound", or a lookup that
  // no longer finds it.
  server.deleteDocument(d);
  remove(Node::document(d), false);
  EXPECT_EQ(server.calls("deleteDocument"), 1);
  clocks->advance(2s);
  // By now the lookup itself finds nothing, so no second call is sent and the count stays at 1. An
  // id that never existed, as in the next removal, also ends without an error.
  remove(Node::document(d), false);
  EXPECT_EQ(server.calls("deleteDocument"), 1);
  remove(Node::folder(12345), true);
  server.failNext("deleteAutomation", "notFound", "Gone.");
  remove(Node::automation(a), false);
  // Other failures reach the caller unchanged.
  server.failNext("deleteAutomation", "validationFailed", "It is running.");
  try {
    // The "notFound" before was staged, so the automation is still on the server and this call
    // really goes out. Only that one code counts as success; another failure arrives as the
    // ServerError itself, not as a FilesError.
    remove(Node::automation(a), false);
    ADD_FAILURE();
  } catch (const ServerError& e) {
    EXPECT_EQ(e.code(), "validationFailed");
  }
  // These nodes are refused by their type, whatever the recursive flag says. Without this a
  // recursive delete of a workspace node could empty it.
  for (Node n : {Node::workspace(w), Node::automations(w), Node::supportFile(w, Node::Support::tsconfig),
                 Node::supportFile(w, Node::Support::declarations), Node::root()}) {
    auto e = refusal([&] { remove(n, true); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->text(), "This can\u2019t be deleted here.");
  }
  // With no failure staged the delete goes through, which also shows that the two earlier attempts
  // left the automation in place.
  remove(Node::automation(a), false);
  EXPECT_TRUE(server.automationRecord(a).at("deleted").as_bool());
}

TEST(WritesWithoutClient, AreRefusedAsNotAuthenticated) {
  // The client pointer is empty, so nothing can be looked up. Each write has to test for that
  // first: these ids exist nowhere, yet the answer is notAuthenticated and not noSuchItem.
  // saveDocument() is tried as well because it can be called without going through create() or
  // modify().
  auto library = std::make_shared<Library>(std::shared_ptr<QuorvaneClient>(), Library::systemClocks());
  EXPECT_EQ(filesErrorOf([&] { on(library, library->create(Node::workspace(1), "a.md", false, std::nullopt, false)); }),
            Kind::notAuthenticated);
  EXPECT_EQ(filesErrorOf([&] { on(library, library->modify(Node::document(1), std::nullopt, "b.md", std::nullopt)); }),
            Kind::notAuthenticated);
  EXPECT_EQ(filesErrorOf([&] { on(library, library->delete_(Node::document(1), false)); }), Kind::notAuthenticated);
  EXPECT_EQ(filesErrorOf([&] { on(library, library->saveDocument(1, DocumentFileTarget::Document{1}, "x")); }),
            Kind::notAuthenticated);
}

}  // namespace
