// The Library against the fake server: caches and their ages, names and
// orders, automations, lookups, items, children, contents and documents.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>

#include "Extension/FilesSupport.hpp"
#include "support/TestPeer.hpp"

namespace {

using namespace quorvane;
using namespace quorvane::testing;
using Kind = FilesError::Kind;
using namespace std::chrono_literals;

// Checks what the library serves from its caches, when it asks the server again, and which items,
// names, versions and sync anchors it builds from the replies. Most tests seed the fake server,
// run an operation on the library's actor through on(), and count the server's calls to tell a
// cached answer from a fetched one. The fixture's clocks stand still until they are advanced, by a
// test or by a hook on the server's answers, so expiry is exact. LibraryFixture must be a base and
// not a member declared later: its constructor writes the credential that makeLibrary reads.
class LibraryTest : public ::testing::Test, public LibraryFixture {
 protected:
  // A new library for each test, so its caches, its known homes and what it has learned about
  // automations start out empty. The exact call counts below depend on that.
  std::shared_ptr<Library> library = makeLibrary();

  FileItemPtr item(Node n) { return on(library, library->item(n)); }
  std::vector<Node> children(Node n) { return on(library, library->children(n)); }
  // Goes through childItems, which builds whole items and so may measure table documents, while
  // children gives nodes alone. The names stay in listing order, and the tests compare that order
  // too.
  std::vector<std::string> names(Node n) {
    std::vector<std::string> out;
    for (const auto& i : on(library, library->childItems(n))) out.push_back(i->filename());
    return out;
  }
  Library::Contents contents(Node n) { return on(library, library->contents(n)); }
  // Catches FilesError alone: a ServerError from the lookup passes through and fails the test
  // instead of being taken for a missing item.
  std::optional<Kind> failure(Node n) {
    return filesErrorOf([&] { item(n); });
  }
};

TEST_F(LibraryTest, MakesNoCallUntilTheFirstRequest) {
  server.addWorkspace("One");
  // Read before the first request, so it shows that making the library in the fixture sent
  // nothing.
  EXPECT_EQ(server.totalCalls(), 0);
  EXPECT_EQ(children(Node::root()), std::vector<Node>{Node::workspace(1)});
  EXPECT_EQ(server.calls("listWorkspaces"), 1);
}

TEST(LibraryWithoutClient, AnswersTheRootAndRefusesEverythingElse) {
  auto clocks = std::make_shared<FakeClocks>();
  auto library = std::make_shared<Library>(std::optional<ClientCredential>(), clocksOf(clocks));
  auto root = on(library, library->item(Node::root()));
  EXPECT_EQ(root->filename(), "Quorvane");
  // Without a credential the refusal is notAuthenticated and not noSuchItem, whatever the kind of
  // node: the library cannot know whether the item exists.
  for (Node n : {Node::workspace(1), Node::document(2), Node::automation(3), Node::supportFile(1, Node::Support::tsconfig)})
    EXPECT_EQ(filesErrorOf([&] { on(library, library->item(n)); }), Kind::notAuthenticated) << n.identifier();
  EXPECT_EQ(filesErrorOf([&] { on(library, library->children(Node::root())); }), Kind::notAuthenticated);
  EXPECT_EQ(filesErrorOf([&] { on(library, library->contents(Node::document(2))); }), Kind::notAuthenticated);
  // With no feed to ask, the anchor is made from the clock: "t" and the fake clock's 1750000000
  // seconds.
  EXPECT_EQ(on(library, library->currentSyncAnchor()), "t1750000000.0");
  // A cursor anchor needs the feed to be judged, so here it counts as no longer valid.
  EXPECT_EQ(on(library, library->changes("c5")), std::nullopt);
}

TEST_F(LibraryTest, ListsAndSnapshotsAreServedForTwoSeconds) {
  std::int64_t w = server.addWorkspace("W");
  server.addDocument(w, "D", "text");
  on(library, library->snapshot(w));
  EXPECT_EQ(server.calls("listWorkspaces"), 1);
  EXPECT_EQ(server.calls("listDocumentFolders"), 1);
  EXPECT_EQ(server.calls("listDocuments"), 1);
  clocks->advance(1.9s);
  on(library, library->snapshot(w));
  EXPECT_EQ(server.calls("listDocuments"), 1);
  // 1.9 s and 0.1 s make an age of exactly 2 s, which already counts as expired.
  clocks->advance(0.1s);
  on(library, library->snapshot(w));
  EXPECT_EQ(server.calls("listWorkspaces"), 2);
  EXPECT_EQ(server.calls("listDocuments"), 2);
  EXPECT_EQ(server.calls("listAutomations"), 1);  // asked once, to learn whether there are any
}

// A write made while a snapshot is fetched may be missing from it: that
// snapshot answers the one who asked, and the next one fetches again.
TEST_F(LibraryTest, ASnapshotFetchedAcrossAWriteIsNotKept) {
  std::int64_t w = server.addWorkspace("W");
  server.addDocument(w, "D", "text");
  // Fills the caches, which then expire, so the listing below has to call listDocuments and set
  // off the hook.
  on(library, library->snapshot(w));
  clocks->advance(2s);
  // The create may list documents itself and so enter the hook again. The exchange lets only the
  // first listDocuments answer start a write.
  std::atomic<bool> wrote = false;
  server.afterAnswer([&](std::string_view method) {
    // The answer is made; before it arrives, the library writes.
    if (method != "listDocuments" || wrote.exchange(true)) return;
    on(library, library->create(Node::workspace(w), "New.md", false, std::string("new\n"), false));
  });
  EXPECT_EQ(names(Node::workspace(w)), (std::vector<std::string>{"Automations", "D.md"}));
  // The hook refers to locals of this test, so it is removed once the fetch it was meant for is
  // over.
  server.afterAnswer(nullptr);
  ASSERT_TRUE(wrote);
  // The clock has not moved since the last listing. Had that snapshot been kept, it would still be
  // served here and New.md would be missing.
  EXPECT_EQ(names(Node::workspace(w)), (std::vector<std::string>{"Automations", "D.md", "New.md"}));
}

TEST_F(LibraryTest, DeclarationsAreServedForSixtySeconds) {
  server.setDocumentation("declare const x: number;\n");
  EXPECT_EQ(on(library, library->declarations()), "declare const x: number;\n");
  clocks->advance(59s);
  server.setDocumentation("changed");
  // At 59 s the old text is still served although the server's has changed; one second later the
  // age is 60 s and the text is fetched again.
  EXPECT_EQ(on(library, library->declarations()), "declare const x: number;\n");
  clocks->advance(1s);
  EXPECT_EQ(on(library, library->declarations()), "changed");
  EXPECT_EQ(server.calls("documentation"), 2);
}

TEST_F(LibraryTest, AFailedFetchIsRetriedNextTime) {
  server.addWorkspace("W");
  on(library, library->workspaces());
  clocks->advance(2s);
  // Arms a single failure. The expired list is not served in its place: the caller gets the error.
  server.failNext("listWorkspaces", "internal", "Something broke.");
  EXPECT_THROW(on(library, library->workspaces()), ServerError);
  // Works without moving the clock, so a failure is not remembered. The three calls are the first
  // fetch, the failed one and this one.
  EXPECT_EQ(on(library, library->workspaces())->order.size(), 1u);
  EXPECT_EQ(server.calls("listWorkspaces"), 3);
}

// A snapshot and a table each come of two calls made at once: either
// failing fails the whole, and nothing half-made is kept.
TEST_F(LibraryTest, EitherHalfOfAPairedFetchFailsIt) {
  std::int64_t w = server.addWorkspace("W");
  std::int64_t t = server.addFolder(w, "T", std::nullopt, 0, true);
  std::int64_t p = server.addProperty(t, "Status");
  std::int64_t d = server.addDocument(w, "D", "", t);
  server.setCell(d, p, "Open");
  // The document stands in a table folder, so one lookup needs both pairs: folders with documents
  // for the snapshot, rows with properties for the table. Each of the four methods can therefore
  // fail it.
  for (const char* method : {"listDocuments", "listDocumentFolders", "listTableRows", "listDocumentFolderProperties"}) {
    clocks->advance(2s);
    // The halves have to be fetched afresh in each round; otherwise the armed failure would go
    // unused and strike a later call.
    library->dropSnapshot(w);
    server.failNext(method, "internal", "Something broke.");
    EXPECT_THROW(on(library, library->item(Node::document(d))), ServerError) << method;
    // The clock stands still after the failure, so a half kept from it would still be in use here.
    // The table must come whole, with the document's cell in it.
    auto table = on(library, library->table(t, w));
    ASSERT_TRUE(table) << method;
    EXPECT_TRUE(table->hasValues(d)) << method;
  }
}

TEST_F(LibraryTest, ConcurrentFetchesAreNotMerged) {
  server.addWorkspace("W");
  // Keeps the first answer away long enough for the second request to start, so neither can be
  // served from the other's result.
  server.setLatency(50ms);
  auto a = spawnTask(library->perform(library->workspaces()));
  auto b = spawnTask(library->perform(library->workspaces()));
  a.get();
  b.get();
  EXPECT_EQ(server.calls("listWorkspaces"), 2);
}

// A server slower than the caches' lifetime, and listings that take longer
// than it: each listing works from the answers it got, however old they are
// by its end, and fetches none of them again.
class SlowServerTest : public LibraryTest {
 protected:
  // The server's answers move the library's clock on as if they took
  // that long to come.
  void answersTake(std::map<std::string, std::chrono::milliseconds, std::less<>> durations) {
    // The hook owns copies of the clocks' pointer and of the durations, because it runs after this
    // function has returned. A method that is not in the map takes no time.
    server.afterAnswer([clocks = clocks, durations = std::move(durations)](std::string_view method) {
      if (auto it = durations.find(method); it != durations.end()) clocks->advance(it->second);
    });
  }
};

TEST_F(SlowServerTest, TheRootIsListedFromOneAnswer) {
  std::vector<std::string> titles;
  for (int i = 0; i < 40; ++i) titles.push_back(std::string("W").append(std::to_string(i)));
  std::int64_t last = 0;
  for (const auto& t : titles) last = server.addWorkspace(t);
  // Each read of the clock moves it on, as building items takes time; the
  // list is older than its lifetime long before the last item is built.
  auto busy = std::make_shared<FakeClocks>();
  auto credential = FileProviderExtension::readCredential(fp::Domain{"test", "Test"});
  // Each read adds 100 ms, so twenty reads span the list's 2 s lifetime. The fixture's library is
  // not used here because its clock does not move when read.
  auto slow = std::make_shared<Library>(
      std::move(credential), Library::Clocks{[busy] { return Library::Instant(busy->nanoseconds += 100'000'000); },
                                             [busy] { return busy->seconds.load(); }});
  // The answer takes longer than the cache lives, and the server drops the
  // last workspace right after it: a list fetched again would not show it.
  server.afterAnswer([&, busy](std::string_view method) {
    if (method != "listWorkspaces") return;
    busy->advance(3s);
    server.deleteWorkspace(last);
  });
  std::vector<std::string> listed;
  for (const auto& i : on(slow, slow->childItems(Node::root()))) listed.push_back(i->filename());
  // Includes the workspace deleted right after the answer, which shows that all 40 items were
  // built from that one reply.
  EXPECT_EQ(listed, titles);
  EXPECT_EQ(server.calls("listWorkspaces"), 1);
  // The answer's age counts from its arrival, not from the request.
  on(slow, slow->workspaces());
  EXPECT_EQ(server.calls("listWorkspaces"), 1);
}

TEST_F(SlowServerTest, TheWorkingSetWalksOneWorkspaceList) {
  constexpr int count = 30;
  for (int i = 0; i < count; ++i) {
    std::int64_t w = server.addWorkspace(std::string("W").append(std::to_string(i)));
    std::int64_t f = server.addFolder(w, "F");
    server.addDocument(w, "D", "text", f);
  }
  // The list's own answer outlasts its 2 s lifetime, and the answers for the workspaces add to
  // that. A walk that checked the list's age between workspaces would call listWorkspaces again.
  answersTake({{"listWorkspaces", 3s}, {"listDocuments", 1s}, {"listAutomations", 500ms}});
  // Each workspace: its Automations folder with its two support files, its
  // folder and the document in it.
  EXPECT_EQ(on(library, library->workingSet()).size(), std::size_t(count * 6));
  EXPECT_EQ(server.calls("listWorkspaces"), 1);
  EXPECT_EQ(server.calls("listDocuments"), count);
}

TEST_F(SlowServerTest, ASearchGoesThroughOneWorkspaceList) {
  std::int64_t w = 0;
  // After the loop `w` is the last of the twelve workspaces, so the search has to pass the eleven
  // others before it finds the document.
  for (int i = 0; i < 12; ++i) w = server.addWorkspace(std::string("W").append(std::to_string(i)));
  std::int64_t f = server.addFolder(w, "F");
  std::int64_t d = server.addDocument(w, "D", "text", f);
  answersTake({{"listWorkspaces", 3s}, {"listDocuments", 1s}, {"listAutomations", 2500ms}});
  // Found in the last workspace, with the snapshot the search loaded there,
  // older than its lifetime by the time the item is built.
  auto built = item(Node::document(d));
  EXPECT_EQ(built->filename(), "D.md");
  EXPECT_EQ(built->parentItemIdentifier(), Node::folder(f).identifier());
  EXPECT_EQ(server.calls("listWorkspaces"), 1);
  // One document list for each of the twelve workspaces: the item is built from the snapshot the
  // search loaded, without a second fetch of the last one.
  EXPECT_EQ(server.calls("listDocuments"), 12);
}

TEST_F(LibraryTest, NamesAndOrdersOfADirectory) {
  std::int64_t w = server.addWorkspace("W");
  server.addAutomation(w, "A", "");
  // Has the same name as the directory that holds the automations. That directory takes the plain
  // name first, so this folder gets its id added.
  std::int64_t autoFolder = server.addFolder(w, "Automations", std::nullopt, 5);
  std::int64_t later = server.addFolder(w, "Later", std::nullopt, 2);
  std::int64_t sooner = server.addFolder(w, "Sooner", std::nullopt, 1);
  // A folder's title is used as it is, while a document gets ".md" added, so this folder and the
  // document "Clash" want the same filename.
  std::int64_t md = server.addFolder(w, "Clash.md", std::nullopt, 9);
  server.addDocument(w, "Automations", "");
  std::int64_t clash = server.addDocument(w, "Clash", "");
  std::int64_t n1 = server.addDocument(w, "notes", "");
  std::int64_t n2 = server.addDocument(w, "Notes", "");
  std::int64_t n3 = server.addDocument(w, "Notes", "");
  server.addDocument(w, "apple", "");
  // The automations directory comes first, then folders by sort order (1, 2, 5, 9), then documents
  // by title without regard to case. The first to want a name keeps it, and a later one gets its
  // id before the extension. Names that differ only in case do not clash: notes.md and Notes.md
  // both stay plain, and only the second "Notes" gets an id.
  EXPECT_EQ(names(Node::workspace(w)),
            (std::vector<std::string>{"Automations", "Sooner", "Later", "Automations (" + std::to_string(autoFolder) + ")",
                                      "Clash.md", "apple.md", "Automations.md", "Clash (" + std::to_string(clash) + ").md",
                                      "notes.md", "Notes.md", "Notes (" + std::to_string(n3) + ").md"}));
  (void)later, (void)sooner, (void)md, (void)n1, (void)n2;
}

TEST_F(LibraryTest, WorkspacesOfOneTitle) {
  server.addWorkspace("Same");
  std::int64_t second = server.addWorkspace("Same");
  std::int64_t gone = server.addWorkspace("Gone");
  server.deleteWorkspace(gone);
  // The deleted workspace is left out, and of the two with one title the earlier keeps the plain
  // name.
  EXPECT_EQ(names(Node::root()), (std::vector<std::string>{"Same", "Same (" + std::to_string(second) + ")"}));
}

// Every item of a listing gives each part that the lookup of its node
// gives: a listing's items may read their parts from the listing.
TEST_F(LibraryTest, ListedItemsAreTheItemsTheLookupsGive) {
  std::int64_t w = server.addWorkspace("Work");
  // Shares its title with the first workspace, so a lookup of this one alone must still arrive at
  // the name with the id that the listing gives.
  std::int64_t other = server.addWorkspace("Work");
  server.addWorkspace("Else");
  std::int64_t f = server.addFolder(w, "Folder");
  server.addFolder(w, "Inner", f);
  server.addDocument(w, "Top", "abc");
  std::int64_t locked = server.addDocument(w, "Inside", "12345", f);
  // A second "Inside" in the same folder, empty and not locked. The pair makes names, sizes and
  // capabilities differ within one listing.
  server.addDocument(w, "Inside", "", f);
  server.setLocked(locked, true);
  server.addDocument(other, "Elsewhere", "text");
  for (Node container : {Node::root(), Node::workspace(w), Node::folder(f), Node::workspace(other)}) {
    auto listed = on(library, library->childItems(container));
    ASSERT_FALSE(listed.empty());
    for (const auto& i : listed) {
      // Looks the item up by its own node, apart from the listing. Its name depends on its
      // siblings, so both ways have to settle clashes alike.
      auto looked = item(i->node());
      SCOPED_TRACE(i->itemIdentifier());
      EXPECT_EQ(i->parent(), looked->parent());
      EXPECT_EQ(i->parentItemIdentifier(), looked->parentItemIdentifier());
      EXPECT_EQ(i->filename(), looked->filename());
      EXPECT_EQ(i->capabilities(), looked->capabilities());
      EXPECT_EQ(i->itemVersion(), looked->itemVersion());
      EXPECT_EQ(i->documentSize(), looked->documentSize());
      EXPECT_EQ(i->contentModificationDate(), looked->contentModificationDate());
      EXPECT_EQ(i->creationDate(), looked->creationDate());
      EXPECT_EQ(i->contentType(), looked->contentType());
    }
  }
}

// A workspace list as a server may send it, with an id twice and a deleted
// workspace: each id once, with its first record, in the reply's order.
TEST(WorkspaceList, KeepsEachWorkspaceOnceInTheRepliesOrder) {
  TestPeer peer;
  // The sort order is set to the id, so sorting by it would give 2, 3, 7. The expected order 7, 3,
  // 2 can only come from the reply.
  auto record = [](std::int64_t id, std::int64_t revision, std::string_view title, bool deleted) {
    return boost::json::object{{"id", id},         {"revision", revision}, {"title", title},
                               {"color", "blue"},  {"sort_order", id},     {"deleted", deleted}};
  };
  // Id 7 comes twice, and its first record (revision 1, "Plan") wins over the later one. Id 5 is
  // deleted and drops out. Id 2 is also titled "Plan" and becomes "Plan (2)".
  boost::json::array list{record(7, 1, "Plan", false), record(3, 2, "Notes", false), record(7, 5, "Later", false),
                          record(5, 1, "Gone", true), record(2, 4, "Plan", false)};
  peer.onCall([list](const PeerRequest& request) {
    if (request.type() == "listWorkspaces") return PeerReply::ok("listWorkspaces", list);
    // Other calls get an empty list, so a lookup that goes beyond the workspace list finds
    // nothing.
    return PeerReply::ok(request.type(), boost::json::array{});
  });
  auto library = std::make_shared<Library>(ClientCredential::local("Tests", std::string_view("Tests"), peer.path()),
                                           Library::systemClocks());
  std::vector<std::pair<std::string, std::string>> listed;
  for (const auto& i : on(library, library->childItems(Node::root())))
    listed.emplace_back(i->itemIdentifier(), i->itemVersion().metadataVersion);
  // The metadata version joins the revision and the filename after clashes are settled, so it
  // shows both which record was kept and which name it got.
  const std::vector<std::pair<std::string, std::string>> expected{
      {"workspace/7", "1|Plan"}, {"workspace/3", "2|Notes"}, {"workspace/2", "4|Plan (2)"}};
  EXPECT_EQ(listed, expected);
  for (const auto& [identifier, metadata] : expected)
    EXPECT_EQ(on(library, library->item(*Node::init(identifier)))->itemVersion().metadataVersion, metadata);
  // A deleted workspace (5) and ids that were never listed (4, 8, 1) fail alike.
  for (std::int64_t missing : {5, 4, 8, 1})
    EXPECT_EQ(filesErrorOf([&] { on(library, library->item(Node::workspace(missing))); }), Kind::noSuchItem) << missing;
}

TEST_F(LibraryTest, ServerWithoutAutomations) {
  server.setAutomationsSupported(false);
  std::int64_t w1 = server.addWorkspace("One");
  std::int64_t w2 = server.addWorkspace("Two");
  server.addFolder(w1, "Automations");
  // There is no automations directory to take the name first, so the user's own folder keeps the
  // plain title.
  EXPECT_EQ(names(Node::workspace(w1)), std::vector<std::string>{"Automations"});
  EXPECT_EQ(children(Node::workspace(w2)), std::vector<Node>{});
  // Support is learned once for the whole server: the second workspace is listed without asking
  // again.
  EXPECT_EQ(server.calls("listAutomations"), 1);
  // A node can still name the directory or its files after support is known to be off, so lookups,
  // listings and reads must refuse it too.
  EXPECT_EQ(failure(Node::automations(w1)), Kind::noSuchItem);
  EXPECT_EQ(failure(Node::supportFile(w1, Node::Support::tsconfig)), Kind::noSuchItem);
  EXPECT_EQ(filesErrorOf([&] { children(Node::automations(w1)); }), Kind::noSuchItem);
  EXPECT_EQ(filesErrorOf([&] { contents(Node::supportFile(w1, Node::Support::tsconfig)); }), Kind::noSuchItem);
  // With automations off no automation has a home: every workspace is searched.
  EXPECT_EQ(failure(Node::automation(12345)), Kind::noSuchItem);
  EXPECT_EQ(server.calls("listAutomations"), 1);
}

TEST_F(LibraryTest, OnlyAFirstRefusalBeginningUnknownCommandTurnsAutomationsOff) {
  std::int64_t w = server.addWorkspace("W");
  // One differs in the case of its first letter, the other has the text further in. Neither
  // settles the question: the error goes to the caller and support stays unknown.
  for (const char* message : {"Unknown command: listAutomations", "sorry: unknown command"}) {
    server.failNext("listAutomations", "badRequest", message);
    EXPECT_THROW(on(library, library->automations(w)), ServerError) << message;
    EXPECT_EQ(library->automationsSupported(), std::nullopt);
  }
  EXPECT_TRUE(on(library, library->automations(w)));  // empty, but there
  EXPECT_EQ(library->automationsSupported(), true);
  clocks->advance(2s);
  // The very text that would have turned automations off at first. Support has been confirmed by
  // now, so this is an ordinary error and changes nothing.
  server.failNext("listAutomations", "badRequest", "unknown command: listAutomations");
  EXPECT_THROW(on(library, library->automations(w)), ServerError);
  EXPECT_EQ(library->automationsSupported(), true);
}

TEST_F(LibraryTest, AutomationNames) {
  std::int64_t w = server.addWorkspace("W");
  std::int64_t declarations = server.addAutomation(w, "quorvane.d", "");
  server.addAutomation(w, "tsconfig", "");
  server.addAutomation(w, "beta", "");
  server.addAutomation(w, "Beta", "");
  // The two support files come first and take their names. "quorvane.d" with ".ts" clashes with
  // the first of them and gets its id, while "tsconfig" becomes tsconfig.ts, which differs from
  // tsconfig.json and stays plain.
  EXPECT_EQ(names(Node::automations(w)),
            (std::vector<std::string>{"quorvane.d.ts", "tsconfig.json", "beta.ts", "Beta.ts",
                                      "quorvane.d (" + std::to_string(declarations) + ").ts", "tsconfig.ts"}));
}

TEST_F(LibraryTest, ColdLookupsLoadWorkspacesInOrder) {
  std::int64_t w1 = server.addWorkspace("One");
  std::int64_t w2 = server.addWorkspace("Two");
  server.addWorkspace("Three");
  std::int64_t d = server.addDocument(w2, "D", "");
  auto found = on(library, library->document(d));
  EXPECT_EQ(found.workspaceID, w2);
  EXPECT_EQ(server.calls("listDocuments"), 2);  // One and Two, not Three
  // Known homes cost no search.
  on(library, library->document(d));
  EXPECT_EQ(server.calls("listDocuments"), 2);
  // An item that is nowhere: every workspace is loaded.
  clocks->advance(2s);
  EXPECT_EQ(filesErrorOf([&] { on(library, library->folder(999)); }), Kind::noSuchItem);
  // The two lists from before and one more for each of the three workspaces, since the clock had
  // expired them all.
  EXPECT_EQ(server.calls("listDocuments"), 5);
  (void)w1;
}

TEST_F(LibraryTest, ADocumentMovedToAnotherWorkspaceIsFoundAgain) {
  std::int64_t w1 = server.addWorkspace("One");
  std::int64_t w2 = server.addWorkspace("Two");
  std::int64_t d = server.addDocument(w1, "D", "");
  EXPECT_EQ(on(library, library->document(d)).workspaceID, w1);
  server.moveDocument(d, std::nullopt, w2);
  EXPECT_EQ(on(library, library->document(d)).workspaceID, w1);  // the old snapshot is still fresh
  clocks->advance(2s);
  // The library still believes in the old home, fetches that workspace again and does not find the
  // document. This lookup fails, but it forgets the home, so the next one searches and reaches the
  // second workspace.
  EXPECT_EQ(filesErrorOf([&] { on(library, library->document(d)); }), Kind::noSuchItem);
  EXPECT_EQ(on(library, library->document(d)).workspaceID, w2);
}

// Folders and documents alike: one gone from the workspace it was found in
// is gone once that snapshot expires, and its home is forgotten, so that the
// next lookup searches the other workspaces instead of trusting it.
TEST_F(LibraryTest, AnItemGoneFromItsWorkspaceIsSearchedForAgain) {
  // `add` and `remove` change the server directly, behind the library's back, while `home` asks
  // the library and gives the workspace it found the item in.
  struct Row {
    const char* kind;
    std::function<std::int64_t(std::int64_t workspace)> add;
    std::function<void(std::int64_t id)> remove;
    std::function<std::int64_t(std::int64_t id)> home;
  };
  const Row rows[] = {
      {"folder", [&](std::int64_t w) { return server.addFolder(w, "F"); }, [&](std::int64_t id) { server.deleteFolder(id); },
       [&](std::int64_t id) { return on(library, library->folder(id)).workspaceID; }},
      {"document", [&](std::int64_t w) { return server.addDocument(w, "D", ""); },
       [&](std::int64_t id) { server.deleteDocument(id); },
       [&](std::int64_t id) { return on(library, library->document(id)).workspaceID; }},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.kind);
    // Expires the workspace list left by the row before, which does not hold the two workspaces
    // added next.
    clocks->advance(2s);
    std::int64_t w1 = server.addWorkspace("One");
    std::int64_t w2 = server.addWorkspace("Two");
    std::int64_t id = r.add(w1);
    EXPECT_EQ(r.home(id), w1);
    r.remove(id);
    EXPECT_EQ(r.home(id), w1);  // the snapshot it was found in is still fresh
    clocks->advance(2s);
    // The first lookup after expiry fetches the old home again, misses the item there and forgets
    // that home.
    EXPECT_EQ(filesErrorOf([&] { r.home(id); }), Kind::noSuchItem);
    // Clears the record of calls, so the arguments read below belong to the second failed lookup
    // alone.
    server.resetCalls();
    EXPECT_EQ(filesErrorOf([&] { r.home(id); }), Kind::noSuchItem);
    std::vector<std::int64_t> listed;
    for (const auto& args : server.argumentsOf("listDocuments")) listed.push_back(args.at("workspace_id").as_int64());
    EXPECT_THAT(listed, ::testing::Contains(w2));
    EXPECT_THAT(listed, ::testing::Not(::testing::Contains(w1)));  // fetched just now, still fresh
  }
}

