// Saving documents, and moving, renaming and editing folders, documents and
// automations: the move first, then the rename, then the contents, each a
// call of its own. Nothing is rolled back when a later call fails.

#include "Extension/FilesError.hpp"
#include "Extension/Library.hpp"
#include "Extension/WriteRules.hpp"
#include "QuorvaneKit/Client/QuorvaneClient.hpp"
#include "QuorvaneKit/Commands/AutomationCalls.hpp"
#include "QuorvaneKit/Commands/DocumentCalls.hpp"
#include "QuorvaneKit/Commands/DocumentFolderCalls.hpp"

namespace quorvane {

namespace {

// A rename or move onto a name that another client took a moment ago, while
// the snapshot still lacks it, would leave two items of one name: the
// destination is listed anew first (one listing; renames are rare), and a
// name taken by another item is refused.
awaitable<void> checkNameFree(Library& library, std::int64_t workspaceID, Node destination, std::string name, Node self) {
  library.dropSnapshot(workspaceID);
  auto looking = library.existingItem(std::move(name), destination);
  FileItemPtr existing = co_await std::move(looking);
  // Meeting the item itself is no collision, as when it is moved to the folder it is already in.
  if (existing && !(existing->node() == self)) throw FilesError::collision();
}

}  // namespace

awaitable<DocumentFile> Library::saveDocument(std::int64_t workspaceID, DocumentFileTarget target, std::string text) {
  auto client = requireClient();
  auto saving = saveDocumentFile(*client, workspaceID, std::move(target), qstring(std::move(text)));
  DocumentFileSave reply = co_await std::move(saving);
  // The reply holds one of several outcomes. Saved hands its file to the caller; the others become
  // errors, so a normal return means that the server stored the text.
  if (auto* saved = reply.as<DocumentFileSave::Saved>()) co_return std::move(saved->file);
  if (reply.as<DocumentFileSave::Ineligible>()) throw FilesError::excluded();
  throw FilesError::refused("This version of Quorvane can\u2019t save this file.");
}

awaitable<Library::Written> Library::modify(Node node, std::optional<Node> parent, std::optional<std::string> name,
                                            std::optional<std::string> contents) {
  // A folder has no contents, so that argument goes no further than this for folders. The kinds
  // that break out of the switch end in the refusal below it.
  switch (node.kind) {
    case Node::Kind::folder: {
      auto modifying = modifyFolder(node.id, parent, std::move(name));
      co_return co_await std::move(modifying);
    }
    case Node::Kind::document: {
      auto modifying = modifyDocument(node.id, parent, std::move(name), std::move(contents));
      co_return co_await std::move(modifying);
    }
    case Node::Kind::automation: {
      auto modifying = modifyAutomation(node.id, parent, std::move(name), std::move(contents));
      co_return co_await std::move(modifying);
    }
    case Node::Kind::workspace:
    case Node::Kind::automations:
    case Node::Kind::support:
    case Node::Kind::root: break;
  }
  throw FilesError::notPermitted("This can\u2019t be changed here.");
}

awaitable<Library::Written> Library::modifyFolder(std::int64_t id, std::optional<Node> parent, std::optional<std::string> name) {
  auto finding = folder(id);
  FoundFolder found = co_await std::move(finding);
  const std::int64_t w = found.workspaceID;
  // The folder as it was before any change. The comparisons below decide against it which calls
  // are needed.
  const DocumentFolder current = *found.record;
  // The given file name is turned into a title before it is compared, so a rename that leaves the
  // title as it was needs no fresh listing. A move is checked in any case.
  if (parent || (name && !sameText(folderTitle(*name), current.title.view()))) {
    // The name to look for is the new one if given, else the file name the snapshot has for this
    // folder, else one made from the title.
    const std::string* known = found.list->folderNames.count(id) ? &found.list->folderNames.at(id) : nullptr;
    std::string target = name ? *name : known ? *known : fileName(current.title.view(), "");
    // Without a new parent the check runs where the folder is now: in its parent folder, or at the
    // top of the workspace when it has none.
    Node destination = parent ? *parent : current.parentID ? Node::folder(*current.parentID) : Node::workspace(w);
    auto checking = checkNameFree(*this, w, destination, std::move(target), Node::folder(id));
    co_await std::move(checking);
  }

  if (parent) {
    auto resolving = checkDestination(*parent);
    Destination destination = co_await std::move(resolving);
    // This is refused before the move or the rename is sent, so the folder stays as it was.
    if (destination.workspaceID != w)
      throw FilesError::notPermitted("Folders can\u2019t move to another workspace here. Move it in Quorvane.");
    // An absent folder id stands for the top of the workspace. Equal ids, or two absent ones, mean
    // that the folder is already there and no call is sent.
    if (destination.folderID != current.parentID) {
      auto client = requireClient();
      auto moving = moveDocumentFolder(*client, w, id, destination.folderID, std::nullopt);
      co_await std::move(moving);
    }
  }
  if (name) {
    std::string title = folderTitle(*name);
    if (!sameText(title, current.title.view())) {
      auto client = requireClient();
      auto renaming = renameDocumentFolder(*client, w, id, qstring(std::move(title)));
      co_await std::move(renaming);
    }
  }
  // The snapshot predates the calls above, so it is dropped before the item is built for the
  // reply.
  dropSnapshot(w);
  auto building = item(Node::folder(id));
  FileItemPtr built = co_await std::move(building);
  co_return Written{std::move(built), false};
}

awaitable<Library::Written> Library::modifyDocument(std::int64_t id, std::optional<Node> parent, std::optional<std::string> name,
                                                    std::optional<std::string> contents) {
  auto finding = document(id);
  FoundDocument found = co_await std::move(finding);
  const std::int64_t w = found.workspaceID;
  const ListedDocument summary = *found.record;
  // This comes before the name check and every changing call, so a document refused here is left
  // untouched.
  checkUnlocked(summary);
  if (parent || (name && !sameText(documentTitle(*name), summary.title.view()))) {
    // Same order of choice as for folders: the new name, the listed name, then a name made from
    // the title, here with ".md".
    std::string target = name ? *name : summary.name.empty() ? fileName(summary.title.view(), ".md") : summary.name;
    Node destination = parent ? *parent : summary.folderID ? Node::folder(*summary.folderID) : Node::workspace(w);
    auto checking = checkNameFree(*this, w, destination, std::move(target), Node::document(id));
    co_await std::move(checking);
  }

  bool tableMove = false;
  if (parent) {
    auto resolving = checkDestination(*parent);
    Destination destination = co_await std::move(resolving);
    if (destination.workspaceID != w)
      throw FilesError::notPermitted("Documents can\u2019t move to another workspace here. Move it in Quorvane.");
    if (destination.folderID != summary.folderID) {
      // The guard has to run before the move, because the move would delete the values in the old
      // folder's table.
      auto guarding = checkTableEmpty(summary, w);
      co_await std::move(guarding);
      // The old folder's table is read before the move and the new folder's after it. A move from
      // a plain folder into one with a table gives a null oldTable and a set newTable, so
      // tableMove becomes true.
      auto fetchingOld = table(summary.folderID, w);
      std::shared_ptr<const Table> oldTable = co_await std::move(fetchingOld);
      auto client = requireClient();
      auto moving = moveDocument(*client, w, id, destination.folderID);
      co_await std::move(moving);
      dropSnapshot(w);
      auto fetchingNew = table(destination.folderID, w);
      std::shared_ptr<const Table> newTable = co_await std::move(fetchingNew);
      // The file of a table document changes with its folder's table.
      tableMove = oldTable || newTable;
    }
  }
  if (name) {
    std::string title = documentTitle(*name);
    // The server keeps titles, not file names. When the name leads to the title already there, no
    // rename is sent.
    if (!sameText(title, summary.title.view())) {
      auto client = requireClient();
      auto renaming = renameDocument(*client, w, id, qstring(std::move(title)));
      co_await std::move(renaming);
    }
  }
  // A move or rename without new contents ends here; the flag then tells just whether a table was
  // involved.
  if (!contents) {
    dropSnapshot(w);
    auto building = item(Node::document(id));
    FileItemPtr built = co_await std::move(building);
    co_return Written{std::move(built), tableMove};
  }

  std::string text = decodedText(contents);
  // The text is passed as a copy, because the reply is compared with it below.
  auto saving = saveDocument(w, DocumentFileTarget::Document{id}, text);
  DocumentFile saved = co_await std::move(saving);
  // The caller's copy is out of date if the server stored a text other than the one sent, or if
  // the move involved a table. Either one sets the flag in the result.
  bool fetch = tableMove || !sameText(saved.contents.view(), text);
  dropSnapshot(w);
  auto recording = didSaveDocument(saved.documentID, saved.revision, saved.contents.str(), fetch);
  co_await std::move(recording);
  auto building = item(Node::document(id));
  FileItemPtr built = co_await std::move(building);
  co_return Written{std::move(built), fetch};
}

awaitable<Library::Written> Library::modifyAutomation(std::int64_t id, std::optional<Node> parent, std::optional<std::string> name,
                                                      std::optional<std::string> contents) {
  auto finding = automation(id);
  FoundAutomation found = co_await std::move(finding);
  const std::int64_t w = found.workspaceID;
  const std::string currentName = found.record->name.str();
  // The workspace that holds the automation from here on: w at first, the destination after a
  // move. The later list drops and the update go by it.
  std::int64_t t = w;

  if (parent) {
    if (parent->kind != Node::Kind::automations) throw FilesError::notPermitted("Automations stay in an Automations folder.");
    if (parent->id != w) {
      const std::int64_t w2 = parent->id;
      // The destination's list is dropped first so that the name check sees the names as they are
      // now.
      dropAutomations(w2);
      auto listing = automations(w2);
      auto list = co_await std::move(listing);
      // The move is sent under the present name, so that name must be free there even if a rename
      // follows. Moving "A" and renaming it "B" checks "A" here and "B" further down.
      checkAutomationNameFree(list.get(), currentName);
      auto client = requireClient();
      auto moving = moveAutomation(*client, w, id, w2);
      co_await std::move(moving);
      dropAutomations(w);
      dropAutomations(w2);
      // Without the new home the next automation(id) would look in w, not find the id there and
      // report the item as absent.
      automationHomes_.set(id, w2);
      t = w2;
    }
  }
  if (!name && !contents) {
    auto building = item(Node::automation(id));
    FileItemPtr built = co_await std::move(building);
    co_return Written{std::move(built), false};
  }

  // Every member this change does not supply is sent back as the server has
  // it now, never from a list that may be seconds old: an update must not
  // undo what someone else changed meanwhile.
  dropAutomations(t);
  auto refinding = automation(id);
  FoundAutomation fresh = co_await std::move(refinding);
  Automation current = *fresh.record;
  std::optional<qstring> newName;
  if (name) {
    newName = qstring(automationName(*name));
    // The list just fetched holds every other name.
    if (*newName != current.name) checkAutomationNameFree(fresh.list.get(), newName->view(), id);
  }
  Automation updated = current;
  if (newName) updated.name = std::move(*newName);
  // The file shows the reference line before the script; the server keeps
  // the script alone.
  if (contents) updated.script = qstring(scriptOfFile(decodedText(contents)));
  // When the new name and script equal what the server has, no update is sent.
  if (updated == current) {
    dropAutomations(t);
    auto building = item(Node::automation(id));
    FileItemPtr built = co_await std::move(building);
    co_return Written{std::move(built), false};
  }

  auto client = requireClient();
  // The update carries the whole automation, not just what changed, which is why `updated` starts
  // as a copy of the fresh record.
  auto updating = updateAutomation(*client, t, id, updated.name, updated.description, updated.triggers, updated.script,
                                   updated.readOnly, updated.acceptsArguments, updated.enabled, updated.color, updated.symbol);
  co_await std::move(updating);
  dropAutomations(t);
  auto building = item(Node::automation(id));
  FileItemPtr built = co_await std::move(building);
  co_return Written{std::move(built), false};
}

}  // namespace quorvane
