// The mount's write side against the real extension and the fake server:
// each editor's way of saving played as the kernel hands it over (create,
// write, flush, rename, unlink), checking the text on the server, the
// document's identifier and the calls the server saw.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>

#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>

#include "Extension/FilesSupport.hpp"
#include "Host/ExtensionHost.hpp"
#include "Host/Mount/Overlay.hpp"
#include "Host/Mount/SaveRecognizer.hpp"
#include "Host/Mount/Saving.hpp"
#include "Host/Mount/Staging.hpp"
#include "Extension/WriteRules.hpp"

namespace {

using namespace quorvane;
using namespace quorvane::testing;
using namespace quorvane::host::mount;
using namespace std::chrono_literals;

// ------------------------------------------------------------ staged copy

TEST(StagedFileTest, SendsOncePerChangeAndNeverRetriesAFailedSend) {
  TemporaryFolder folder;
  int error = -1;
  StagedFile copy(folder.path() / "staging", error);
  ASSERT_EQ(error, 0);
  struct stat info {};
  ASSERT_EQ(::stat((folder.path() / "staging").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // Nothing of it is in the folder: a crash leaves nothing behind.
  EXPECT_TRUE(std::filesystem::is_empty(folder.path() / "staging"));

  // Fetched contents are no change.
  auto source = folder.write("source", "Hello, world\n");
  platform::Fd in(::open(source.c_str(), O_RDONLY));
  ASSERT_EQ(copy.fill(in.get()), 0);
  EXPECT_EQ(copy.beginSend(), 0u);
  EXPECT_FALSE(copy.unsaved());

  // Write in the middle, append, cut: the bytes as a file would hold them.
  ASSERT_EQ(copy.write(7, "there"), 0);
  ASSERT_EQ(copy.write(copy.size(), "more\n"), 0);
  std::string text;
  ASSERT_EQ(copy.read(0, 100, text), 0);
  EXPECT_EQ(text, "Hello, there\nmore\n");
  ASSERT_EQ(copy.truncate(5), 0);
  EXPECT_EQ(copy.size(), 5u);
  // The extension reads the copy through its path.
  std::ifstream through(copy.path());
  std::string whole((std::istreambuf_iterator<char>(through)), {});
  EXPECT_EQ(whole, "Hello");

  // One send for all of it; a second close sends nothing.
  std::uint64_t change = copy.beginSend();
  EXPECT_NE(change, 0u);
  EXPECT_EQ(copy.beginSend(), 0u);
  // That send failed: not tried again, and still unsaved.
  EXPECT_TRUE(copy.unsaved());
  EXPECT_EQ(copy.beginSend(), 0u);
  // A new change is sent, and its success leaves nothing unsaved.
  ASSERT_EQ(copy.write(5, "!"), 0);
  change = copy.beginSend();
  EXPECT_NE(change, 0u);
  copy.sendSucceeded(change);
  EXPECT_FALSE(copy.unsaved());
}

// ----------------------------------------------------------------- overlay

TEST(OverlayTest, KeepsFilesPrivatelyAcrossMountsPerFolder) {
  TemporaryFolder folder;
  auto place = folder.path() / "kept" / "test";
  {
    int error = -1;
    Overlay overlay(place, error);
    ASSERT_EQ(error, 0);
    platform::Fd fd;
    ASSERT_EQ(overlay.open("folder/7", ".Plan.md.swp", O_WRONLY | O_CREAT | O_EXCL, 0644, fd), 0);
    ASSERT_EQ(::write(fd.get(), "swap", 4), 4);
    // O_EXCL as the file system gives it.
    platform::Fd again;
    EXPECT_EQ(overlay.open("folder/7", ".Plan.md.swp", O_WRONLY | O_CREAT | O_EXCL, 0644, again), EEXIST);
    ASSERT_EQ(overlay.open("folder/7", "4913", O_WRONLY | O_CREAT, 0644, again), 0);
  }
  struct stat info {};
  ASSERT_EQ(::stat(place.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  int error = -1;
  Overlay overlay(place, error);
  ASSERT_EQ(error, 0);
  auto listed = overlay.list("folder/7");
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_TRUE(overlay.holds("folder/7", ".Plan.md.swp"));
  EXPECT_FALSE(overlay.holds("folder/77", ".Plan.md.swp"));
  EXPECT_TRUE(overlay.list("workspace/1").empty());
  EXPECT_EQ(overlay.stat("folder/7", ".Plan.md.swp", info), 0);
  EXPECT_EQ(info.st_size, 4);
  EXPECT_EQ(info.st_mode & 0077, 0u);

  // rename(2) with its flags, also into another folder's files.
  EXPECT_EQ(overlay.rename("folder/7", "4913", "folder/7", ".Plan.md.swp", RENAME_NOREPLACE), EEXIST);
  EXPECT_EQ(overlay.rename("folder/7", "4913", "workspace/1", "4913", 0), 0);
  EXPECT_TRUE(overlay.holds("workspace/1", "4913"));
  EXPECT_EQ(overlay.unlink("workspace/1", "4913"), 0);
  EXPECT_EQ(overlay.unlink("workspace/1", "4913"), ENOENT);
  // Names that could leave the folder never reach the file system.
  for (std::string bad : {std::string(), std::string("."), std::string(".."), std::string("a/b"), std::string(256, 'x')}) {
    platform::Fd fd;
    EXPECT_EQ(overlay.open("folder/7", bad, O_WRONLY | O_CREAT, 0600, fd), EINVAL) << bad;
  }
}

TEST(OverlayTest, EveryIdentifierIsOnePlainName) {
  struct Case {
    std::string identifier, name;
  } cases[] = {
      {"folder/12", "folder%2F12"},
      {"workspace/1", "workspace%2F1"},
      {"a%2Fb", "a%252Fb"},
      {"..", "%2E."},
      {"", "%"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Overlay::subfolderName(c.identifier), c.name) << c.identifier;
    EXPECT_EQ(Overlay::parentOf(c.name), c.identifier) << c.name;
  }
  // A kept file's identifier names its place, and no item of the extension.
  EXPECT_EQ(Saving::placeOfKept(Saving::keptIdentifier("folder/12", "4913")),
            (std::pair<std::string, std::string>{"folder/12", "4913"}));
  EXPECT_FALSE(Node::init(Saving::keptIdentifier("folder/12", "4913")));
  // Two identifiers never share a folder.
  EXPECT_NE(Overlay::subfolderName("a/b"), Overlay::subfolderName("a%2Fb"));
}

// ------------------------------------------------------------- recognizer

TEST(SaveRecognizerTest, HoldsARenameToABackupUntilANewFileOfTheOldNameComes) {
  auto now = std::make_shared<SaveRecognizer::Clock::time_point>();
  SaveRecognizer r(3000ms, [now] { return *now; });
  SaveRecognizer::Place plan{"folder/1", "Plan.md"}, backup{"folder/1", "Plan.md~"};
  r.hold("document/5", plan, backup);
  EXPECT_TRUE(r.freed(plan));
  ASSERT_TRUE(r.shownAt(backup));
  EXPECT_EQ(r.shownAt(backup)->item, "document/5");
  // Another folder's file of the same name is another file.
  EXPECT_FALSE(r.claim({"folder/2", "Plan.md"}));
  EXPECT_EQ(r.claim(plan), "document/5");
  EXPECT_FALSE(r.freed(plan));
  EXPECT_FALSE(r.claim(plan));
  EXPECT_TRUE(r.shownAt(backup)->bound);

  // Unclaimed, a hold runs out at its time and not before.
  SaveRecognizer::Place notes{"folder/1", "Notes.md"}, kept{"folder/1", "Notes.md.bak"};
  r.hold("document/6", notes, kept);
  *now += 2999ms;
  auto none = r.expired();
  // The bound one was given its own time from its claim.
  EXPECT_TRUE(none.empty());
  *now += 1ms;
  auto done = r.expired();
  ASSERT_EQ(done.size(), 2u);
  EXPECT_FALSE(r.nextExpiry());

  // Renamed on from one backup name to another, it keeps its first name.
  r.hold("document/6", notes, kept);
  r.hold("document/6", kept, {"folder/1", "Notes.old"});
  auto all = r.expired(true);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].from, notes);
  EXPECT_EQ(all[0].to.name, "Notes.old");
}

// ------------------------------------------------------------------ saving

class SavingTest : public ExtensionFixture {
 protected:
  SavingTest() {
    server.writeCredential(group.path(), "test");
    w = server.addWorkspace("Work");
    notes = server.addFolder(w, "Notes");
    other = server.addFolder(w, "Other");
    plan = server.addDocument(w, "Plan", "# Plan\n\nOne.\n", notes);
    ext = std::make_shared<FileProviderExtension>(fp::Domain{"test", "Test"});
    host = std::make_unique<host::ExtensionHost>(ext, 20s);
    int error = -1;
    overlay = std::make_unique<Overlay>(kept.path() / "test", error);
    EXPECT_EQ(error, 0);
    Saving::Settings settings;
    settings.stagingFolder = temporary.path() / "staging";
    settings.largestText = 1 << 20;
    settings.now = [this] { return now.load(); };
    saving = std::make_unique<Saving>(ext, *overlay, settings, [this](std::string_view line) {
      std::lock_guard lock(logMutex);
      log.emplace_back(line);
    });
    server.resetCalls();
  }

  // The calls that change something, in order.
  std::vector<std::string> writes() const {
    std::vector<std::string> found;
    for (const auto& m : server.callOrder())
      if (!m.starts_with("list") && m != "getDocumentFile" && m != "documentation") found.push_back(m);
    return found;
  }
  std::vector<std::string> logged() {
    std::lock_guard lock(logMutex);
    return log;
  }

  std::string id(Node n) { return n.identifier(); }
  std::string notesId() { return id(Node::folder(notes)); }
  fp::ItemPtr item(std::int64_t document) { return host->item(id(Node::document(document))); }
  Saving::Place at(const std::string& parent, const std::string& name, fp::ItemPtr item = nullptr) {
    return Saving::Place{parent, name, std::move(item)};
  }
  Saving::Place planPlace() { return at(notesId(), "Plan.md", item(plan)); }

  template <class T>
  static T waited(std::future<T> f) {
    if (f.wait_for(20s) != std::future_status::ready) throw std::runtime_error("no answer");
    return f.get();
  }
  Saving::HandlePtr create(const std::string& parent, const std::string& name, int& error,
                           int flags = O_WRONLY | O_CREAT | O_TRUNC) {
    std::promise<std::pair<int, Saving::HandlePtr>> p;
    saving->create(parent, name, flags, 0644, [&](int e, Saving::HandlePtr h) { p.set_value({e, h}); });
    auto [e, h] = waited(p.get_future());
    error = e;
    return h;
  }
  Saving::HandlePtr open(fp::ItemPtr item, bool truncate, Saving::Opener by = {}) {
    std::promise<std::pair<int, Saving::HandlePtr>> p;
    saving->open(item, truncate, [&](int e, Saving::HandlePtr h) { p.set_value({e, h}); }, by);
    auto [e, h] = waited(p.get_future());
    EXPECT_EQ(e, 0);
    return h;
  }
  int write(const Saving::HandlePtr& h, std::uint64_t offset, std::string text) {
    std::promise<int> p;
    saving->write(h, offset, std::move(text), false, [&](int e) { p.set_value(e); });
    return waited(p.get_future());
  }
  int truncate(const Saving::HandlePtr& h, std::uint64_t size) {
    std::promise<int> p;
    saving->truncate(h, size, [&](int e) { p.set_value(e); });
    return waited(p.get_future());
  }
  // The end of the file, fetched where it was not yet.
  std::uint64_t size(const Saving::HandlePtr& h) {
    std::promise<int> p;
    saving->read(h, 0, 0, [&](int e, std::string) { p.set_value(e); });
    EXPECT_EQ(waited(p.get_future()), 0);
    return saving->size(*h).value_or(0);
  }
  // A close by `process` (0: not known, as the opener's).
  int flush(Saving::Handle& h, pid_t process = 0) {
    std::promise<int> p;
    saving->flush(h, process, [&](int e) { p.set_value(e); });
    return waited(p.get_future());
  }
  int sync(Saving::Handle& h) {
    std::promise<int> p;
    saving->sync(h, [&](int e) { p.set_value(e); });
    return waited(p.get_future());
  }
  std::string read(const Saving::HandlePtr& h) {
    std::promise<std::string> p;
    saving->read(h, 0, 1 << 16, [&](int e, std::string bytes) { p.set_value(e ? "error " + std::to_string(e) : bytes); });
    return waited(p.get_future());
  }
  // A close as the kernel makes it: flush, then release.
  int close(Saving::HandlePtr h) {
    int e = flush(*h);
    saving->release(h);
    return e;
  }
  int rename(Saving::Place from, Saving::Place to, unsigned flags = 0) {
    std::promise<int> p;
    saving->rename(std::move(from), std::move(to), flags, [&](int e) { p.set_value(e); });
    return waited(p.get_future());
  }
  int unlink(Saving::Place place) {
    std::promise<int> p;
    saving->unlink(std::move(place), [&](int e) { p.set_value(e); });
    return waited(p.get_future());
  }
  int rmdir(Saving::Place place) {
    std::promise<int> p;
    saving->rmdir(std::move(place), [&](int e) { p.set_value(e); });
    return waited(p.get_future());
  }
  int mkdir(const std::string& parent, const std::string& name) {
    std::promise<int> p;
    saving->mkdir(parent, name, [&](int e, fp::ItemPtr) { p.set_value(e); });
    return waited(p.get_future());
  }
  // Writes `text` through a new kept or pending file and closes it.
  void writeNew(const std::string& parent, const std::string& name, const std::string& text) {
    int error = -1;
    auto h = create(parent, name, error);
    ASSERT_EQ(error, 0);
    ASSERT_EQ(write(h, 0, text), 0);
    ASSERT_EQ(close(h), 0);
  }

  TemporaryFolder kept;
  FakeServer server;
  std::shared_ptr<FileProviderExtension> ext;
  std::unique_ptr<host::ExtensionHost> host;
  std::unique_ptr<Overlay> overlay;
  std::atomic<SaveRecognizer::Clock::time_point> now{SaveRecognizer::Clock::time_point{}};
  std::mutex logMutex;
  std::vector<std::string> log;
  // Last, so that it goes first: it waits for its requests, which log.
  std::unique_ptr<Saving> saving;
  std::int64_t w = 0, notes = 0, other = 0, plan = 0;
};

// vim's default :w, as traced: the "4913" probe, Plan.md renamed to
// Plan.md~, a new Plan.md written and synced, the backup removed.
TEST_F(SavingTest, VimsSaveIsOneSaveOfTheSameDocument) {
  writeNew(notesId(), "4913", "");
  ASSERT_EQ(unlink(at(notesId(), "4913")), 0);
  ASSERT_EQ(rename(planPlace(), at(notesId(), "Plan.md~")), 0);
  // The old name is free, the backup shows the document.
  EXPECT_EQ(saving->local(notesId(), "Plan.md").kind, Saving::Local::Kind::absent);
  EXPECT_EQ(saving->local(notesId(), "Plan.md~").identifier, id(Node::document(plan)));
  int error = -1;
  auto h = create(notesId(), "Plan.md", error, O_WRONLY | O_CREAT | O_EXCL);
  ASSERT_EQ(error, 0);
  EXPECT_EQ(Saving::identifierOf(*h), id(Node::document(plan)));
  ASSERT_EQ(write(h, 0, "# Plan\n\nTwo.\n"), 0);
  ASSERT_EQ(flush(*h), 0);  // fsync
  ASSERT_EQ(close(h), 0);
  ASSERT_EQ(unlink(at(notesId(), "Plan.md~")), 0);

  EXPECT_EQ(server.text(plan), "# Plan\n\nTwo.\n");
  EXPECT_EQ(server.findDocument(w, "Plan"), plan);
  EXPECT_FALSE(server.findDocument(w, "Plan.md~"));
  EXPECT_EQ(writes(), std::vector<std::string>{"saveDocumentFile"});
  EXPECT_EQ(saving->local(notesId(), "Plan.md~").kind, Saving::Local::Kind::none);
  EXPECT_TRUE(overlay->list(notesId()).empty());
  // Its probe was told once as kept here, with the presenter's reason.
  EXPECT_EQ(logged(), std::vector<std::string>{"\u201c4913\u201d is kept only on this computer: "
                                               "only .md documents and .ts automations can be made here"});
}

// Each kept file is told with the reason the presenter gives for its name
// in its folder.
TEST_F(SavingTest, AKeptFileIsToldWithThePresentersReason) {
  struct Case {
    std::string parent, name, reason;
  } cases[] = {
      {notesId(), "notes.txt", "only .md documents and .ts automations can be made here"},
      {notesId(), "Tidy.ts", "a .ts automation can be made only in an Automations folder"},
      {notesId(), ".Plan.md.swp", "a name beginning with \u201c.\u201d isn\u2019t synchronized"},
      {id(Node::automations(w)), "notes.md", "only .ts automations can be made in an Automations folder"},
      {id(Node::automations(w)), "extra.d.ts", "a .d.ts file isn\u2019t synchronized: automations are the other .ts files"},
  };
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    writeNew(c.parent, c.name, "kept\n");
    EXPECT_EQ(saving->local(c.parent, c.name).kind, Saving::Local::Kind::kept) << c.name;
    expected.push_back("\u201c" + c.name + "\u201d is kept only on this computer: " + c.reason);
  }
  EXPECT_EQ(logged(), expected);
  EXPECT_TRUE(writes().empty());
}

// gedit's way (and most others'): a temporary written and renamed over.
TEST_F(SavingTest, ATemporaryRenamedOverTheDocumentIsOneSave) {
  writeNew(notesId(), ".goutputstream-ABC123", "# Plan\n\nThree.\n");
  EXPECT_TRUE(writes().empty());
  std::vector<Saving::Changed> changes;
  saving->onChange([&](const Saving::Changed& c) { changes.push_back(c); });
  ASSERT_EQ(rename(at(notesId(), ".goutputstream-ABC123"), planPlace()), 0);
  // The kernel holds the temporary's number under the document's name: it
  // names the document now.
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].kind, Saving::Changed::Kind::replaced);
  EXPECT_EQ(changes[0].oldIdentifier, Saving::keptIdentifier(notesId(), ".goutputstream-ABC123"));
  EXPECT_EQ(changes[0].identifier, id(Node::document(plan)));
  saving->onChange(nullptr);
  EXPECT_EQ(server.text(plan), "# Plan\n\nThree.\n");
  EXPECT_EQ(writes(), std::vector<std::string>{"saveDocumentFile"});
  EXPECT_FALSE(overlay->holds(notesId(), ".goutputstream-ABC123"));
  // sed -i's temporary the same way.
  writeNew(notesId(), "sedAbC12x", "# Plan\n\nFour.\n");
  ASSERT_EQ(rename(at(notesId(), "sedAbC12x"), planPlace()), 0);
  EXPECT_EQ(server.text(plan), "# Plan\n\nFour.\n");
  EXPECT_EQ(server.findDocument(w, "Plan"), plan);
}

