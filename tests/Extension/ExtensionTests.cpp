// The extension through the platform's interface: start for a domain, the
// launcher, error mapping, read requests and enumerators.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <future>
#include <thread>

#include "Extension/Enumerator.hpp"
#include "Extension/FilesSupport.hpp"
#include "Host/ExtensionHost.hpp"
#include "Platform/FileProvider/Manager.hpp"
#include "Platform/Log.hpp"

namespace {

using namespace quorvane;
using namespace quorvane::testing;
using namespace std::chrono_literals;
using Code = fp::FileProviderErrorCode;

// Collects log lines while it lives.
class LogCapture {
 public:
  LogCapture() {
    // The sink holds this object's address, so the capture has to stay in place until its
    // destructor runs. Each line is kept as "category: message", such as "files: Files failed:
    // odd"; the level and the second argument are dropped.
    platform::setLogSink([this](platform::LogLevel, std::string_view, std::string_view category, std::string_view message) {
      // The sink may be called from a thread other than the test's, so writing and reading the
      // lines take the same lock.
      std::lock_guard lock(mutex_);
      lines_.push_back(std::string(category) + ": " + std::string(message));
    });
  }
  // Sets no sink rather than the one that was there before, so captures must not be nested: when
  // the inner one ends, the outer one stops receiving lines.
  ~LogCapture() { platform::setLogSink(nullptr); }
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    // Returns a copy made under the lock, so a test can walk the lines while others are still
    // being added.
    return lines_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// The overload for an exception_ptr is the one that does the mapping. The template below wraps its
// argument and calls back here; a non-template is preferred on an exact match, which keeps the
// template from calling itself.
fp::Error mapped(std::exception_ptr e) { return FileProviderExtension::providerError(e); }
template <class E>
fp::Error mapped(E e) {
  // The exception carries the static type E, so the argument must have its concrete type: passing
  // a reference to a base class would copy only the base part.
  return mapped(std::make_exception_ptr(std::move(e)));
}

TEST(ErrorMapping, EveryRow) {
  // One expected mapping. A message of nullopt means the error must carry no description at all,
  // and log holds the lines that the mapping itself must write.
  struct Row {
    fp::Error error;
    std::string domain;
    std::int64_t code;
    std::optional<std::string> message;
    std::vector<std::string> log;
  };
  const std::string fpDomain(fp::fileProviderErrorDomain), cocoa(fp::cocoaErrorDomain);
  const std::string pairing(notAuthenticatedMessage);
  // Has to exist before the first row, because the mapping runs, and logs, while the arguments of
  // add are evaluated.
  LogCapture capture;
  std::vector<Row> rows;
  auto add = [&](fp::Error e, std::string domain, std::int64_t code, std::optional<std::string> message,
                 std::vector<std::string> log = {}) { rows.push_back({std::move(e), domain, code, message, log}); };
  add(mapped(FilesError::notPermitted("This can’t be changed here.")), fpDomain, -2005, "This can’t be changed here.");
  add(mapped(FilesError::refused("Documents and automations must be UTF-8 text.")), fpDomain, -2005,
      "Documents and automations must be UTF-8 text.");
  add(mapped(FilesError::unreachable("Away.")), fpDomain, -1004, "Away.");
  add(mapped(FilesError::noSuchItem()), fpDomain, -1005, std::nullopt);
  add(mapped(FilesError::collision()), fpDomain, -1001, std::nullopt);
  add(mapped(FilesError::notEmpty()), fpDomain, -1007, std::nullopt);
  add(mapped(FilesError::excluded()), fpDomain, -2010, std::nullopt);
  add(mapped(FilesError::notAuthenticated()), fpDomain, -1000, pairing);
  add(mapped(ServerError("notFound", "Gone.")), fpDomain, -1005, std::nullopt);
  // Codes are compared with their case. "notFound" above becomes -1005 without a message, while
  // "NotFound" is treated like an unknown code: -1004, the server's own message and a line in the
  // log.
  add(mapped(ServerError("NotFound", "Gone.")), fpDomain, -1004, "Gone.", {"files: Quorvane refused (NotFound): Gone."});
  // All three codes mean the credential was not accepted, so the fixed pairing message replaces
  // the server's "No.".
  for (const char* c : {"unauthorized", "http401", "http403"}) add(mapped(ServerError(c, "No.")), fpDomain, -1000, pairing);
  add(mapped(ServerError("badRequest", "Bad.")), fpDomain, -2005, "Bad.");
  add(mapped(ServerError("validationFailed", "Title is too long.")), fpDomain, -2005, "Title is too long.");
  add(mapped(ServerError("internal", "Broken.")), fpDomain, -1004, "Broken.", {"files: Quorvane refused (internal): Broken."});
  // Only a transport failure gets the "Couldn’t reach Quorvane: " prefix; the text after it is the
  // error's own.
  add(mapped(TransportError(Outcome::mayHaveRun, "The server closed the connection.")), fpDomain, -1004,
      "Couldn’t reach Quorvane: The server closed the connection.");
  add(mapped(CredentialError(CredentialError::Reason::denied, "Denied.")), fpDomain, -1000, pairing);
  // Errors already in the Cocoa or file provider domain pass through with their code, as this row
  // and the next show. Those from another domain are wrapped as Cocoa 4101 and logged, like ENOENT
  // after them.
  add(mapped(fp::Error::cocoa(fp::CocoaErrorCode::fileReadUnknown, "Unreadable.")), cocoa, 256, "Unreadable.");
  add(mapped(fp::Error::fileProvider(Code::syncAnchorExpired)), fpDomain, -1002, std::nullopt);
  add(mapped(fp::Error::posix(ENOENT)), cocoa, 4101, std::nullopt,
      {"files: Files failed: Error Domain=NSPOSIXErrorDomain Code=2 \"No such file or directory\""});
  add(mapped(std::runtime_error("odd")), cocoa, 4101, std::nullopt, {"files: Files failed: odd"});

  // Adds up the log lines that the rows expect. Four rows expect one each, so the capture must
  // hold exactly four; a line from a row that should stay quiet makes the count differ.
  std::size_t logged = 0;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.error.description());
    EXPECT_EQ(r.error.domain(), r.domain);
    EXPECT_EQ(r.error.code(), r.code);
    EXPECT_EQ(r.error.localizedDescriptionKey(), r.message);
    logged += r.log.size();
  }
  auto lines = capture.lines();
  // Stops the test on a wrong count, since the loop below indexes lines by the expected number and
  // would otherwise read past the end.
  ASSERT_EQ(lines.size(), logged);
  // Runs on across the rows, so the lines are compared in the order in which the mappings were
  // made.
  std::size_t at = 0;
  for (const auto& r : rows)
    for (const auto& l : r.log) EXPECT_EQ(lines[at++], l);
  // The wrapped error keeps the incoming one underneath, and nothing else.
  fp::Error wrapped = mapped(fp::Error::posix(EACCES));
  // The original error stays reachable below the 4101 one, with its POSIX domain intact. A
  // FilesError that maps directly has nothing underneath.
  EXPECT_TRUE(errorAs<fp::Error>(wrapped.underlyingError()));
  EXPECT_EQ(errorAs<fp::Error>(wrapped.underlyingError())->domain(), fp::posixErrorDomain);
  EXPECT_FALSE(mapped(FilesError::collision()).underlyingError());
}

