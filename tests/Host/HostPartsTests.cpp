// The parts every host stands on, in process: contents files, the item
// tree, and what they leave of the process's signals.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "Extension/FilesSupport.hpp"
#include "Host/ContentsFile.hpp"
#include "Host/ExtensionHost.hpp"
#include "Host/ItemTree.hpp"
#include "Platform/FileProvider/Manager.hpp"

namespace {

using namespace quorvane;
using namespace quorvane::testing;
using namespace std::chrono_literals;
using quorvane::host::ContentsFile;
using quorvane::host::ExtensionHost;
using quorvane::host::ItemTree;

// Opens the path afresh and reads in binary, so zero bytes come through unchanged. A file that
// cannot be opened reads as an empty string, which is why the tests compare against contents that
// are not empty.
std::string readWhole(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The error code overload does not throw on a folder that cannot be opened but yields no entries,
// so a missing folder and an empty one both give an empty list. The order of the names is
// unspecified; a caller expecting several would have to sort them.
std::vector<std::string> namesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
  return names;
}

// Reads through the object rather than its path. The buffer is filled with '?' first, so bytes a
// short read failed to supply show up in the caller's comparison too.
std::string readBack(const ContentsFile& file) {
  std::string bytes(file.size(), '?');
  EXPECT_EQ(file.readAt(0, bytes), bytes.size());
  return bytes;
}

// Passing null as the new action makes sigaction only report the current one, so asking changes
// nothing.
bool defaultHandler(int signo) {
  struct sigaction now {};
  ::sigaction(signo, nullptr, &now);
  return now.sa_handler == SIG_DFL;
}

class ContentsFileTest : public ExtensionFixture {
 protected:
  std::filesystem::path folder() const { return fp::Manager::temporaryRoot() / "host"; }
};

TEST_F(ContentsFileTest, WritesLandWhereTheyAreAimed) {
  struct Case {
    const char* what;
    std::function<void(ContentsFile&)> write;
    // A std::string rather than a char pointer, because some expected results contain zero bytes.
    // Those are built with an explicit length: "ab\0\0c" with 5 keeps all five bytes, where the
    // plain literal would stop after "ab".
    std::string holds;
  };
  // Offsets count bytes from the start of the file. Writing "XY" at 2 into "abcdef" replaces "cd"
  // and leaves the size at 6; writing "c" at 4 into "ab" makes the size 5, with bytes 2 and 3
  // zero.
  const Case cases[] = {
      {"appends follow each other", [](ContentsFile& f) { f.append("ab"); f.append("cd"); }, "abcd"},
      {"a write inside replaces", [](ContentsFile& f) { f.append("abcdef"); f.writeAt(2, "XY"); }, "abXYef"},
      {"a write past the end leaves zeros", [](ContentsFile& f) { f.append("ab"); f.writeAt(4, "c"); }, std::string("ab\0\0c", 5)},
      {"a cut drops the tail", [](ContentsFile& f) { f.append("abcdef"); f.truncate(2); }, "ab"},
      {"a longer size adds zeros", [](ContentsFile& f) { f.append("ab"); f.truncate(4); }, std::string("ab\0\0", 4)},
      {"cut to nothing, then written", [](ContentsFile& f) { f.append("abc"); f.truncate(0); f.writeAt(0, "z"); }, "z"},
  };
  for (auto form : {ContentsFile::Form::named, ContentsFile::Form::unlinked}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (form == ContentsFile::Form::named ? " (named)" : " (unlinked)"));
      // A new file for each case and form, so no case starts from what another one wrote.
      ContentsFile file(form);
      c.write(file);
      EXPECT_EQ(file.size(), c.holds.size());
      EXPECT_EQ(readBack(file), c.holds);
      // What the extension reads through the path it is handed.
      file.finish();
      EXPECT_EQ(readWhole(file.path()), c.holds);
    }
  }
  // A read past the end gives what there is.
  ContentsFile file(ContentsFile::Form::unlinked);
  file.append("abc");
  std::string buffer(8, '?');
  // The buffer has room for 8 bytes, but from offset 1 of "abc" only 2 remain. The count tells how
  // much of the buffer is valid.
  EXPECT_EQ(file.readAt(1, buffer), 2u);
  EXPECT_EQ(buffer.substr(0, 2), "bc");
  // Starting wholly past the end is not an error; it reads nothing.
  EXPECT_EQ(file.readAt(10, buffer), 0u);
}