TEST_F(LibraryTest, NoWorkspacesNoSearch) {
  EXPECT_EQ(filesErrorOf([&] { on(library, library->document(1)); }), Kind::noSuchItem);
  // With an empty workspace list the search ends at once, without a call for documents.
  EXPECT_EQ(server.calls("listDocuments"), 0);
  EXPECT_EQ(children(Node::root()), std::vector<Node>{});
  EXPECT_TRUE(on(library, library->workingSet()).empty());
}

TEST_F(LibraryTest, ItemsOfEveryKind) {
  std::int64_t w = server.addWorkspace("Work");
  std::int64_t top = server.addFolder(w, "Top");
  std::int64_t nested = server.addFolder(w, "Nested", top);
  // The slash in the title cannot stand in a filename, so the item is expected to carry U+2215 in
  // its place.
  std::int64_t d = server.addDocument(w, "Plan/Budget", "12345", nested);
  std::int64_t a = server.addAutomation(w, "Job", "run()");
  std::int64_t empty = server.addAutomation(w, "Empty", "");
  server.setDocumentation("docs");

  struct Row {
    Node node;
    std::string identifier, parent, filename;
    std::uint64_t capabilities;
    std::string content, metadata;
    std::optional<std::int64_t> size;
    bool dated;
  };
  std::string W = std::to_string(w);
  // Containers have a fixed word as content version, so a rename shows in their metadata version
  // alone. That one joins revision, filename and, for folders and documents, the parent's
  // identifier; documents add the lock flag. An automation's digest and size cover the bytes as
  // served: the 39-byte reference line and "run()" make 44.
  const Row rows[] = {
      {Node::root(), std::string(fp::rootContainerItemIdentifier), std::string(fp::rootContainerItemIdentifier), "Quorvane", 1,
       "root", "root", std::nullopt, false},
      {Node::workspace(w), "workspace/" + W, std::string(fp::rootContainerItemIdentifier), "Work", 67, "workspace", "1|Work",
       std::nullopt, false},
      {Node::folder(top), "folder/" + std::to_string(top), "workspace/" + W, "Top", 111, "folder",
       "1|Top|workspace/" + W, std::nullopt, false},
      {Node::folder(nested), "folder/" + std::to_string(nested), "folder/" + std::to_string(top), "Nested", 111, "folder",
       "1|Nested|folder/" + std::to_string(top), std::nullopt, false},
      {Node::document(d), "document/" + std::to_string(d), "folder/" + std::to_string(nested), "Plan\u2215Budget.md", 111,
       "1|1750000004", "1|Plan\u2215Budget.md|folder/" + std::to_string(nested) + "|false", 5, true},
      {Node::automations(w), "automations/" + W, "workspace/" + W, "Automations", 67, "automations", "automations",
       std::nullopt, false},
      {Node::automation(a), "automation/" + std::to_string(a), "automations/" + W, "Job.ts", 111,
       "1|" + shortDigest(std::string(referenceLine) + "run()"), "1|Job.ts|" + W, 39 + 5, true},
      {Node::automation(empty), "automation/" + std::to_string(empty), "automations/" + W, "Empty.ts", 111,
       "1|" + shortDigest(referenceLine), "1|Empty.ts|" + W, 39, true},
      {Node::supportFile(w, Node::Support::declarations), "declarations/" + W, "automations/" + W, "quorvane.d.ts", 65,
       shortDigest("docs"), "quorvane.d.ts", 4, false},
      {Node::supportFile(w, Node::Support::tsconfig), "tsconfig/" + W, "automations/" + W, "tsconfig.json", 65,
       shortDigest(configurationText), "tsconfig.json", 129, false},
  };
  for (const auto& r : rows) {
    auto i = item(r.node);
    SCOPED_TRACE(r.identifier);
    EXPECT_EQ(i->itemIdentifier(), r.identifier);
    EXPECT_EQ(i->parentItemIdentifier(), r.parent);
    EXPECT_EQ(i->filename(), r.filename);
    EXPECT_EQ(i->capabilities(), r.capabilities);
    EXPECT_EQ(i->itemVersion().contentVersion, r.content);
    EXPECT_EQ(i->itemVersion().metadataVersion, r.metadata);
    EXPECT_EQ(i->documentSize(), r.size);
    // Only documents and automations have a modification date here; containers and support files
    // have none.
    EXPECT_EQ(i->contentModificationDate().has_value(), r.dated);
  }
  auto automationItem = item(Node::automation(a));
  // An automation gives one date for both, while a document gives no creation date at all.
  EXPECT_EQ(automationItem->creationDate(), automationItem->contentModificationDate());
  EXPECT_FALSE(item(Node::document(d))->creationDate());
  EXPECT_EQ(item(Node::supportFile(w, Node::Support::declarations))->contentType(), item(Node::automation(a))->contentType());
  EXPECT_EQ(item(Node::supportFile(w, Node::Support::tsconfig))->contentType(), fp::ContentType::json());
  EXPECT_EQ(item(Node::document(d))->contentType()->identifier(), "net.daringfireball.markdown");
}