// What a mounted folder answers for what the extension really reports: a
// server out of reach is EIO, never a dead mount's ENOTCONN.
TEST(ErrorMapping, AsErrno) {
  // Some of these mappings log. The capture takes those lines in, and this test does not look at
  // them.
  LogCapture capture;
  const struct {
    fp::Error error;
    int expected;
  } rows[] = {
      {mapped(FilesError::notAuthenticated()), EACCES},
      {mapped(CredentialError(CredentialError::Reason::refused, "No.")), EACCES},
      {mapped(ServerError("http403", "No.")), EACCES},
      {mapped(FilesError::collision()), EEXIST},
      {mapped(ServerError("notFound", "Gone.")), ENOENT},
      {mapped(FilesError::notEmpty()), ENOTEMPTY},
      {mapped(TransportError(Outcome::didNotRun, "Connection refused")), EIO},
      {mapped(ServerError("internal", "Broken.")), EIO},
      {mapped(FilesError::notPermitted("This can\u2019t be changed here.")), EPERM},
      {mapped(ServerError("validationFailed", "Title is too long.")), EPERM},
      {mapped(FilesError::excluded()), EPERM},
      {mapped(std::runtime_error("odd")), EIO},
  };
  // Two steps are checked together: the mapping to a platform error, then errnoOf. A server's
  // "internal", for example, first becomes -1004 and then EIO.
  for (const auto& r : rows) EXPECT_EQ(fp::errnoOf(r.error), r.expected) << r.error.description();
}

