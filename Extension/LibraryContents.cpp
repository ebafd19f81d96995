// The bytes of a file, with the item they belong to.

#include "Extension/FilesError.hpp"
#include "Extension/Library.hpp"
#include "QuorvaneKit/Client/QuorvaneClient.hpp"
#include "QuorvaneKit/Commands/DocumentCalls.hpp"
#include "QuorvaneKit/Documents/DocumentFiles.hpp"

namespace quorvane {

namespace {

// How often a read looks again when the listing and the file name different
// revisions of a document.
constexpr int documentReadAttempts = 3;

}  // namespace

awaitable<Library::Contents> Library::contents(Node node) {
  switch (node.kind) {
    case Node::Kind::document: {
      auto reading = documentContents(node.id);
      co_return co_await std::move(reading);
    }
    case Node::Kind::automation: {
      // Every read serves the script as the server has it now: only the
      // holding workspace is looked up before its list is fetched again.
      auto finding = workspaceID(HomeKind::automation, node.id);
      std::int64_t w = co_await std::move(finding);
      dropAutomations(w);
      auto refinding = automation(node.id);
      FoundAutomation found = co_await std::move(refinding);
      std::string bytes = std::string(referenceLine) + found.record->script.str();
      co_return Contents{std::move(bytes), automationItem(found)};
    }
    case Node::Kind::support: {
      if (node.support == Node::Support::tsconfig) {
        auto building = item(node);
        FileItemPtr built = co_await std::move(building);
        co_return Contents{std::string(configurationText), std::move(built)};
      }
      auto reading = declarations();
      std::string text = co_await std::move(reading);
      auto checking = checkAutomationsOf(node.id);
      co_await std::move(checking);
      // The item describes exactly the text served.
      FileItemPtr built = supportItem(node, text);
      co_return Contents{std::move(text), std::move(built)};
    }
    case Node::Kind::root:
    case Node::Kind::workspace:
    case Node::Kind::folder:
    case Node::Kind::automations:
      break;
  }
  throw FilesError::noSuchItem();
}

awaitable<Library::Contents> Library::documentContents(std::int64_t id) {
  std::optional<DocumentFile> file;
  for (int attempt = 1;; ++attempt) {
    auto finding = document(id);
    FoundDocument found = co_await std::move(finding);
    auto versioning = contentVersion(found);
    ContentVersion version = co_await std::move(versioning);
    std::optional<std::string> text;
    if (attempt == 1) {
      // Taken out before any call, so that two reads never share one saved text.
      auto saved = savedFiles_.extract(id);
      if (!saved.empty() && saved.mapped().version == version.text) text = std::move(saved.mapped().text);
    }
    if (!text) {
      // The bytes and the version must describe one revision: the version
      // is what a later save is judged against.
      if (!file || file->revision < found.record->revision) {
        auto client = requireClient();
        auto calling = getDocumentFile(*client, found.workspaceID, id);
        file = co_await std::move(calling);
      }
      if (file->revision == found.record->revision) {
        text = std::move(file->contents).str();
      } else {
        if (attempt == documentReadAttempts) throw FilesError::unreachable("The document kept changing while it was read.");
        // A listing behind the file is fetched again; a file behind the
        // listing is read again.
        if (file->revision > found.record->revision) snapshots_.erase(found.workspaceID);
        continue;
      }
    }
    if (version.hasTable) rowFileSizes_[id] = Measured{version.text, std::int64_t(text->size())};
    auto building = documentItem(found, std::move(version));
    FileItemPtr built = co_await std::move(building);
    co_return Contents{std::move(*text), std::move(built)};
  }
}

}  // namespace quorvane