// Wraps the plain call to cachedItem in a coroutine, so that on() can run it on the library's
// actor like the other operations. The parameters are taken by value because the coroutine's frame
// must own them.
awaitable<FileItemPtr> heldItem(std::shared_ptr<Library> library, Node node) { co_return library->cachedItem(node); }

TEST_F(LibraryTest, HeldItemsAreTheLookupsOwnAndNeverFetch) {
  std::int64_t w = server.addWorkspace("Work");
  std::int64_t top = server.addFolder(w, "Top");
  std::int64_t nested = server.addFolder(w, "Nested", top);
  std::int64_t t = server.addFolder(w, "T", std::nullopt, 0, true);
  std::int64_t p = server.addProperty(t, "Status");
  std::int64_t plain = server.addDocument(w, "Plain", "abc", nested);
  std::int64_t loose = server.addDocument(w, "Loose", "abcd");
  std::int64_t row = server.addDocument(w, "Row", "12345678", t);
  std::int64_t locked = server.addDocument(w, "Locked", "x");
  std::int64_t a = server.addAutomation(w, "Job", "run()");
  server.setCell(row, p, "Open");
  server.setLocked(locked, true);

  struct Row {
    Node node;
    bool held;  // once looked up
  };
  // Only folders and documents are ever held. The root, workspaces, automations and support files
  // are not, even right after a lookup.
  const Row rows[] = {{Node::folder(top), true},        {Node::folder(nested), true},    {Node::folder(t), true},
                      {Node::document(plain), true},    {Node::document(loose), true},   {Node::document(row), true},
                      {Node::document(locked), true},   {Node::root(), false},           {Node::workspace(w), false},
                      {Node::automations(w), false},    {Node::automation(a), false},
                      {Node::supportFile(w, Node::Support::tsconfig), false}};
  auto held = [&](Node n) { return on(library, heldItem(library, n)); };
  // Asked before the first lookup: nothing is held yet, and asking fetches nothing, as the count
  // of zero shows.
  for (const auto& r : rows) EXPECT_FALSE(held(r.node)) << r.node.identifier();
  EXPECT_EQ(server.totalCalls(), 0);

  for (const auto& r : rows) {
    SCOPED_TRACE(r.node.identifier());
    FileItemPtr looked = item(r.node);
    // Counted after the lookup, which may fetch, so the comparison below covers the held item
    // alone.
    const int calls = server.totalCalls();
    FileItemPtr again = held(r.node);
    EXPECT_EQ(server.totalCalls(), calls);
    if (r.held)
      expectSameItem(again, looked);
    else
      EXPECT_FALSE(again);
  }

  // Nothing is held past the snapshot's lifetime; a table document whose row
  // changed is held again once its new row is measured.
  server.setCell(row, p, "Closed");
  clocks->advance(2s);
  for (const auto& r : rows) EXPECT_FALSE(held(r.node)) << r.node.identifier();
  on(library, library->snapshot(w));
  // The new snapshot was loaded without the table's rows, so this document has no version yet and
  // is not held, while the plain one below is.
  EXPECT_FALSE(held(Node::document(row)));
  expectSameItem(held(Node::document(plain)), item(Node::document(plain)));
  FileItemPtr measured = item(Node::document(row));
  // The cell changed but the text did not: "12345678" is still 8 bytes, now measured for the new
  // version.
  EXPECT_EQ(measured->documentSize(), 8);
  expectSameItem(held(Node::document(row)), measured);
}