// ------------------------------------------------------------------ start

class ExtensionTest : public ExtensionFixture {
 protected:
  // Makes a new extension on each call. The domain's identifier picks the credential file, so
  // "good" reads Files/good.json in the group folder.
  std::shared_ptr<FileProviderExtension> extension(std::string domain = "test") {
    return std::make_shared<FileProviderExtension>(fp::Domain{domain, "Test"});
  }
  void writeFile(const std::string& name, std::string_view text) {
    std::filesystem::create_directories(group.path() / "Files");
    // The user's alone, whatever the umask, as the reader requires.
    std::filesystem::permissions(group.path() / "Files", std::filesystem::perms::owner_all);
    // The stream is a temporary that closes at the end of this statement, so the text is on disk
    // before the permissions are narrowed to 0600.
    std::ofstream(group.path() / "Files" / name) << text;
    std::filesystem::permissions(group.path() / "Files" / name, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }

  FakeServer server;
};

// The extension's refusals are library errors like the client's own.
TEST(FilesError, EachKindIsCaughtThroughTheCommonBase) {
  const FilesError errors[] = {FilesError::notPermitted("Not here."),
                               FilesError::refused("Not text."),
                               FilesError::unreachable("Away."),
                               FilesError::noSuchItem(),
                               FilesError::collision(),
                               FilesError::notEmpty(),
                               FilesError::excluded(),
                               FilesError::notAuthenticated()};
  for (const auto& thrown : errors) {
    try {
      // Throws a copy with the static type FilesError. Catching it by reference to Error keeps the
      // whole object, which lets the dynamic_cast below find the derived type and compare it with
      // the original.
      throw thrown;
    } catch (const Error& e) {
      const auto* files = dynamic_cast<const FilesError*>(&e);
      ASSERT_NE(files, nullptr) << thrown;
      EXPECT_EQ(*files, thrown);
      EXPECT_STREQ(e.what(), thrown.what());
    } catch (...) {
      ADD_FAILURE() << thrown << " was not caught as a library error";
    }
  }
}

TEST_F(ExtensionTest, WithoutACredentialTheRootStillResolves) {
  LogCapture capture;
  // Three ways of having no usable credential: "missing" has no file, this one is not JSON, and
  // the next is valid JSON of another type.
  writeFile("broken.json", "{ not json");
  writeFile("wrongkind.json", R"({"type":"other"})");
  for (const char* domain : {"missing", "broken", "wrongkind"}) {
    host::ExtensionHost host(extension(domain), 10s);
    // The root's item is answered without a server, so the folder can be shown before pairing;
    // only listing it needs the credential.
    EXPECT_EQ(host.item(std::string(fp::rootContainerItemIdentifier))->filename(), "Quorvane") << domain;
    auto e = errorOf([&] { host.list(std::string(fp::rootContainerItemIdentifier)); });
    ASSERT_TRUE(e) << domain;
    EXPECT_TRUE(e->is(Code::notAuthenticated));
    EXPECT_EQ(e->localizedDescriptionKey(), std::string(notAuthenticatedMessage));
  }
  // A missing or unusable credential is an expected state: it is reported through the error alone,
  // with nothing logged and no call made.
  EXPECT_TRUE(capture.lines().empty());
  EXPECT_EQ(server.totalCalls(), 0);
}

TEST_F(ExtensionTest, TheDomainMustBeAPlainNameBeforeItNamesAFile) {
  // A credential that a domain of "../escape" would reach.
  server.writeCredential(group.path(), "escape");
  // Files/../escape.json now leads to a real, valid credential. The refusals below can therefore
  // only come from the check of the name, not from a file that is absent.
  std::filesystem::rename(group.path() / "Files" / "escape.json", group.path() / "escape.json");
  EXPECT_FALSE(FileProviderExtension::credentialFile(fp::Domain{"../escape", ""}));
  EXPECT_FALSE(FileProviderExtension::readCredential(fp::Domain{"../escape", ""}));
  // The extension and its library are still made for a refused domain; what is lacking is the
  // client.
  EXPECT_EQ(extension("../escape")->library()->client(), nullptr);
  // The counterpart: the same kind of credential under a plain name is found, so the refusals
  // above are not due to the credential itself.
  server.writeCredential(group.path(), "good");
  EXPECT_NE(extension("good")->library()->client(), nullptr);
  EXPECT_EQ(*FileProviderExtension::credentialFile(fp::Domain{"good", ""}), group.path() / "Files" / "good.json");
}

// ------------------------------------------------------------------ requests

class ConnectedTest : public ExtensionTest {
 protected:
  ConnectedTest() {
    // The credential is written before the extension is made, so that the extension starts with a
    // client.
    server.writeCredential(group.path(), "test");
    workspace = server.addWorkspace("Work");
    doc = server.addDocument(workspace, "Plan", "# Plan\n");
    ext = extension();
    host = std::make_unique<host::ExtensionHost>(ext, 20s);
  }
  std::int64_t workspace = 0, doc = 0;
  std::shared_ptr<FileProviderExtension> ext;
  // Declared after ext, and both belong to the derived class, so the host is destroyed first, then
  // this reference to the extension, and the server in the base class last.
  std::unique_ptr<host::ExtensionHost> host;
};

TEST_F(ConnectedTest, IdentifiersThatDoNotParseAreNoSuchItem) {
  // Covers an unknown form, a known kind whose number does not parse, and the trash, which the
  // extension does not offer.
  for (const char* id : {"nonsense", "document/x", "NSFileProviderTrashContainerItemIdentifier"}) {
    auto e = errorOf([&] { host->item(id); });
    ASSERT_TRUE(e) << id;
    EXPECT_TRUE(e->is(Code::noSuchItem)) << id;
    EXPECT_TRUE(e->userInfoEmpty());
  }
  EXPECT_EQ(host->item("document/" + std::to_string(doc))->filename(), "Plan.md");
}

TEST_F(ConnectedTest, EnumeratorsOnlyForContainers) {
  struct Row {
    std::string container;
    bool made;
  };
  // Whether an enumerator is made depends on the kind of identifier, not on the item existing:
  // "folder/2" gets one although this fixture adds no folder.
  const Row rows[] = {{std::string(fp::workingSetContainerItemIdentifier), true},
                      {std::string(fp::rootContainerItemIdentifier), true},
                      {"workspace/1", true},
                      {"folder/2", true},
                      {"automations/1", true},
                      {"document/7", false},
                      {"automation/7", false},
                      {"tsconfig/1", false},
                      {"garbage", false},
                      {std::string(fp::trashContainerItemIdentifier), false}};
  for (const auto& r : rows) {
    // Declared inside the loop so that an error from one row cannot satisfy the check of the next.
    std::optional<fp::Error> error;
    auto e = ext->enumerator(r.container, error);
    EXPECT_EQ(e != nullptr, r.made) << r.container;
    if (!r.made) {
      ASSERT_TRUE(error) << r.container;
      EXPECT_TRUE(error->is(Code::noSuchItem));
      EXPECT_TRUE(error->userInfoEmpty());
    }
  }
}

TEST_F(ConnectedTest, ContentsArriveInUnnamedPrivateFiles) {
  const std::filesystem::path folder = temporary.path() / "fp" / "test";
  // Handed over in the domain's folder where it takes them, else in memory
  // (a file where the folder should be): each opens during its completion,
  // owner-only, and leaves no name behind.
  for (bool folderUsable : {true, false}) {
    SCOPED_TRACE(folderUsable ? "in the folder" : "in memory");
    // Clears what the previous round left, whichever kind it was. A plain file at this path then
    // keeps the folder from being created, which forces the other way of handing over.
    std::filesystem::remove_all(folder);
    if (!folderUsable) std::ofstream(folder) << "not a folder";
    // Runs twice so that a second delivery meets the state the first one left behind.
    for (int i = 0; i < 2; ++i) {
      struct Arrived {
        std::optional<std::filesystem::path> file;
        std::string text;
        mode_t mode = 0;
      };
      std::promise<Arrived> arrived;
      ext->fetchContents("document/" + std::to_string(doc), std::nullopt,
                         [&](std::optional<std::filesystem::path> file, fp::ItemPtr item, std::optional<fp::Error> error) {
                           EXPECT_FALSE(error);
                           EXPECT_EQ(item->filename(), "Plan.md");
                           Arrived a{file, {}, 0};
                           if (file) {
                             // Opened inside the completion because the path is only good for that
                             // long; what the test needs is copied into Arrived and checked after
                             // the completion has returned its result.
                             platform::Fd fd = fp::openHandedOver(*file);
                             struct stat st {};
                             // The mask drops the file type and the special bits, leaving the
                             // permissions that are compared with 0600.
                             if (fd && ::fstat(fd.get(), &st) == 0) a.mode = st.st_mode & 0777;
                             char buffer[64];
                             // The text is seven bytes, so one read into this buffer is enough. If
                             // opening or reading fails, the text stays empty and the comparison
                             // below fails.
                             ssize_t n = fd ? ::read(fd.get(), buffer, sizeof buffer) : -1;
                             if (n > 0) a.text.assign(buffer, std::size_t(n));
                           }
                           arrived.set_value(a);
                         });
      Arrived a = arrived.get_future().get();
      ASSERT_TRUE(a.file);
      EXPECT_EQ(a.text, "# Plan\n");
      EXPECT_EQ(a.mode, 0600u);
    }
    EXPECT_EQ(host->contents("document/" + std::to_string(doc)), "# Plan\n");
    if (folderUsable) {
      struct stat st {};
      ASSERT_EQ(::stat(folder.c_str(), &st), 0);
      // After three deliveries the folder itself is open to its owner only and holds no entries.
      EXPECT_EQ(st.st_mode & 0777, 0700u);
      EXPECT_TRUE(std::filesystem::is_empty(folder));
    }
  }
  // In the last round this path is a plain file, which remove_all deletes just as it would a
  // folder.
  std::filesystem::remove_all(folder);
}

TEST_F(ConnectedTest, ContentsOfAContainerIsNoSuchItem) {
  auto e = errorOf([&] { host->contents("workspace/" + std::to_string(workspace)); });
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->is(Code::noSuchItem));
}

