// Deleting folders (their children first, when allowed), documents and
// automations. An item that is gone already counts as deleted, so that a
// repeated deletion, or one racing another client, succeeds.

#include "Extension/FilesError.hpp"
#include "Extension/Library.hpp"
#include "QuorvaneKit/Client/QuorvaneClient.hpp"
#include "QuorvaneKit/Commands/AutomationCalls.hpp"
#include "QuorvaneKit/Commands/DocumentCalls.hpp"
#include "QuorvaneKit/Commands/DocumentFolderCalls.hpp"

namespace quorvane {

namespace {

// Deletes a node by looking it up, calling the server and dropping the cached list that still
// shows it. delete_ wraps deleteItem and swallows the failures accepted here: a failed lookup in
// the extension's own lists, or the server's answer when those lists were behind. deleteItem goes
// back through delete_ for a folder's children, so a child that vanished meanwhile does not stop
// its parent's deletion.
bool isGone(const std::exception_ptr& error) {
  if (const auto* e = errorAs<FilesError>(error)) return e->kind() == FilesError::Kind::noSuchItem;
  if (const auto* e = errorAs<ServerError>(error)) return e->code() == "notFound";
  return false;
}

}  // namespace

awaitable<void> Library::delete_(Node node, bool recursive) {
  std::exception_ptr failure;
  try {
    auto deleting = deleteItem(node, recursive);
    co_await std::move(deleting);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure && !isGone(failure)) std::rethrow_exception(failure);
}

awaitable<void> Library::deleteItem(Node node, bool recursive) {
  switch (node.kind) {
    case Node::Kind::folder: {
      auto finding = folder(node.id);
      FoundFolder found = co_await std::move(finding);
      const std::int64_t w = found.workspaceID;
      auto listing = children(node);
      std::vector<Node> inside = co_await std::move(listing);
      // Tested before the first deletion, so a refused call leaves the folder and its children
      // untouched.
      if (!inside.empty() && !recursive) throw FilesError::notEmpty();
      // Depth first, one call at a time; what is deleted before a failure
      // stays deleted.
      for (const Node& child : inside) {
        // The children were copied into a vector, so the snapshot drops made by each nested
        // deletion do not disturb this loop. An error that delete_ passes on ends it before the
        // folder itself is deleted.
        auto deleting = delete_(child, true);
        co_await std::move(deleting);
      }
      auto client = requireClient();
      auto calling = deleteDocumentFolder(*client, w, node.id);
      co_await std::move(calling);
      dropSnapshot(w);
      co_return;
    }
    case Node::Kind::document: {
      auto finding = document(node.id);
      FoundDocument found = co_await std::move(finding);
      const std::int64_t w = found.workspaceID;
      // Checked on the record just looked up and before the server call; found keeps that record
      // alive.
      checkUnlocked(*found.record);
      auto client = requireClient();
      auto calling = deleteDocument(*client, w, node.id);
      co_await std::move(calling);
      dropSnapshot(w);
      co_return;
    }
    case Node::Kind::automation: {
      auto finding = automation(node.id);
      FoundAutomation found = co_await std::move(finding);
      const std::int64_t w = found.workspaceID;
      auto client = requireClient();
      auto calling = deleteAutomation(*client, w, node.id);
      co_await std::move(calling);
      dropAutomations(w);
      co_return;
    }
    // Workspaces, the automations folder, support files and the root are part of the presentation
    // and end in the refusal below, whatever recursive says.
    case Node::Kind::workspace:
    case Node::Kind::automations:
    case Node::Kind::support:
    case Node::Kind::root: break;
  }
  throw FilesError::notPermitted("This can\u2019t be deleted here.");
}

}  // namespace quorvane
