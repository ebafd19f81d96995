// New folders, documents and automations made in the presented tree.

#include "Extension/FilesError.hpp"
#include "Extension/Library.hpp"
#include "Extension/WriteRules.hpp"
#include "QuorvaneKit/Client/QuorvaneClient.hpp"
#include "QuorvaneKit/Commands/AutomationCalls.hpp"
#include "QuorvaneKit/Commands/DocumentFolderCalls.hpp"

namespace quorvane {

// Makes one new child under a presented container and returns its item, with a flag telling
// whether the stored file may differ from the bytes handed in. The name is checked for exclusion
// and collision before anything is sent. After the server call the cached snapshot or automation
// list is dropped, and only then is the item built, so that the lookup of the new id does not meet
// a list read before it existed. Documents take one more step, didSaveDocument, between the drop
// and the item.
awaitable<Library::Written> Library::create(Node parent, std::string name, bool isFolder, std::optional<std::string> contents,
                                            bool mayAlreadyExist) {
  bool inAutomations = parent.kind == Node::Kind::automations;
  if (!isFolder && !acceptsNewFileName(name, inAutomations)) throw FilesError::excluded();

  auto looking = existingItem(name, parent);
  FileItemPtr existing = co_await std::move(looking);
  if (existing) {
    // The platform may re-create what is already there: it gets the
    // server's item, and a file's contents come from the server.
    if (mayAlreadyExist && existing->node().isContainer() == isFolder) co_return Written{existing, !isFolder};
    // Also thrown when a re-creation is allowed but the kinds differ, such as a folder asked for
    // where a document has that name.
    throw FilesError::collision();
  }

  if (isFolder) {
    auto resolving = checkDestination(parent);
    Destination destination = co_await std::move(resolving);
    auto client = requireClient();
    auto creating = createDocumentFolder(*client, destination.workspaceID, folderTitle(name), destination.folderID);
    DocumentFolder made = co_await std::move(creating);
    dropSnapshot(destination.workspaceID);
    auto building = item(Node::folder(made.id));
    FileItemPtr built = co_await std::move(building);
    co_return Written{std::move(built), false};
  }

  if (inAutomations) {
    std::int64_t w = parent.id;
    std::string newName = automationName(name);
    // Dropped before the name check as well as after the creation: the first drop makes the check
    // read a new list, the second makes item find the new automation.
    dropAutomations(w);
    auto listing = automations(w);
    auto list = co_await std::move(listing);
    checkAutomationNameFree(list.get(), newName);
    auto client = requireClient();
    std::string script = scriptOfFile(decodedText(contents));
    auto creating = createAutomation(*client, w, qstring(std::move(newName)), qstring(), {AutomationTrigger::manual()},
                                     qstring(std::move(script)), false, false, std::nullopt, std::nullopt);
    Automation made = co_await std::move(creating);
    dropAutomations(w);
    auto building = item(Node::automation(made.id));
    FileItemPtr built = co_await std::move(building);
    co_return Written{std::move(built), false};
  }

  auto resolving = checkDestination(parent);
  Destination destination = co_await std::move(resolving);
  std::string text = decodedText(contents);
  DocumentFileTarget target = DocumentFileTarget::New{qstring(name), destination.folderID};
  auto saving = saveDocument(destination.workspaceID, std::move(target), text);
  DocumentFile saved = co_await std::move(saving);
  dropSnapshot(destination.workspaceID);
  bool changed = !sameText(saved.contents.view(), text);
  // Has to finish before item runs: for a document in a table it records the file size under the
  // new version, which documentFileSize then finds instead of fetching the file again.
  auto recording = didSaveDocument(saved.documentID, saved.revision, saved.contents.str(), changed);
  co_await std::move(recording);
  auto building = item(Node::document(saved.documentID));
  FileItemPtr built = co_await std::move(building);
  co_return Written{std::move(built), changed};
}

}  // namespace quorvane