TEST_F(LibraryTest, RenamesChangeTheMetadataVersion) {
  std::int64_t w = server.addWorkspace("W");
  std::int64_t f = server.addFolder(w, "F");
  auto before = item(Node::folder(f));
  server.renameFolder(f, "G");
  clocks->advance(2s);
  auto after = item(Node::folder(f));
  // A folder's rename shows in its metadata version. The content version stays the fixed word, so
  // the two can be told apart.
  EXPECT_NE(before->itemVersion().metadataVersion, after->itemVersion().metadataVersion);
  EXPECT_EQ(after->itemVersion().contentVersion, "folder");
  EXPECT_EQ(after->filename(), "G");
}

TEST_F(LibraryTest, LockedDocumentsAndThePreference) {
  std::int64_t w = server.addWorkspace("W");
  std::int64_t d = server.addDocument(w, "Locked", "x");
  server.setLocked(d, true);
  auto prefs = group.path() / "preferences.json";
  auto locked = item(Node::document(d));
  EXPECT_EQ(locked->capabilities(), 65u);
  EXPECT_TRUE(locked->itemVersion().metadataVersion.ends_with("|true"));
  // The clock does not move, so the snapshot stays the same. The preference must be read again
  // when the item is built, not kept with the snapshot.
  std::ofstream(prefs) << R"({"keepsDocumentsUnlocked": true})";
  auto unlocked = item(Node::document(d));
  EXPECT_EQ(unlocked->capabilities(), 111u);
  // The flag follows what the item allows and not the server's lock, so changing the preference
  // changes the metadata version too.
  EXPECT_TRUE(unlocked->itemVersion().metadataVersion.ends_with("|false"));
  std::ofstream(prefs) << "{ broken";
  // A file that cannot be parsed counts as the preference not being set, so the lock holds again.
  EXPECT_EQ(item(Node::document(d))->capabilities(), 65u);
  try {
    // Takes the document's record and not an item, and names the document by its title in the
    // message, without ".md".
    checkUnlocked(*on(library, library->document(d)).record);
    ADD_FAILURE();
  } catch (const FilesError& e) {
    EXPECT_EQ(e.text(), "\u201cLocked\u201d is locked. Unlock it in Quorvane to change it here.");
  }
}

