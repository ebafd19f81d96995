// The file presenter reads its tree from a client made on the mock transport.

#include <gtest/gtest.h>

#include "Extension/FileProviderExtension.hpp"
#include "Extension/FilesSupport.hpp"
#include "Host/ExtensionHost.hpp"
#include "Platform/FileProvider/Manager.hpp"
#include "QuorvaneKit/Client/QuorvaneClient.hpp"

namespace {

using namespace quorvane;
using namespace quorvane::testing;
using namespace std::chrono_literals;

TEST(MockFiles, TheReadPathPresentsATree) {
  TemporaryFolder temporary;
  fp::Manager::setTemporaryRoot(temporary.path() / "fp");
  auto client = QuorvaneClient::make(Transport::mock(), 10s);
  auto library = std::make_shared<Library>(client, Library::systemClocks());
  auto extension = std::make_shared<FileProviderExtension>(fp::Domain{"mock", "Mock"}, library);
  host::ExtensionHost host(extension, 20s);

  // Every sample names id 1: the workspace holds folder 1, whose sample
  // lies inside itself, and document 1 lies in folder 1.
  auto root = host.list(std::string(fp::rootContainerItemIdentifier));
  ASSERT_EQ(root.size(), 1u);
  EXPECT_EQ(root[0]->itemIdentifier(), "workspace/1");
  EXPECT_EQ(root[0]->filename(), "mock");
  for (const auto& item : host.list("workspace/1")) EXPECT_FALSE(item->filename().empty()) << item->itemIdentifier();
  fp::ItemPtr document;
  for (const auto& item : host.list("folder/1"))
    if (item->itemIdentifier() == "document/1") document = item;
  ASSERT_TRUE(document);
  EXPECT_EQ(document->filename(), "mock.md");

  fp::ItemPtr read;
  std::string contents = host.contents("document/1", &read);
  EXPECT_NE(contents.find("mock"), std::string::npos) << contents;
  ASSERT_TRUE(read);
  EXPECT_EQ(read->itemIdentifier(), "document/1");

  // The anchor comes from the change feed's cursor.
  EXPECT_EQ(host.currentSyncAnchor(std::string(fp::rootContainerItemIdentifier)), "cmock");
  fp::Manager::setTemporaryRoot(std::nullopt);
}

}  // namespace