TEST_F(ConnectedTest, CancellingASlowRequestReportsTheUsersCancellation) {
  // The server answers after two seconds and the test waits one second for the error, so an answer
  // in time can only come from the cancellation.
  server.setLatency(2s);
  // The count taken before the request shows when the server has received it. Cancelling earlier
  // could hit a request that had not yet started its call.
  const int before = server.totalCalls();
  std::promise<std::optional<fp::Error>> arrived;
  auto progress = ext->item("workspace/" + std::to_string(workspace),
                            [&](fp::ItemPtr item, std::optional<fp::Error> error) { arrived.set_value(error); });
  EXPECT_EQ(progress->totalUnitCount(), 1);
  // Cancelled while the server holds the request.
  ASSERT_TRUE(eventually([&] { return server.totalCalls() > before; }));
  progress->cancel();
  auto future = arrived.get_future();
  // Well before the server would have answered.
  ASSERT_EQ(future.wait_for(1s), std::future_status::ready);
  auto error = future.get();
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->is(fp::CocoaErrorCode::userCancelled));
  EXPECT_TRUE(error->userInfoEmpty());
  // The unit may be counted slightly after the completion has been called, so the count is polled
  // first and then checked.
  eventually([&] { return progress->completedUnitCount() == 1; }, 1s);
  EXPECT_EQ(progress->completedUnitCount(), 1);
}