TEST_F(SavingTest, WritesInPlaceAreStagedAndSentOncePerChange) {
  // touch: opened for writing and closed, no call at all.
  auto planItem = item(plan);
  server.resetCalls();
  auto h = open(planItem, false);
  ASSERT_EQ(close(h), 0);
  EXPECT_EQ(server.totalCalls(), 0);
  // dd conv=notrunc in the middle: fetched first, two bytes replaced.
  h = open(item(plan), false);
  ASSERT_EQ(write(h, 8, "ON"), 0);
  EXPECT_EQ(server.calls("getDocumentFile"), 1);
  ASSERT_EQ(flush(*h), 0);
  EXPECT_EQ(server.text(plan), "# Plan\n\nONe.\n");
  // A second close of the unchanged handle sends nothing.
  ASSERT_EQ(close(h), 0);
  EXPECT_EQ(server.calls("saveDocumentFile"), 1);

  // echo > : truncated at open, nothing fetched.
  server.resetCalls();
  h = open(item(plan), true);
  EXPECT_EQ(server.calls("getDocumentFile"), 0);
  ASSERT_EQ(write(h, 0, "new\n"), 0);
  ASSERT_EQ(close(h), 0);
  EXPECT_EQ(server.text(plan), "new\n");

  // echo >> : appended at the end.
  h = open(item(plan), false);
  ASSERT_EQ(write(h, size(h), "more\n"), 0);
  ASSERT_EQ(close(h), 0);
  EXPECT_EQ(server.text(plan), "new\nmore\n");

  // vim's other path: opened without O_TRUNC, cut, written; what was
  // there is never fetched.
  server.resetCalls();
  h = open(item(plan), false);
  ASSERT_EQ(truncate(h, 0), 0);
  ASSERT_EQ(write(h, 0, "cut\n"), 0);
  ASSERT_EQ(close(h), 0);
  EXPECT_EQ(server.text(plan), "cut\n");
  EXPECT_EQ(server.calls("getDocumentFile"), 0);
  EXPECT_EQ(server.findDocument(w, "Plan"), plan);
  EXPECT_EQ(writes(), std::vector<std::string>{"saveDocumentFile"});
}