TEST_F(LibraryTest, TableDocumentsHaveRowDigestsAndMeasuredSizes) {
  std::int64_t w = server.addWorkspace("W");
  std::int64_t t = server.addFolder(w, "T", std::nullopt, 0, true);
  std::int64_t p = server.addProperty(t, "Status");
  std::int64_t d = server.addDocument(w, "Row", "12345678", t);
  std::int64_t plain = server.addDocument(w, "Plain", "abc");
  server.setCell(d, p, "Open");

  auto first = item(Node::document(d));
  std::string v = first->itemVersion().contentVersion;
  // A table document's version has a third part, a digest of its row with 24 characters, hence two
  // bars.
  EXPECT_EQ(std::count(v.begin(), v.end(), '|'), 2);
  EXPECT_EQ(v.substr(v.rfind('|') + 1).size(), 24u);
  EXPECT_EQ(first->documentSize(), 8);
  // The size comes from fetching the file itself, one call, and is then remembered for this
  // version.
  EXPECT_EQ(server.calls("getDocumentFile"), 1);
  EXPECT_EQ(server.calls("listTableRows"), 1);
  item(Node::document(d));
  EXPECT_EQ(server.calls("getDocumentFile"), 1);  // same version, size remembered
  // The revision is one digit, so the first bar stands at index 1. Searching from index 2 shows
  // that a document outside a table has no third part.
  EXPECT_EQ(item(Node::document(plain))->itemVersion().contentVersion.find('|', 2), std::string::npos);

  server.setCell(d, p, "Closed");
  clocks->advance(2s);
  auto second = item(Node::document(d));
  // The text is untouched, but the row's digest changes the version. The remembered size belongs
  // to the old version, so the file is measured again.
  EXPECT_NE(second->itemVersion().contentVersion, v);
  EXPECT_EQ(server.calls("getDocumentFile"), 2);
  EXPECT_EQ(server.calls("listTableRows"), 2);

  // A failing size fails the item, and the listing that holds it.
  server.setCell(d, p, "Reopened");
  clocks->advance(2s);
  server.failNext("getDocumentFile", "internal", "No.");
  EXPECT_THROW(on(library, library->childItems(Node::folder(t))), ServerError);
}

