// The write requests through the platform's interface: what they read of
// the platform's arguments, and the errors the platform gets.

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

#include "Extension/FilesSupport.hpp"
#include "Host/ExtensionHost.hpp"
#include "Platform/FileProvider/Manager.hpp"
#include "QuorvaneKit/Transport/Framing.hpp"

namespace {

using namespace quorvane;
using namespace quorvane::testing;
using namespace std::chrono_literals;
using Code = fp::FileProviderErrorCode;

class ExtensionWriteTest : public ExtensionFixture {
 protected:
  ExtensionWriteTest() {
    server.writeCredential(group.path(), "test");
    w = server.addWorkspace("Work");
    doc = server.addDocument(w, "Plan", "# Plan\n");
    folder = server.addFolder(w, "Folder");
    // Forgets the calls made so far, so the counts in the tests start from zero.
    server.resetCalls();
    ext = std::make_shared<FileProviderExtension>(fp::Domain{"test", "Test"});
    host = std::make_unique<quorvane::host::ExtensionHost>(ext, 20s);
  }
  // Counts every call that is not a known read: names starting with "list", getDocumentFile and
  // documentation. A new read method would count as a write until it is added here.
  int writes() const {
    int n = 0;
    for (const auto& m : server.callOrder())
      if (!m.starts_with("list") && m != "getDocumentFile" && m != "documentation") ++n;
    return n;
  }
  std::string identifier(Node n) { return n.identifier(); }

  FakeServer server;
  // Made once the credential is in place.
  std::shared_ptr<FileProviderExtension> ext;
  // Members are destroyed in reverse order, so the host goes before the extension and the server
  // goes last.
  std::unique_ptr<quorvane::host::ExtensionHost> host;
  std::int64_t w = 0, doc = 0, folder = 0;
};

TEST_F(ExtensionWriteTest, CreateReadsTheTemplate) {
  const std::string workspace = identifier(Node::workspace(w));
  // The template's identifier is empty because the item does not exist yet. The identifier that
  // comes back is parsed into a Node to find the text on the server.
  auto made = host->create(fp::PlainItem("", workspace, "New.md", fp::ContentType::plainText()), std::string("text"));
  EXPECT_EQ(made.item->filename(), "New.md");
  EXPECT_FALSE(made.fetchContent);
  EXPECT_EQ(server.text(Node::init(made.item->itemIdentifier())->id), "text");
  // A template without a content type is data, not a folder; no contents
  // make an empty document.
  auto bare = host->create(fp::PlainItem("", workspace, "Bare.md"), std::nullopt);
  EXPECT_EQ(server.text(Node::init(bare.item->itemIdentifier())->id), "");
  auto dir = host->create(fp::PlainItem("", workspace, "Dir", fp::ContentType::folder()), std::nullopt);
  EXPECT_EQ(dir.item->contentType(), fp::ContentType::folder());
  // Recreated where it exists: allowed only with the option.
  auto again = host->create(fp::PlainItem("", workspace, "New.md", fp::ContentType::plainText()), std::string("other"),
                           fp::createOption::mayAlreadyExist);
  // The existing item is returned with its text "text", not the "other" that was sent, so the
  // platform is told to fetch the contents again.
  EXPECT_TRUE(again.fetchContent);
  EXPECT_EQ(again.item->itemIdentifier(), made.item->itemIdentifier());
  // The same name without the option is a collision, even though no contents are sent.
  auto taken = errorOf([&] { host->create(fp::PlainItem("", workspace, "New.md", fp::ContentType::plainText()), std::nullopt); });
  ASSERT_TRUE(taken);
  EXPECT_TRUE(taken->is(Code::filenameCollision));
  // The contents files were handed over and removed.
  EXPECT_TRUE(std::filesystem::is_empty(temporary.path() / "fp" / "host"));
}

TEST_F(ExtensionWriteTest, LinksAndForeignParentsAreExcluded) {
  const std::string workspace = identifier(Node::workspace(w));
  struct Case {
    std::string parent, name;
    std::optional<fp::ContentType> type;
  };
  // The first two cases have a good parent and an excluded type. The last two have a parent that
  // cannot take items: the trash, and a workspace whose number does not parse.
  const std::vector<Case> cases = {
      {workspace, "link.md", fp::ContentType::symbolicLink()},
      {workspace, "alias.md", fp::ContentType::aliasFile()},
      {std::string(fp::trashContainerItemIdentifier), "x.md", fp::ContentType::plainText()},
      {"workspace/x", "x.md", std::nullopt},
  };
  for (const auto& c : cases) {
    auto e = errorOf([&] { host->create(fp::PlainItem("", c.parent, c.name, c.type), std::string("x")); });
    ASSERT_TRUE(e) << c.name;
    EXPECT_TRUE(e->is(Code::excludedFromSync)) << c.name;
  }
  // The refusals are decided before anything is written to the server.
  EXPECT_EQ(writes(), 0);
}

TEST_F(ExtensionWriteTest, ModifyReadsOnlyTheChangedFields) {
  auto plan = host->item(identifier(Node::document(doc)));
  // Dates, tags and attributes are not stored: the current item comes back.
  auto moved = std::make_shared<fp::PlainItem>(plan->itemIdentifier(), identifier(Node::folder(folder)), "Other.md");
  // The item also differs in parent and name, and contents are passed, but none of those fields is
  // flagged, so all three must be ignored.
  auto same = host->modify(moved, fp::itemField::tagData | fp::itemField::contentModificationDate | fp::itemField::extendedAttributes,
                          std::string("ignored"));
  EXPECT_EQ(same.item->filename(), "Plan.md");
  EXPECT_FALSE(same.fetchContent);
  // Contents flagged but without a file are no contents.
  host->modify(moved, fp::itemField::contents, std::nullopt);
  EXPECT_EQ(writes(), 0);
  EXPECT_EQ(server.text(doc), "# Plan\n");

  // Only the parent: the name in the item is not read.
  auto intoFolder = host->modify(moved, fp::itemField::parentItemIdentifier);
  EXPECT_EQ(intoFolder.item->parentItemIdentifier(), identifier(Node::folder(folder)));
  EXPECT_EQ(intoFolder.item->filename(), "Plan.md");
  EXPECT_EQ(server.calls("renameDocument"), 0);
  // Two flagged fields in one request: the new text and the name "Other.md" are both stored.
  auto edited = host->modify(moved, fp::itemField::contents | fp::itemField::filename, std::string("# New\n"));
  EXPECT_EQ(edited.item->filename(), "Other.md");
  EXPECT_EQ(server.text(doc), "# New\n");

  // Into the trash, or anything else that does not parse.
  auto trashed = std::make_shared<fp::PlainItem>(plan->itemIdentifier(), std::string(fp::trashContainerItemIdentifier), "Plan.md");
  auto e = errorOf([&] { host->modify(trashed, fp::itemField::parentItemIdentifier); });
  ASSERT_TRUE(e);
  // A parent that does not parse is a refusal with a message, unlike an item that does not parse,
  // which is noSuchItem further down.
  EXPECT_EQ(e->code(), -2005);
  EXPECT_EQ(e->localizedDescriptionKey(), "Only workspaces can be here.");
  auto unknown = std::make_shared<fp::PlainItem>("document/x", identifier(Node::workspace(w)), "x.md");
  auto missing = errorOf([&] { host->modify(unknown, fp::itemField::filename); });
  ASSERT_TRUE(missing);
  EXPECT_TRUE(missing->is(Code::noSuchItem));
}

TEST_F(ExtensionWriteTest, DeleteCompletesForWhatIsNotOurs) {
  // Deleting something that cannot exist here counts as done, and without a call to the server.
  for (const char* id : {"workspace/x", "NSFileProviderTrashContainerItemIdentifier", "nonsense"}) {
    EXPECT_FALSE(errorOf([&] { host->remove(id, true); })) << id;
  }
  EXPECT_EQ(server.totalCalls(), 0);
  server.addDocument(w, "Inside", "", folder);
  // The second argument allows deleting a folder with its contents. With false, the one document
  // inside is enough to refuse; with true, the same folder is deleted.
  auto notEmpty = errorOf([&] { host->remove(identifier(Node::folder(folder)), false); });
  ASSERT_TRUE(notEmpty);
  EXPECT_TRUE(notEmpty->is(Code::directoryNotEmpty));
  host->remove(identifier(Node::folder(folder)), true);
  EXPECT_TRUE(server.folderRecord(folder).at("deleted").as_bool());
  auto support = errorOf([&] { host->remove(identifier(Node::supportFile(w, Node::Support::tsconfig)), false); });
  ASSERT_TRUE(support);
  EXPECT_EQ(support->code(), -2005);
  EXPECT_EQ(support->localizedDescriptionKey(), "This can\u2019t be deleted here.");
  // Makes the next deleteDocument call fail. The code validationFailed arrives as -2005 with the
  // server's own message.
  server.failNext("deleteDocument", "validationFailed", "Not now.");
  auto refused = errorOf([&] { host->remove(identifier(Node::document(doc)), false); });
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->code(), -2005);
  EXPECT_EQ(refused->localizedDescriptionKey(), "Not now.");
}