// A shell opens the file, copies the descriptor to its output and closes
// the one it opened before it writes: that first close saves nothing.
TEST_F(SavingTest, ACloseBeforeAnyWriteSavesNothingEmpty) {
  auto planItem = item(plan);
  auto h = open(planItem, true);
  EXPECT_EQ(flush(*h), 0);
  ASSERT_EQ(write(h, 0, "Echo.\n"), 0);
  ASSERT_EQ(close(h), 0);
  EXPECT_EQ(server.text(plan), "Echo.\n");
  int error = -1;
  auto made = create(notesId(), "Shell.md", error);
  ASSERT_EQ(error, 0);
  EXPECT_EQ(flush(*made), 0);
  ASSERT_EQ(write(made, 0, "Made.\n"), 0);
  ASSERT_EQ(close(made), 0);
  EXPECT_EQ(writes(), (std::vector<std::string>{"saveDocumentFile", "saveDocumentFile"}));
  ASSERT_TRUE(server.findDocument(w, "Shell"));
  EXPECT_EQ(server.text(*server.findDocument(w, "Shell")), "Made.\n");
  // Opened and closed with nothing written (touch, : >): made or emptied
  // at the last close.
  made = create(notesId(), "Touched.md", error);
  EXPECT_EQ(flush(*made), 0);
  EXPECT_FALSE(server.findDocument(w, "Touched"));
  saving->release(made);
  EXPECT_TRUE(eventually([&] { return server.findDocument(w, "Touched").has_value(); }));
  h = open(planItem, true);
  ASSERT_EQ(close(h), 0);
  EXPECT_TRUE(eventually([&] { return server.text(plan).empty(); }));
}