// A table folder's first listing needs every document's size: the calls go
// out together, up to the client's lanes, and are kept per version.
TEST_F(LibraryTest, ATableFoldersSizesAreMeasuredAtOnce) {
  std::int64_t w = server.addWorkspace("W");
  std::int64_t t = server.addFolder(w, "T", std::nullopt, 0, true);
  std::int64_t p = server.addProperty(t, "Status");
  std::map<std::string, std::int64_t> sizes;
  for (int i = 0; i < 6; ++i) {
    // The sizes run from 1 to 6 and are all different, so a measurement given to the wrong
    // document shows.
    std::int64_t d = server.addDocument(w, "Row " + std::to_string(i), std::string(std::size_t(i + 1), 'x'), t);
    server.setCell(d, p, "Open");
    sizes["Row " + std::to_string(i) + ".md"] = i + 1;
  }
  std::mutex mutex;
  std::condition_variable changed;
  // `inside` counts the measurements in the hook at this moment, and `most` keeps the highest
  // count seen.
  int inside = 0, most = 0;
  bool together = false;
  // Each measurement waits until as many as the lanes are in at once;
  // one after another, they never are, and each gives up after a while.
  server.afterAnswer([&](std::string_view method) {
    if (method != "getDocumentFile") return;
    std::unique_lock lock(mutex);
    most = std::max(most, ++inside);
    // Stays true once reached, so measurements that come after the first full set do not wait.
    if (inside >= libraryRequestLanes) together = true;
    changed.notify_all();
    changed.wait_for(lock, 1s, [&] { return together; });
    --inside;
  });
  auto listed = on(library, library->childItems(Node::folder(t)));
  server.afterAnswer(nullptr);
  // Equality checks both sides: the lanes are filled, and no more measurements than that run at
  // once.
  EXPECT_EQ(most, libraryRequestLanes);
  EXPECT_EQ(server.calls("getDocumentFile"), 6);
  ASSERT_EQ(listed.size(), 6u);
  for (const auto& i : listed) EXPECT_EQ(i->documentSize(), sizes.at(i->filename())) << i->filename();
  // Later listings measure nothing while the versions stay.
  clocks->advance(2s);
  auto again = on(library, library->childItems(Node::folder(t)));
  EXPECT_EQ(server.calls("getDocumentFile"), 6);
  // Compared by position, so the second listing must also keep the order of the first.
  for (std::size_t i = 0; i < again.size(); ++i) expectSameItem(again[i], listed[i]);
  // A failing measurement fails the listing, as one alone does.
  server.setCell(server.findDocument(w, "Row 2").value(), p, "Closed");
  server.setCell(server.findDocument(w, "Row 4").value(), p, "Closed");
  clocks->advance(2s);
  server.failNext("getDocumentFile", "internal", "No.");
  EXPECT_THROW(on(library, library->childItems(Node::folder(t))), ServerError);
}