TEST_F(ConnectedTest, ACancelledRequestThatFinishesDeliversItsResult) {
  std::promise<fp::ItemPtr> arrived;
  // The root needs no server call, so there is nothing for the cancellation to interrupt and the
  // item is delivered in place of an error.
  auto progress = ext->item(std::string(fp::rootContainerItemIdentifier),
                            [&](fp::ItemPtr item, std::optional<fp::Error> error) { arrived.set_value(item); });
  progress->cancel();
  auto item = arrived.get_future().get();
  ASSERT_TRUE(item);
  EXPECT_EQ(item->filename(), "Quorvane");
}

TEST_F(ConnectedTest, AWarmRequestAnswersLikeTheFirstWithoutACall) {
  const std::string id = "document/" + std::to_string(doc);
  struct Answer {
    fp::ItemPtr item;
    std::optional<fp::Error> error;
    std::thread::id thread;
  };
  // Sends one request and waits for both its answer and its progress. With cancelFirst it cancels
  // right after the request was made, which may be before or after it has run.
  auto ask = [&](bool cancelFirst) {
    std::promise<Answer> arrived;
    auto progress = ext->item(id, [&](fp::ItemPtr item, std::optional<fp::Error> error) {
      arrived.set_value({std::move(item), std::move(error), std::this_thread::get_id()});
    });
    if (cancelFirst) progress->cancel();
    Answer answer = arrived.get_future().get();
    EXPECT_TRUE(eventually([&] { return progress->completedUnitCount() == 1; }, 1s));
    return answer;
  };
  Answer cold = ask(false);
  ASSERT_TRUE(cold.item);
  // Taken after the cold request, so any further call by a warm one shows up as a difference.
  const int calls = server.totalCalls();
  // Warm, and warm but cancelled before it ran (which, as ever, still
  // delivers the result it has).
  for (bool cancelFirst : {false, true}) {
    SCOPED_TRACE(cancelFirst);
    Answer warm = ask(cancelFirst);
    EXPECT_EQ(server.totalCalls(), calls);
    EXPECT_FALSE(warm.error);
    // Even with the answer at hand, the completion does not run inside the call to item on the
    // caller's thread. Callers may thus hold locks that their completion also takes.
    EXPECT_NE(warm.thread, std::this_thread::get_id());
    expectSameItem(warm.item, cold.item);
  }
}