TEST_F(SavingTest, ANewDocumentIsOneCreateCarryingItsWholeText) {
  int error = -1;
  auto h = create(notesId(), "New.md", error);
  ASSERT_EQ(error, 0);
  // Shown before its first close, as a pending file.
  EXPECT_EQ(saving->local(notesId(), "New.md").kind, Saving::Local::Kind::pending);
  ASSERT_EQ(write(h, 0, "# New\n"), 0);
  ASSERT_EQ(write(h, 6, "text\n"), 0);
  std::vector<Saving::Changed> changes;
  std::vector<Saving::Local::Kind> shownAs;  // the file, as each change is told
  saving->onChange([&](const Saving::Changed& c) {
    changes.push_back(c);
    shownAs.push_back(saving->local(notesId(), "New.md").kind);
  });
  ASSERT_EQ(close(h), 0);
  auto made = server.findDocument(w, "New");
  ASSERT_TRUE(made);
  EXPECT_EQ(server.text(*made), "# New\ntext\n");
  EXPECT_EQ(writes(), std::vector<std::string>{"saveDocumentFile"});
  // The item is told while the file is still pending, so that the mount
  // names it before the file stops being found as pending.
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0].kind, Saving::Changed::Kind::made);
  EXPECT_EQ(shownAs[0], Saving::Local::Kind::pending);
  EXPECT_EQ(changes[1].kind, Saving::Changed::Kind::created);
  EXPECT_EQ(changes[0].oldIdentifier, changes[1].oldIdentifier);
  for (const auto& c : changes) EXPECT_EQ(c.identifier, id(Node::document(*made)));
  EXPECT_EQ(saving->local(notesId(), "New.md").kind, Saving::Local::Kind::none);

  // An empty new file (touch) is an empty document, made at its close.
  writeNew(notesId(), "Empty.md", "");
  ASSERT_TRUE(server.findDocument(w, "Empty"));
  EXPECT_EQ(server.text(*server.findDocument(w, "Empty")), "");
}

