// Written by tools/catalogue from calls.table. Do not edit.

#include "QuorvaneKit/Commands/WorkspaceCalls.hpp"

#include "QuorvaneKit/Admin/Administration.hpp"
#include "QuorvaneKit/Commands/detail/CallSupport.hpp"
#include "QuorvaneKit/Core/ChangeFeed.hpp"
#include "QuorvaneKit/Core/Workspaces.hpp"
#include "QuorvaneKit/Documents/DocumentRequests.hpp"

namespace quorvane {

awaitable<ChangeList> listChanges(SenderRef sender, std::optional<qstring> cursor, std::vector<ChangeKind> kinds,
                                  std::optional<std::int64_t> workspaceID, std::optional<std::int64_t> limit) {
  ListChangesRequest request{.cursor = std::move(cursor), .kinds = std::move(kinds), .workspaceID = workspaceID,
                             .limit = limit};
  return sender->call<ChangeList>("listChanges", request);
}

awaitable<std::vector<Workspace>> listWorkspaces(SenderRef sender) {
  return sender->call<std::vector<Workspace>>("listWorkspaces");
}

awaitable<Workspace> createWorkspace(SenderRef sender, qstring title, std::optional<qstring> emoji,
                                     std::optional<PaletteColor> color) {
  CreateWorkspaceRequest request{.title = std::move(title), .emoji = std::move(emoji), .color = std::move(color)};
  return sender->call<Workspace>("createWorkspace", request);
}

awaitable<Workspace> deleteWorkspace(SenderRef sender, std::int64_t id) {
  return sender->call<Workspace>("deleteWorkspace", DeleteWorkspaceRequest{.id = id});
}

awaitable<Workspace> renameWorkspace(SenderRef sender, std::int64_t id, qstring title) {
  return sender->call<Workspace>("renameWorkspace", RenameWorkspaceRequest{.id = id, .title = std::move(title)});
}

awaitable<Workspace> setWorkspaceEmoji(SenderRef sender, std::int64_t id, std::optional<qstring> emoji) {
  return sender->call<Workspace>("setWorkspaceEmoji", SetWorkspaceEmojiRequest{.id = id, .emoji = std::move(emoji)});
}

awaitable<Workspace> setWorkspaceColor(SenderRef sender, std::int64_t id, PaletteColor color) {
  return sender->call<Workspace>("setWorkspaceColor", SetWorkspaceColorRequest{.id = id, .color = std::move(color)});
}

awaitable<Workspace> setWorkspaceTodayFolder(SenderRef sender, std::int64_t id, std::optional<std::int64_t> folderID) {
  SetWorkspaceTodayFolderRequest request{.id = id, .folderID = folderID};
  return sender->call<Workspace>("setWorkspaceTodayFolder", request);
}

awaitable<QuorvaneDocument> addAboutDocument(SenderRef sender, std::int64_t workspaceID) {
  return sender->call<QuorvaneDocument>("addAboutDocument", AddAboutDocumentRequest{.workspaceID = workspaceID});
}

awaitable<std::vector<Workspace>> reorderWorkspaces(SenderRef sender, std::vector<std::int64_t> ids) {
  return sender->call<std::vector<Workspace>>("reorderWorkspaces", ReorderWorkspacesRequest{.ids = std::move(ids)});
}

}  // namespace quorvane