TEST_F(ConnectedTest, ADeleteRequestReachesTheServer) {
  std::promise<std::optional<fp::Error>> arrived;
  ext->deleteItem("document/" + std::to_string(doc), {}, 0, [&](std::optional<fp::Error> e) { arrived.set_value(e); });
  EXPECT_FALSE(arrived.get_future().get());
  // The server keeps the record of a deleted document and sets a flag on it, so it can still be
  // looked up here.
  EXPECT_TRUE(server.documentRecord(doc).at("deleted").as_bool());
}

// ------------------------------------------------------------------ enumerators

class Recorder final : public fp::EnumerationObserver, public fp::ChangeObserver {
 public:
  // Recorder stores what an enumeration reports, one entry per page. The end, whether a page, an
  // anchor or an error, goes through finish, which wakes the test in wait.
  void didEnumerateItems(std::vector<fp::ItemPtr> items) override {
    std::lock_guard lock(mutex);
    pages.push_back(std::move(items));
  }
  void finishEnumeratingUpToPage(std::optional<fp::Page> next) override { finish({}, next, {}); }
  // Counts calls, not items, so even a call with an empty list is noticed.
  void didUpdateItems(std::vector<fp::ItemPtr>) override { ++updates; }
  void didDeleteItemsWithIdentifiers(std::vector<fp::ItemIdentifier>) override { ++deletes; }
  void finishEnumeratingChanges(fp::SyncAnchor anchor, bool moreComing) override {
    // Set before finish, because finish wakes the waiting test, which may read it at once.
    more = moreComing;
    finish(anchor, {}, {});
  }
  void finishEnumeratingWithError(fp::Error e) override { finish({}, {}, e); }

