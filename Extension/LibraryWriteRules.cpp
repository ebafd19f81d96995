// Where a new or moved item may go, which existing item a new name meets,
// the automation names already taken, and the guard for documents whose
// table row holds values.

#include "Extension/FilesError.hpp"
#include "Extension/Library.hpp"
#include "Extension/WriteRules.hpp"

namespace quorvane {

awaitable<Library::Destination> Library::checkDestination(Node parent) {
  switch (parent.kind) {
    case Node::Kind::workspace: co_return Destination{parent.id, std::nullopt};
    case Node::Kind::folder: {
      auto finding = folder(parent.id);
      FoundFolder found = co_await std::move(finding);
      co_return Destination{found.workspaceID, parent.id};
    }
    case Node::Kind::automations: throw FilesError::notPermitted("Only automations can be in an Automations folder.");
    case Node::Kind::root: throw FilesError::notPermitted("Only workspaces can be here.");
    case Node::Kind::document:
    case Node::Kind::automation:
    case Node::Kind::support: break;
  }
  throw FilesError::noSuchItem();
}

awaitable<FileItemPtr> Library::existingItem(std::string name, Node container) {
  auto listing = childItems(container);
  std::vector<FileItemPtr> items = co_await std::move(listing);
  for (auto& i : items)
    if (sameText(i->filename(), name)) co_return std::move(i);
  co_return nullptr;
}

void Library::checkAutomationNameFree(const Automations* list, std::string_view name, std::optional<std::int64_t> except) {
  if (!list) return;
  // The name's key once, not once per automation.
  const std::string key = titleOrderKey(name);
  for (const auto& [id, a] : list->all)
    if (id != except && titleOrderKey(a.name.view()) == key) throw FilesError::collision();
}

awaitable<void> Library::checkTableEmpty(ListedDocument summary, std::int64_t workspaceID) {
  auto fetching = table(summary.folderID, workspaceID);
  std::shared_ptr<const Table> t = co_await std::move(fetching);
  if (t && t->hasValues(summary.id))
    throw FilesError::notPermitted("\u201c" + summary.title.str() +
                                   "\u201d has values in its table, which moving it out would delete. Empty them first, "
                                   "or move it in Quorvane.");
}

}  // namespace quorvane