// Only the writer's own close sends: a reader's close, or a child's close
// of the descriptor it inherited, is no save; fsync is, whoever asks, and
// the last close sends what no close sent.
TEST_F(SavingTest, OnlyTheWritersOwnCloseOrAnFsyncSends) {
  const pid_t writer = 100, child = 101, reader = 200;
  auto h = open(item(plan), true, {true, writer});
  ASSERT_EQ(write(h, 0, "# part one\n"), 0);
  auto r = open(item(plan), false, {false, reader});
  EXPECT_EQ(read(r), "# part one\n");
  EXPECT_EQ(flush(*r, reader), 0);
  saving->release(r);
  // Opened for writing by another program that only reads.
  auto rw = open(item(plan), false, {true, reader});
  EXPECT_EQ(read(rw), "# part one\n");
  EXPECT_EQ(flush(*rw, reader), 0);
  EXPECT_EQ(flush(*h, child), 0);
  EXPECT_EQ(server.calls("saveDocumentFile"), 0);
  EXPECT_EQ(server.text(plan), "# Plan\n\nOne.\n");

  ASSERT_EQ(write(h, 11, "# part two\n"), 0);
  EXPECT_EQ(flush(*h, writer), 0);
  EXPECT_EQ(server.text(plan), "# part one\n# part two\n");
  ASSERT_EQ(write(h, 22, "# synced\n"), 0);
  EXPECT_EQ(sync(*h), 0);
  EXPECT_EQ(server.text(plan), "# part one\n# part two\n# synced\n");
  EXPECT_EQ(server.calls("saveDocumentFile"), 2);

  ASSERT_EQ(write(h, 0, "# by child\n"), 0);
  EXPECT_EQ(flush(*h, child), 0);
  EXPECT_EQ(server.calls("saveDocumentFile"), 2);
  saving->release(rw);
  saving->release(h);
  EXPECT_TRUE(eventually([&] { return server.text(plan) == "# by child\n# part two\n# synced\n"; }));
}