TEST_F(ExtensionWriteTest, ATextWhoseAnswerCouldNotBeReadIsRefusedBeforeItIsSent) {
  // The text alone is as long as the limit for a reply's header, so a reply that carries it along
  // with anything else would exceed that limit.
  const std::string text(maxReplyHeader, 'a');
  auto plan = host->item(identifier(Node::document(doc)));
  const std::string workspace = identifier(Node::workspace(w));
  // Modifying and creating are both tried, since each sends a text of its own.
  const std::function<void()> attempts[] = {
      [&] { host->modify(plan, fp::itemField::contents, text); },
      [&] { host->create(fp::PlainItem("", workspace, "Big.md", fp::ContentType::plainText()), text); },
  };
  for (const auto& write : attempts) {
    auto e = errorOf(write);
    ASSERT_TRUE(e);
    // The error keeps its POSIX domain and EFBIG here, and its description begins with the reason.
    EXPECT_EQ(e->domain(), fp::posixErrorDomain);
    EXPECT_EQ(e->code(), EFBIG);
    EXPECT_TRUE(e->localizedDescription().starts_with("the text is too large: ")) << e->localizedDescription();
  }
  EXPECT_EQ(writes(), 0);
  EXPECT_EQ(server.text(doc), "# Plan\n");
}

TEST_F(ExtensionWriteTest, AnUnreadableContentsFileIsACocoaError) {
  std::promise<std::optional<fp::Error>> arrived;
  auto plan = host->item(identifier(Node::document(doc)));
  // Calls the extension directly, so that the path of a file that does not exist can be passed as
  // the contents.
  ext->modifyItem(plan, {}, fp::itemField::contents, temporary.path() / "missing", 0,
                  [&](fp::ItemPtr, std::uint64_t, bool, std::optional<fp::Error> e) { arrived.set_value(std::move(e)); });
  auto e = arrived.get_future().get();
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->is(fp::CocoaErrorCode::fileReadUnknown));
  // The failed read must leave the document as it was, not empty it.
  EXPECT_EQ(server.text(doc), "# Plan\n");
}

}  // namespace