TEST_F(LibraryTest, ChildrenAndTheWorkingSet) {
  std::int64_t w1 = server.addWorkspace("One");
  std::int64_t w2 = server.addWorkspace("Two");
  std::int64_t f = server.addFolder(w1, "F");
  std::int64_t inner = server.addFolder(w1, "Inner", f);
  std::int64_t d1 = server.addDocument(w1, "D1", "", f);
  std::int64_t d2 = server.addDocument(w1, "D2", "");
  std::int64_t a = server.addAutomation(w2, "A", "");
  std::int64_t emptyFolder = server.addFolder(w2, "Empty");

  // Folders come before documents within a folder.
  EXPECT_EQ(children(Node::folder(f)), (std::vector<Node>{Node::folder(inner), Node::document(d1)}));
  EXPECT_EQ(children(Node::folder(emptyFolder)), std::vector<Node>{});
  // The support files are there even though this workspace has no automations.
  EXPECT_EQ(children(Node::automations(w1)), (std::vector<Node>{Node::supportFile(w1, Node::Support::declarations),
                                                                  Node::supportFile(w1, Node::Support::tsconfig)}));
  int before = server.totalCalls();
  // A document can hold no children, so this is refused from the node's kind alone, as the
  // unchanged call count shows.
  EXPECT_EQ(filesErrorOf([&] { children(Node::document(d1)); }), Kind::noSuchItem);
  EXPECT_EQ(server.totalCalls(), before);

  std::vector<std::string> walked;
  for (const auto& i : on(library, library->workingSet())) walked.push_back(i->itemIdentifier());
  auto id = [](Node n) { return n.identifier(); };
  // A container's children are listed together, then the last container among them is opened
  // first. Workspace Two is therefore walked before One. In One, F is opened before the
  // automations directory, so Inner and D1 come before its support files. The root itself is not
  // part of the set.
  EXPECT_EQ(walked, (std::vector<std::string>{
                        id(Node::workspace(w1)), id(Node::workspace(w2)),
                        // the last container pushed comes first
                        id(Node::automations(w2)), id(Node::folder(emptyFolder)), id(Node::supportFile(w2, Node::Support::declarations)),
                        id(Node::supportFile(w2, Node::Support::tsconfig)), id(Node::automation(a)),
                        id(Node::automations(w1)), id(Node::folder(f)), id(Node::document(d2)), id(Node::folder(inner)),
                        id(Node::document(d1)), id(Node::supportFile(w1, Node::Support::declarations)),
                        id(Node::supportFile(w1, Node::Support::tsconfig))}));
}

TEST_F(LibraryTest, ContentsOfFiles) {
  std::int64_t w = server.addWorkspace("W");
  std::int64_t d = server.addDocument(w, "D", "Hello\n");
  std::int64_t a = server.addAutomation(w, "A", "");
  server.setDocumentation("docs");
  EXPECT_EQ(contents(Node::supportFile(w, Node::Support::tsconfig)).bytes, configurationText);
  EXPECT_EQ(configurationText.size(), 129u);
  EXPECT_EQ(contents(Node::supportFile(w, Node::Support::declarations)).bytes, "docs");
  auto automation = contents(Node::automation(a));
  // An empty script is still served with the reference line, so the file has 39 bytes and not
  // none, and the item's size agrees.
  EXPECT_EQ(automation.bytes, referenceLine);
  EXPECT_EQ(automation.item->documentSize(), 39);
  // Every automation read fetches its list again.
  int lists = server.calls("listAutomations");
  server.setScript(a, "changed()");
  // The clock has not moved, yet the new script is served. A read does not trust the cached list,
  // which costs the one extra call counted below.
  EXPECT_EQ(contents(Node::automation(a)).bytes, std::string(referenceLine) + "changed()");
  EXPECT_EQ(server.calls("listAutomations"), lists + 1);
  auto document = contents(Node::document(d));
  EXPECT_EQ(document.bytes, "Hello\n");
  EXPECT_EQ(document.item->filename(), "D.md");
  // Containers have no bytes. Folder 1 need not exist for this, as the answer is noSuchItem either
  // way.
  for (Node n : {Node::root(), Node::workspace(w), Node::folder(1), Node::automations(w)})
    EXPECT_EQ(filesErrorOf([&] { contents(n); }), Kind::noSuchItem) << n.identifier();
}