  // Waits for the end; false when it did not come.
  bool wait() { return done.get_future().wait_for(20s) == std::future_status::ready; }

  // Guards pages only. The optional fields below are written before the promise is set and should
  // be read after wait has returned.
  std::mutex mutex;
  std::vector<std::vector<fp::ItemPtr>> pages;
  std::optional<fp::Page> next;
  std::optional<fp::SyncAnchor> anchor;
  std::optional<fp::Error> error;
  std::atomic<int> updates{0}, deletes{0};
  std::atomic<bool> more{false};

 private:
  void finish(std::optional<fp::SyncAnchor> a, std::optional<fp::Page> n, std::optional<fp::Error> e) {
    anchor = std::move(a);
    next = std::move(n);
    error = std::move(e);
    // Comes last, so that a woken test sees the three fields. A promise can be set once and its
    // future taken once, so each enumeration needs its own Recorder and wait is called once on it.
    done.set_value();
  }
  std::promise<void> done;
};

std::shared_ptr<Enumerator> enumeratorOf(FileProviderExtension& ext, const std::string& container) {
  std::optional<fp::Error> error;
  // Gives null when no enumerator was made or it has another type; the error is dropped, so this
  // is for containers that are known to work.
  return std::dynamic_pointer_cast<Enumerator>(ext.enumerator(container, error));
}

bool settles(const std::shared_ptr<Enumerator>& e) {
  // The observer can hear of the end before the task leaves the count, so the count is polled for
  // up to five seconds instead of being read once.
  return eventually([&] { return e->runningTasks() == 0; }, 5s);
}

TEST_F(ConnectedTest, TenThousandDocumentsComeInOnePage) {
  std::int64_t f = server.addFolder(workspace, "Many");
  for (int i = 0; i < 10000; ++i) server.addDocument(workspace, "Doc " + std::to_string(i), "", f);
  auto e = enumeratorOf(*ext, "folder/" + std::to_string(f));
  auto r = std::make_shared<Recorder>();
  e->enumerateItems(r, fp::initialPageSortedByName);
  ASSERT_TRUE(r->wait());
  EXPECT_FALSE(r->error);
  ASSERT_EQ(r->pages.size(), 1u);
  EXPECT_EQ(r->pages[0].size(), 10000u);
  // No next page means that the single page of 10000 items was the whole folder.
  EXPECT_FALSE(r->next);
  EXPECT_TRUE(settles(e));
}

TEST_F(ConnectedTest, TheWorkingSetIsWhatTheLibraryWalks) {
  // Gives the workspace an automation beside its document, so the walk covers more than one kind
  // of item.
  server.addAutomation(workspace, "Job", "");
  auto e = enumeratorOf(*ext, std::string(fp::workingSetContainerItemIdentifier));
  auto r = std::make_shared<Recorder>();
  e->enumerateItems(r, fp::initialPageSortedByName);
  ASSERT_TRUE(r->wait());
  auto walked = on(ext->library(), ext->library()->workingSet());
  ASSERT_EQ(r->pages.size(), 1u);
  ASSERT_EQ(r->pages[0].size(), walked.size());
  // Compares position by position, so the order has to match the library's walk as well as the
  // contents.
  for (std::size_t i = 0; i < walked.size(); ++i) EXPECT_EQ(r->pages[0][i]->itemIdentifier(), walked[i]->itemIdentifier());
}