TEST_F(SavingTest, AFailedSaveIsToldAtCloseAndNotTriedAgain) {
  auto h = open(item(plan), false);
  ASSERT_EQ(write(h, 0, "lost?"), 0);
  server.failNext("saveDocumentFile", "internal", "The disk is full.");
  EXPECT_EQ(flush(*h), EIO);
  EXPECT_EQ(server.text(plan), "# Plan\n\nOne.\n");
  // The second close and the release send nothing: the writer was told.
  EXPECT_EQ(flush(*h), 0);
  EXPECT_EQ(server.calls("saveDocumentFile"), 1);
  // At stop the copy is given as not saved.
  auto unsaved = saving->finish(5s);
  ASSERT_EQ(unsaved.size(), 1u);
  EXPECT_EQ(unsaved[0].name, "Plan.md");
  EXPECT_TRUE(unsaved[0].open);
  EXPECT_FALSE(unsaved[0].mayHaveReached);
  saving->release(h);
  EXPECT_EQ(server.calls("saveDocumentFile"), 1);
  auto lines = logged();
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines[0].find("Plan.md"), std::string::npos);
}

// A copy still open at the stop is a text its program had not finished:
// never sent, given whole to be kept. One saved by fsync and unchanged since
// is not given.
TEST_F(SavingTest, AtStopAnOpenCopyIsGivenWholeAndNotSent) {
  auto h = open(item(plan), false);
  ASSERT_EQ(write(h, 0, "# Half"), 0);
  int error = -1;
  auto synced = create(notesId(), "Synced.md", error);
  ASSERT_EQ(error, 0);
  ASSERT_EQ(write(synced, 0, "synced\n"), 0);
  ASSERT_EQ(flush(*synced), 0);
  server.resetCalls();
  auto unsent = saving->finish(5s);
  EXPECT_TRUE(writes().empty());
  EXPECT_EQ(server.text(plan), "# Plan\n\nOne.\n");
  ASSERT_EQ(unsent.size(), 1u);
  EXPECT_EQ(unsent[0].parent, notesId());
  EXPECT_EQ(unsent[0].name, "Plan.md");
  EXPECT_TRUE(unsent[0].open);
  std::string text;
  ASSERT_EQ(unsent[0].copy->read(0, 100, text), 0);
  EXPECT_EQ(text, "# Half\n\nOne.\n");
  saving->release(h);
  saving->release(synced);
}

// A copy closed while its save has no answer yet (the server hangs): the
// stop gives it too, as closed, once its wait runs out.
TEST_F(SavingTest, AtStopACopyWhoseSaveHasNoAnswerIsGiven) {
  std::mutex m;
  std::condition_variable changed;
  bool holding = true;
  server.afterAnswer([&](std::string_view method) {
    if (method != "saveDocumentFile") return;
    std::unique_lock lock(m);
    changed.wait_for(lock, 30s, [&] { return !holding; });
  });
  int error = -1;
  auto h = create(notesId(), "Late.md", error);
  ASSERT_EQ(error, 0);
  ASSERT_EQ(write(h, 0, "# Late\n"), 0);
  // The writer's close waits for the save; the handle goes once it is sent.
  auto closed = std::async(std::launch::async, [&] { return flush(*h); });
  ASSERT_TRUE(eventually([&] { return server.calls("saveDocumentFile") == 1; }));
  saving->release(h);
  h.reset();
  auto unsent = saving->finish(200ms);
  ASSERT_EQ(unsent.size(), 1u);
  EXPECT_EQ(unsent[0].name, "Late.md");
  EXPECT_FALSE(unsent[0].open);
  EXPECT_TRUE(unsent[0].mayHaveReached);
  std::string text;
  ASSERT_EQ(unsent[0].copy->read(0, 100, text), 0);
  EXPECT_EQ(text, "# Late\n");
  {
    std::lock_guard lock(m);
    holding = false;
  }
  changed.notify_all();
  EXPECT_EQ(waited(std::move(closed)), 0);
}