TEST_F(LibraryTest, BytesAndVersionOfADocumentComeFromOneRevision) {
  std::int64_t w = server.addWorkspace("W");
  std::int64_t d = server.addDocument(w, "D", "old");
  item(Node::document(d));  // the snapshot now says revision 1
  // The clock stands still, so the cached snapshot still says revision 1 while the file's answer
  // is already at revision 2.
  server.setText(d, "new");
  auto read = contents(Node::document(d));
  EXPECT_EQ(read.bytes, "new");
  // The item is built from a newer listing that matches the bytes. The single file call counted
  // below shows that the listing was fetched again and not the file.
  EXPECT_EQ(read.item->itemVersion().contentVersion.substr(0, 2), "2|");
  EXPECT_EQ(server.calls("getDocumentFile"), 1);

  // A listing that keeps lagging: the read gives up rather than pair new
  // bytes with an old version.
  server.holdListings(true);
  server.setText(d, "newer");
  clocks->advance(2s);
  EXPECT_EQ(filesErrorOf([&] { contents(Node::document(d)); }), Kind::unreachable);
  server.holdListings(false);
  EXPECT_EQ(contents(Node::document(d)).bytes, "newer");
}

TEST_F(LibraryTest, SavedTextsAreServedOnceForTheirVersion) {
  std::int64_t w = server.addWorkspace("W");
  std::int64_t d = server.addDocument(w, "D", "server");
  // The text given here differs from the server's, so each read shows where its bytes came from.
  // The saved text is tied to revision 1, which the listing must still show.
  on(library, library->didSaveDocument(d, 1, "kept", true));
  EXPECT_EQ(contents(Node::document(d)).bytes, "kept");
  EXPECT_EQ(server.calls("getDocumentFile"), 0);
  // The saved text was used up by the first read, so this one goes to the server although the
  // version is the same.
  EXPECT_EQ(contents(Node::document(d)).bytes, "server");
  EXPECT_EQ(server.calls("getDocumentFile"), 1);

  // A version that moved on discards the saved text.
  on(library, library->didSaveDocument(d, 1, "kept", true));
  // The rename raises the revision without touching the text, so the listing after expiry no
  // longer matches the version the text was saved for.
  server.renameDocument(d, "E");
  clocks->advance(2s);
  EXPECT_EQ(contents(Node::document(d)).bytes, "server");
  // A save that the listing has already overtaken records nothing.
  on(library, library->didSaveDocument(d, 1, "stale", true));
  EXPECT_EQ(contents(Node::document(d)).bytes, "server");
  // One fetch for each of the three reads that returned "server"; the first read was served from
  // the saved text.
  EXPECT_EQ(server.calls("getDocumentFile"), 3);
}

TEST_F(LibraryTest, ReadingATableDocumentRecordsItsSize) {
  std::int64_t w = server.addWorkspace("W");
  std::int64_t t = server.addFolder(w, "T", std::nullopt, 0, true);
  std::int64_t d = server.addDocument(w, "Row", "four", t);
  auto read = contents(Node::document(d));
  EXPECT_EQ(read.item->documentSize(), 4);
  EXPECT_EQ(server.calls("getDocumentFile"), 1);
  item(Node::document(d));
  // Still one call: the read already had the bytes, so it recorded the size 4 for this version and
  // the item needs no measurement.
  EXPECT_EQ(server.calls("getDocumentFile"), 1);
}

// ------------------------------------------------------------------ anchors

TEST_F(LibraryTest, TimeAnchors) {
  struct Row {
    double age;  // seconds before now (negative: from the future)
    bool valid;
  };
  // The limit is 30 s and is itself excluded: 29.999 is valid and 30 is not. Anchors from the
  // future are judged too, so that a clock set back does not keep one valid for long: 29 s ahead
  // passes, 31 s does not.
  const Row rows[] = {{0, true}, {29, true}, {29.999, true}, {30, false}, {3600, false}, {-29, true}, {-31, false}};
  double now = clocks->seconds;
  for (const auto& r : rows) {
    std::string anchor = timeAnchor(now - r.age);
    auto answer = on(library, library->changes(anchor));
    EXPECT_EQ(answer.has_value(), r.valid) << anchor;
    if (answer) {
      // A valid time anchor comes back unchanged, which tells the caller that nothing new is
      // known.
      EXPECT_EQ(*answer, anchor);
    }
  }
  // What follows the "t" must be a plain finite decimal number to its last character: no infinity,
  // NaN, hexadecimal, leading space or trailing letter.
  for (const char* anchor : {"t", "tx", "tinf", "t-inf", "tnan", "t0x10", "t 1750000000.0", "t1750000000.0x"})
    EXPECT_FALSE(on(library, library->changes(anchor))) << anchor;
  // Whole seconds keep their ".0", and fractions are written with no more digits than they need.
  EXPECT_EQ(timeAnchor(1750000000.0), "t1750000000.0");
  EXPECT_EQ(timeAnchor(1750000000.25), "t1750000000.25");
  // Time anchors are judged by the clock alone, without a call.
  EXPECT_EQ(server.totalCalls(), 0);
}

TEST_F(LibraryTest, CursorAnchors) {
  std::int64_t w = server.addWorkspace("W");
  std::int64_t d = server.addDocument(w, "D", "");
  std::string anchor = on(library, library->currentSyncAnchor());
  EXPECT_EQ(anchor, "c" + server.cursor());
  auto first = server.argumentsOf("listChanges").at(0);
  // No cursor and no kinds: the request asks only for the feed's current position.
  EXPECT_EQ(boost::json::serialize(first), R"({"kinds":[]})");

  EXPECT_EQ(on(library, library->changes(anchor)), anchor);
  auto poll = server.argumentsOf("listChanges").at(1);
  // The poll asks for one entry at most, since a single one is enough to know that the anchor is
  // out of date.
  EXPECT_EQ(boost::json::serialize(poll),
            R"({"cursor":")" + server.cursor() + R"(","kinds":["workspace","document","documentFolder","automation"],"limit":1})");

  server.setText(d, "changed");
  EXPECT_EQ(on(library, library->changes(anchor)), std::nullopt);
  std::string later = "c" + server.cursor();
  EXPECT_EQ(on(library, library->changes(later)), later);
  server.deleteDocument(d);  // a removal alone
  // A deletion arrives among the removed entries and not among the changes, so both have to be
  // looked at.
  EXPECT_EQ(on(library, library->changes(later)), std::nullopt);
  // A cursor the server does not know resets the feed.
  EXPECT_EQ(on(library, library->changes("cnot-a-cursor")), std::nullopt);
  server.failNext("listChanges", "internal", "No.");
  // A feed that fails is treated like one that has moved on: the anchor is given up and no error
  // is thrown.
  EXPECT_EQ(on(library, library->changes("c" + server.cursor())), std::nullopt);
  // The prefix must be a lower-case "c" or "t"; an empty anchor or a byte that is not valid UTF-8
  // is turned down in the same way, without an exception.
  for (const char* bad : {"", "C1", "x1", "\xff"}) EXPECT_EQ(on(library, library->changes(bad)), std::nullopt) << bad;
  // A failing feed gives a time anchor.
  server.failNext("listChanges", "internal", "No.");
  EXPECT_EQ(on(library, library->currentSyncAnchor()), "t1750000000.0");
}

}  // namespace