TEST_F(ConnectedTest, ChangesFinishWithAnAnchorOrExpire) {
  auto e = enumeratorOf(*ext, "workspace/" + std::to_string(workspace));
  std::promise<std::optional<fp::SyncAnchor>> current;
  e->currentSyncAnchor([&](std::optional<fp::SyncAnchor> a) { current.set_value(a); });
  auto anchor = current.get_future().get();
  ASSERT_TRUE(anchor);
  // The anchor is the letter c followed by the server's cursor, so it stays equal for as long as
  // the cursor does.
  EXPECT_EQ(*anchor, "c" + server.cursor());

  auto same = std::make_shared<Recorder>();
  e->enumerateChanges(same, *anchor);
  ASSERT_TRUE(same->wait());
  EXPECT_EQ(same->anchor, anchor);
  EXPECT_FALSE(same->more);

  // Moves the server's cursor on, which makes the anchor taken above out of date.
  server.renameDocument(doc, "Renamed");
  auto expired = std::make_shared<Recorder>();
  e->enumerateChanges(expired, *anchor);
  ASSERT_TRUE(expired->wait());
  ASSERT_TRUE(expired->error);
  EXPECT_TRUE(expired->error->is(Code::syncAnchorExpired));
  EXPECT_TRUE(expired->error->userInfoEmpty());
  // Neither run reports single changes: an unchanged cursor finishes with the same anchor, and a
  // changed one expires it, which leaves the platform to enumerate again.
  EXPECT_EQ(same->updates + same->deletes + expired->updates + expired->deletes, 0);
  EXPECT_TRUE(settles(e));
}

TEST_F(ConnectedTest, WithoutACredentialEnumeratingTheRootFails) {
  auto lone = extension("nobody");
  // The enumerator is made even without a credential; the failure comes when items are asked for.
  auto e = enumeratorOf(*lone, std::string(fp::rootContainerItemIdentifier));
  auto r = std::make_shared<Recorder>();
  e->enumerateItems(r, fp::initialPageSortedByName);
  ASSERT_TRUE(r->wait());
  ASSERT_TRUE(r->error);
  EXPECT_TRUE(r->error->is(Code::notAuthenticated));
}

TEST_F(ConnectedTest, InvalidateCancelsRunningTasksAndTheEnumeratorStaysUsable) {
  auto e = enumeratorOf(*ext, std::string(fp::rootContainerItemIdentifier));
  server.setLatency(2s);
  const int before = server.totalCalls();
  auto slow = std::make_shared<Recorder>();
  e->enumerateItems(slow, fp::initialPageSortedByName);
  // The task is counted as soon as enumerateItems returns, and the latency keeps it from ending
  // before this check.
  EXPECT_EQ(e->runningTasks(), 1u);
  // Invalidated while the server holds the request.
  ASSERT_TRUE(eventually([&] { return server.totalCalls() > before; }));
  e->invalidate();
  ASSERT_TRUE(slow->wait());
  // An error rather than a page shows that the invalidation ended the task.
  EXPECT_TRUE(slow->error);
  EXPECT_TRUE(settles(e));
  server.setLatency(0ms);
  auto again = std::make_shared<Recorder>();
  e->enumerateItems(again, fp::initialPageSortedByName);
  ASSERT_TRUE(again->wait());
  EXPECT_FALSE(again->error);
  ASSERT_EQ(again->pages.size(), 1u);
  // The root holds the one workspace that the fixture added.
  EXPECT_EQ(again->pages[0].size(), 1u);
  EXPECT_TRUE(settles(e));
}

}  // namespace