TEST(SaveLimitTest, TheLargestTextAtWriteIsTheExtensionsOwnLimit) {
  std::string text(largestSavedText(), 'a');
  EXPECT_FALSE(whyTooLargeToSave(text));
  text += 'a';
  EXPECT_TRUE(whyTooLargeToSave(text));
}

TEST_F(SavingTest, TextsTheServerCannotTakeAreRefusedAndChangeNothing) {
  auto h = open(item(plan), false);
  // Too large for a save's answer: refused at write, before anything is
  // sent, and the copy, short of what the program wrote, is never sent:
  // every close fails the same way.
  ASSERT_EQ(write(h, 0, "# Plan\n\nLonger.\n"), 0);
  EXPECT_EQ(write(h, (1 << 20) - 1, "xx"), EFBIG);
  EXPECT_EQ(flush(*h), EFBIG);
  EXPECT_EQ(truncate(h, (1 << 20) + 1), EFBIG);
  EXPECT_EQ(flush(*h), EFBIG);
  EXPECT_EQ(server.calls("saveDocumentFile"), 0);
  // Written again from the start, it is a text to send again. Not UTF-8:
  // refused at close; the document keeps its text.
  ASSERT_EQ(truncate(h, 0), 0);
  ASSERT_EQ(write(h, 0, "\xff\xfe"), 0);
  EXPECT_EQ(close(h), EPERM);
  EXPECT_EQ(server.text(plan), "# Plan\n\nOne.\n");
  auto lines = logged();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("\u201cPlan.md\u201d wasn\u2019t saved: writing it failed (File too large)"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find(notUTF8Message), std::string::npos);
}

TEST_F(SavingTest, ANewFileTheServerDoesNotTakeIsKeptHere) {
  server.setSaveAnswer(FakeServer::SaveAnswer::ineligible);
  writeNew(notesId(), "Odd.md", "odd\n");
  EXPECT_FALSE(server.findDocument(w, "Odd"));
  EXPECT_EQ(saving->local(notesId(), "Odd.md").kind, Saving::Local::Kind::kept);
  std::ifstream in(kept.path() / "test" / Overlay::subfolderName(notesId()) / "Odd.md");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, "odd\n");
}

TEST_F(SavingTest, AHeldRenameThatNoFileClaimsIsCarriedOut) {
  ASSERT_EQ(rename(planPlace(), at(notesId(), "Plan.txt")), 0);
  EXPECT_TRUE(writes().empty());
  now = now.load() + 2s;
  saving->tick();
  EXPECT_TRUE(writes().empty());
  now = now.load() + 1s;
  saving->tick();
  EXPECT_TRUE(eventually([&] { return server.calls("renameDocument") == 1; }));
  EXPECT_EQ(server.findDocument(w, "Plan.txt"), plan);
  // And a rename back before the time is nothing at all (vim putting its
  // backup back after a failed write).
  server.resetCalls();
  auto item = host->item(id(Node::document(plan)));
  ASSERT_EQ(rename(at(notesId(), item->filename(), item), at(notesId(), "Plan.md~")), 0);
  ASSERT_EQ(rename(at(notesId(), "Plan.md~"), at(notesId(), item->filename(), item)), 0);
  EXPECT_TRUE(saving->finish(5s).empty());
  EXPECT_TRUE(writes().empty());
}

TEST_F(SavingTest, RenamesSendOnlyWhatDiffers) {
  auto untitled = server.addDocument(w, "Untitled", "", notes);
  server.resetCalls();
  // Moved into another folder: one move, no rename.
  ASSERT_EQ(rename(at(notesId(), "Untitled.md", item(untitled)), at(id(Node::folder(other)), "Untitled.md")), 0);
  EXPECT_EQ(writes(), std::vector<std::string>{"moveDocument"});
  // Renamed in place: one rename.
  server.resetCalls();
  ASSERT_EQ(rename(planPlace(), at(notesId(), "Ideas.md")), 0);
  EXPECT_EQ(writes(), std::vector<std::string>{"renameDocument"});
  EXPECT_EQ(server.findDocument(w, "Ideas"), plan);
}

TEST_F(SavingTest, RenamesNeverReplaceOrSwapSyncedItems) {
  auto second = server.addDocument(w, "Second", "2\n", notes);
  server.resetCalls();
  struct Case {
    unsigned flags;
    int error;
  } cases[] = {{RENAME_NOREPLACE, EEXIST}, {0, EEXIST}, {RENAME_EXCHANGE, EINVAL}};
  for (const auto& c : cases) {
    EXPECT_EQ(rename(planPlace(), at(notesId(), "Second.md", item(second)), c.flags), c.error) << c.flags;
  }
  EXPECT_TRUE(writes().empty());
  EXPECT_EQ(server.text(plan), "# Plan\n\nOne.\n");
  EXPECT_EQ(server.text(second), "2\n");
  // A temporary onto a document with RENAME_NOREPLACE changes nothing.
  writeNew(notesId(), ".tmp", "x");
  EXPECT_EQ(rename(at(notesId(), ".tmp"), planPlace(), RENAME_NOREPLACE), EEXIST);
  EXPECT_EQ(server.text(plan), "# Plan\n\nOne.\n");
}

