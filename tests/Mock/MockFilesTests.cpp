// The file presenter reads its tree from a client made on the mock transport.

#include <gtest/gtest.h>

#include <deque>

#include "Extension/FileProviderExtension.hpp"
#include "Files/FilesSupport.hpp"
#include "Host/ExtensionHost.hpp"
#include "Platform/FileProvider/Manager.hpp"
#include "QuorvaneKit/Client/QuorvaneClient.hpp"

namespace {

using namespace quorvane;
using namespace quorvane::testing;
using namespace std::chrono_literals;

// Lists folders through the extension host, picks a workspace and a document out of what was
// found, then reads that document's contents and the root's sync anchor through the same host.
TEST(MockFiles, TheReadPathPresentsATree) {
  TemporaryFolder temporary;
  // Set before the extension is made and cleared in the last step, since the setting belongs to
  // the manager's class and not to one object.
  fp::Manager::setTemporaryRoot(temporary.path() / "fp");
  auto client = QuorvaneClient::make(Transport::mock(), 10s);
  auto library = std::make_shared<Library>(client, Library::systemClocks());
  auto extension = std::make_shared<FileProviderExtension>(fp::Domain{"mock", "Mock"}, library);
  host::ExtensionHost host(extension, 20s);

  // Walks the tree from the root, a few levels and items at most.
  std::vector<fp::ItemPtr> items;
  // Breadth first, each container queued with its depth. The root is 0, and folders found at
  // depths 0 to 2 are queued as 1 to 3; those found at depth 3 are kept as items but not opened,
  // so nesting without end still stops. The limit of 100 is tested between containers, so one long
  // listing can pass it.
  std::deque<std::pair<fp::ItemIdentifier, int>> containers{{std::string(fp::rootContainerItemIdentifier), 0}};
  while (!containers.empty() && items.size() < 100) {
    auto [container, depth] = containers.front();
    containers.pop_front();
    for (auto& item : host.list(container)) {
      EXPECT_FALSE(item->filename().empty()) << item->itemIdentifier();
      if (host::isFolder(*item) && depth < 3) containers.emplace_back(item->itemIdentifier(), depth + 1);
      items.push_back(item);
    }
  }
  // Gives the first match in walk order, so the one nearest the root, or a null pointer. Both
  // returns must have the same type, hence the explicit empty pointer.
  auto named = [&](std::string_view prefix) {
    for (const auto& i : items)
      if (i->itemIdentifier().starts_with(prefix)) return i;
    return fp::ItemPtr();
  };
  auto workspace = named("workspace/");
  ASSERT_TRUE(workspace);
  EXPECT_EQ(workspace->filename(), "mock");
  auto document = named("document/");
  ASSERT_TRUE(document);

  fp::ItemPtr read;
  std::string contents = host.contents(document->itemIdentifier(), &read);
  EXPECT_NE(contents.find("mock"), std::string::npos) << contents;
  ASSERT_TRUE(read);
  EXPECT_EQ(read->itemIdentifier(), document->itemIdentifier());

  // The anchor comes from the change feed's cursor.
  EXPECT_EQ(host.currentSyncAnchor(std::string(fp::rootContainerItemIdentifier)), "cmock");
  fp::Manager::setTemporaryRoot(std::nullopt);
}

}  // namespace