TEST_F(ContentsFileTest, AnUnlinkedFileIsNeverInTheFolderAndANamedOneOnlyWhileItLives) {
  {
    ContentsFile unlinked(ContentsFile::Form::unlinked);
    unlinked.append("private");
    EXPECT_TRUE(namesIn(folder()).empty());
    // Opened afresh from its start, for the extension, however far it was written.
    EXPECT_EQ(readWhole(unlinked.path()), "private");
    struct stat info {};
    ASSERT_EQ(::stat(unlinked.path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // No directory entry names the file, yet stat through its path still reaches it while the
    // object is alive.
    EXPECT_EQ(info.st_nlink, 0u);
  }
  // Declared outside the block so the path can still be checked after the file object is
  // destroyed.
  std::filesystem::path named;
  {
    ContentsFile file;
    named = file.path();
    EXPECT_EQ(named.parent_path(), folder());
    EXPECT_EQ(namesIn(folder()), std::vector<std::string>{named.filename().string()});
    struct stat info {};
    // lstat does not follow a link, so the mode checked is that of the entry in the folder itself.
    ASSERT_EQ(::lstat(named.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
  }
  EXPECT_FALSE(std::filesystem::exists(named));
  EXPECT_TRUE(namesIn(folder()).empty());
}

TEST_F(ContentsFileTest, AFinishedNamedFileTakesNoMoreWrites) {
  ContentsFile file;
  file.append("done");
  file.finish();
  auto e = errorOf([&] { file.writeAt(0, "more"); });
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->is(fp::CocoaErrorCode::fileWriteUnknown));
  // The refused write left the finished bytes as they were.
  EXPECT_EQ(readWhole(file.path()), "done");
}

class HostPartsTest : public ExtensionFixture {
 protected:
  // Forwards to the extension, counting the listings asked for.
  class Counting final : public fp::ReplicatedExtension {
   public:
    explicit Counting(std::shared_ptr<fp::ReplicatedExtension> inner) : inner_(std::move(inner)) {}
    // Atomic, so the count stays right even if listings are asked for on another thread than the
    // one reading it.
    std::atomic<int> enumerators{0};
    void invalidate() override { inner_->invalidate(); }
    fp::ProgressPtr item(fp::ItemIdentifier i, fp::ItemCompletion c) override { return inner_->item(std::move(i), std::move(c)); }
    fp::ProgressPtr fetchContents(fp::ItemIdentifier i, std::optional<fp::ItemVersion> v, fp::ContentsCompletion c) override {
      return inner_->fetchContents(std::move(i), std::move(v), std::move(c));
    }
    fp::ProgressPtr createItem(fp::ItemPtr t, std::uint64_t f, std::optional<std::filesystem::path> p, std::uint64_t o,
                               fp::WriteCompletion c) override {
      return inner_->createItem(std::move(t), f, std::move(p), o, std::move(c));
    }
    fp::ProgressPtr modifyItem(fp::ItemPtr i, fp::ItemVersion v, std::uint64_t f, std::optional<std::filesystem::path> p,
                               std::uint64_t o, fp::WriteCompletion c) override {
      return inner_->modifyItem(std::move(i), std::move(v), f, std::move(p), o, std::move(c));
    }
    fp::ProgressPtr deleteItem(fp::ItemIdentifier i, fp::ItemVersion v, std::uint64_t o, fp::DeleteCompletion c) override {
      return inner_->deleteItem(std::move(i), std::move(v), o, std::move(c));
    }
    // Counts before forwarding, so a request that fails is counted as well. The error goes back
    // through the caller's own reference.
    std::shared_ptr<fp::Enumerator> enumerator(fp::ItemIdentifier c, std::optional<fp::Error>& e) override {
      ++enumerators;
      return inner_->enumerator(std::move(c), e);
    }

   private:
    std::shared_ptr<fp::ReplicatedExtension> inner_;
  };

  HostPartsTest() {
    // The credential has to be written before readCredential looks for it further down.
    server.writeCredential(group.path(), "test");
    w = server.addWorkspace("Work");
    folder = server.addFolder(w, "Caf\u00e9");
    doc = server.addDocument(w, "Plan", "# Plan\n", folder);
    // The extension's caches and the tree age on one clock.
    const fp::Domain domain{"test", "Test"};
    auto library = std::make_shared<Library>(FileProviderExtension::readCredential(domain), clocksOf(clocks));
    counting = std::make_shared<Counting>(std::make_shared<FileProviderExtension>(domain, std::move(library)));
    // The host is given the counting wrapper, not the extension itself, so each listing the tree
    // asks for through the host is counted.
    host = std::make_unique<ExtensionHost>(counting, 20s);
    // The lambda holds its own shared pointer to the clocks, so the time source lives as long as
    // the tree does.
    tree = std::make_unique<ItemTree>(*host, cacheLifetime, [c = clocks] { return std::chrono::nanoseconds(c->nanoseconds.load()); });
  }

  // Members are destroyed in reverse order, and the order matters: the tree is built on a
  // reference to the host, so it must go first, and the server outlasts them all.
  FakeServer server;
  std::int64_t w = 0, folder = 0, doc = 0;
  std::shared_ptr<Counting> counting;
  std::unique_ptr<ExtensionHost> host;
  std::shared_ptr<FakeClocks> clocks = std::make_shared<FakeClocks>();
  std::unique_ptr<ItemTree> tree;
};

TEST_F(HostPartsTest, PathsResolveByNameAsText) {
  EXPECT_EQ(tree->resolve("")->itemIdentifier(), fp::rootContainerItemIdentifier);
  EXPECT_EQ(tree->resolve("/")->itemIdentifier(), fp::rootContainerItemIdentifier);
  const std::string plan = Node::document(doc).identifier();
  // The decomposed spelling of the folder's name finds it too.
  for (const char* path : {"Work/Caf\u00e9/Plan.md", "/Work//Cafe\u0301/Plan.md", "Work/Caf\u00e9/Plan.md/"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(tree->resolve(path)->itemIdentifier(), plan);
  }
  // In turn: a name that exists nowhere, a document looked for one folder too high, a step below a
  // document, and a folder name differing only in case.
  for (const char* path : {"Nowhere", "Work/Plan.md", "Work/Caf\u00e9/Plan.md/more", "Work/caf\u00e9"}) {
    SCOPED_TRACE(path);
    auto e = errorOf([&] { tree->resolve(path); });
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->is(fp::FileProviderErrorCode::noSuchItem));
  }
  auto work = tree->resolve("Work");
  EXPECT_EQ(tree->child(work->itemIdentifier(), "Caf\u00e9")->itemIdentifier(), Node::folder(folder).identifier());
  // A missing name gives an empty result here, where resolve raises an error.
  EXPECT_FALSE(tree->child(work->itemIdentifier(), "Plan.md"));
}

TEST_F(HostPartsTest, EachFolderIsListedOnceWhileTheExtensionsCachesAreFresh) {
  tree->resolve("Work/Caf\u00e9/Plan.md");
  // One listing each for the root, Work and the folder inside it. The document is found in the
  // last of these and needs none of its own.
  EXPECT_EQ(counting->enumerators, 3);
  tree->resolve("Work/Caf\u00e9");
  tree->children(tree->resolve("Work")->itemIdentifier());
  EXPECT_EQ(counting->enumerators, 3);
  // A name made meanwhile shows once the listing aged as the extension's.
  server.addDocument(w, "Later", "", folder);
  // One millisecond short of two seconds, the old listings still answer, so the new document is
  // not found and nothing is asked again. The next millisecond reaches 2000 and they expire.
  clocks->nanoseconds += std::chrono::nanoseconds(1999ms).count();
  EXPECT_TRUE(errorOf([&] { tree->resolve("Work/Caf\u00e9/Later.md"); }));
  EXPECT_EQ(counting->enumerators, 3);
  clocks->nanoseconds += std::chrono::nanoseconds(1ms).count();
  EXPECT_EQ(tree->resolve("Work/Caf\u00e9/Later.md")->filename(), "Later.md");
  // All three listings had aged together, so the whole path is listed again: 3 + 3.
  EXPECT_EQ(counting->enumerators, 6);
  // A host that wrote into a folder forgets its listing.
  auto cafe = tree->resolve("Work/Caf\u00e9");
  host->create(fp::PlainItem("", cafe->itemIdentifier(), "New.md", fp::ContentType::plainText()), std::string("new"));
  tree->forget(cafe->itemIdentifier());
  EXPECT_EQ(tree->resolve("Work/Caf\u00e9/New.md")->filename(), "New.md");
  // Only the forgotten folder is listed again. The clock has not moved since, so the listings of
  // the root and Work still hold.
  EXPECT_EQ(counting->enumerators, 7);
}

TEST_F(HostPartsTest, DrivingTheExtensionLeavesTheProcessSignalsAlone) {
  // A mount's libfuse installs its handlers only where the defaults stand.
  ASSERT_TRUE(defaultHandler(SIGINT));
  ASSERT_TRUE(defaultHandler(SIGTERM));
  auto cafe = tree->resolve("Work/Caf\u00e9");
  auto made = host->create(fp::PlainItem("", cafe->itemIdentifier(), "Signals.md", fp::ContentType::plainText()), std::string("one"));
  {
    // The block ends this file's life before the folder is checked at the end of the test; a named
    // file stays in the folder as long as its object does.
    ContentsFile named;
    named.append("two");
    named.finish();
    host->modify(made.item, fp::itemField::contents, named);
  }
  EXPECT_EQ(host->contents(made.item->itemIdentifier()), "two");
  // Runs before the handlers are checked again, so that its effect on them is covered too.
  host::sweepContentsFiles();
  EXPECT_TRUE(defaultHandler(SIGINT));
  EXPECT_TRUE(defaultHandler(SIGTERM));
  // Nothing was left of the files handed either way.
  EXPECT_TRUE(namesIn(fp::Manager::temporaryRoot() / "host").empty());
}

}  // namespace