TEST_F(SavingTest, DeletionsAndFolders) {
  ASSERT_EQ(mkdir(notesId(), "Sub"), 0);
  auto sub = server.findFolder(w, "Sub");
  ASSERT_TRUE(sub);
  EXPECT_EQ(writes(), std::vector<std::string>{"createDocumentFolder"});
  // A folder holding only a file kept here is not empty.
  writeNew(id(Node::folder(*sub)), ".swp", "x");
  server.resetCalls();
  auto subItem = host->item(id(Node::folder(*sub)));
  EXPECT_EQ(rmdir(at(notesId(), "Sub", subItem)), ENOTEMPTY);
  EXPECT_TRUE(writes().empty());
  // The server's folder with a document is not empty either.
  EXPECT_EQ(rmdir(at(id(Node::workspace(w)), "Notes", host->item(notesId()))), ENOTEMPTY);
  ASSERT_EQ(unlink(at(id(Node::folder(*sub)), ".swp")), 0);
  EXPECT_EQ(rmdir(at(notesId(), "Sub", subItem)), 0);
  // rm: one delete; rm of a document deleted elsewhere succeeds.
  server.resetCalls();
  auto planItem = item(plan);
  ASSERT_EQ(unlink(at(notesId(), "Plan.md", planItem)), 0);
  EXPECT_EQ(writes(), std::vector<std::string>{"deleteDocument"});
  EXPECT_EQ(unlink(at(notesId(), "Plan.md", planItem)), 0);
}

TEST_F(SavingTest, WhatTheWriteRulesRefuseIsEPERMWithTheirSentence) {
  auto locked = server.addDocument(w, "Locked", "Kept as it is.\n", notes);
  server.setLocked(locked, true);
  server.resetCalls();
  std::string root = id(Node::root());
  // A folder in the root.
  EXPECT_EQ(mkdir(root, "Folder"), EPERM);
  // A document in the root: its create at close.
  int error = -1;
  auto h = create(root, "Loose.md", error);
  ASSERT_EQ(error, 0);
  ASSERT_EQ(write(h, 0, "loose\n"), 0);
  EXPECT_EQ(close(h), EPERM);
  // A folder in an Automations folder.
  EXPECT_EQ(mkdir(id(Node::automations(w)), "Folder"), EPERM);
  // A document into an Automations folder.
  EXPECT_EQ(rename(planPlace(), at(id(Node::automations(w)), "Plan.md")), EPERM);
  // A locked document.
  EXPECT_EQ(unlink(at(notesId(), "Locked.md", item(locked))), EPERM);
  auto h2 = open(item(locked), true);
  ASSERT_EQ(write(h2, 0, "changed"), 0);
  EXPECT_EQ(close(h2), EPERM);
  EXPECT_EQ(server.text(locked), "Kept as it is.\n");
  EXPECT_TRUE(writes().empty());
  auto lines = logged();
  auto said = [&](std::string_view sentence) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(sentence) != std::string::npos; });
  };
  EXPECT_TRUE(said("Only workspaces can be here."));
  EXPECT_TRUE(said("Only automations can be in an Automations folder."));
  EXPECT_TRUE(said("is locked. Unlock it in Quorvane to change it here."));
}

TEST_F(SavingTest, ADocumentChangedElsewhereIsSavedOverByTheLastWriter) {
  auto h = open(item(plan), false);
  server.setText(plan, "# Plan\n\nChanged elsewhere.\n");
  ASSERT_EQ(write(h, 0, "# Plan\n\nMine.\n"), 0);
  ASSERT_EQ(truncate(h, 14), 0);
  ASSERT_EQ(close(h), 0);
  EXPECT_EQ(server.text(plan), "# Plan\n\nMine.\n");
  EXPECT_EQ(server.findDocument(w, "Plan"), plan);
}

TEST_F(SavingTest, AKeptFileRenamedToASyncedNameIsCreatedWithItsText) {
  writeNew(notesId(), ".draft", "# Draft\n");
  EXPECT_TRUE(writes().empty());
  ASSERT_EQ(rename(at(notesId(), ".draft"), at(notesId(), "Draft.md")), 0);
  auto made = server.findDocument(w, "Draft");
  ASSERT_TRUE(made);
  EXPECT_EQ(server.text(*made), "# Draft\n");
  EXPECT_EQ(writes(), std::vector<std::string>{"saveDocumentFile"});
  EXPECT_FALSE(overlay->holds(notesId(), ".draft"));
  // Between two kept names it stays a file of this computer.
  writeNew(notesId(), "a.tmp", "x");
  ASSERT_EQ(rename(at(notesId(), "a.tmp"), at(notesId(), "b.tmp")), 0);
  EXPECT_TRUE(overlay->holds(notesId(), "b.tmp"));
  EXPECT_EQ(writes().size(), 1u);
}

}  // namespace
