// Written by tools/catalogue from calls.table. Do not edit.
#pragma once

// Change feed and workspace calls. Each call sends the server method of its own name and returns
// the reply's data decoded as its result; it checks nothing and passes every failure on unchanged.
// The sender is needed only while the call is made: its operation holds what it uses from then on
// (the client, and a keyed sender's key), so a temporary sender (`listChanges(client->keyed("k"),
// …)`), or one dropped before the operation is awaited, is safe.

#include <cstdint>
#include <optional>
#include <vector>

#include "QuorvaneKit/Async/Async.hpp"
#include "QuorvaneKit/Core/ChangeFeed.hpp"
#include "QuorvaneKit/Core/Palette.hpp"
#include "QuorvaneKit/Core/Workspaces.hpp"
#include "QuorvaneKit/Documents/Documents.hpp"
#include "QuorvaneKit/Transport/SenderRef.hpp"
#include "QuorvaneKit/Wire/Text.hpp"

namespace quorvane {

// Change feed.
awaitable<ChangeList> listChanges(SenderRef sender, std::optional<qstring> cursor, std::vector<ChangeKind> kinds,
                                  std::optional<std::int64_t> workspaceID, std::optional<std::int64_t> limit);

// Workspaces.
awaitable<std::vector<Workspace>> listWorkspaces(SenderRef sender);
awaitable<Workspace> createWorkspace(SenderRef sender, qstring title, std::optional<qstring> emoji,
                                     std::optional<PaletteColor> color);
awaitable<Workspace> deleteWorkspace(SenderRef sender, std::int64_t id);
awaitable<Workspace> renameWorkspace(SenderRef sender, std::int64_t id, qstring title);
awaitable<Workspace> setWorkspaceEmoji(SenderRef sender, std::int64_t id, std::optional<qstring> emoji);
awaitable<Workspace> setWorkspaceColor(SenderRef sender, std::int64_t id, PaletteColor color);
awaitable<Workspace> setWorkspaceTodayFolder(SenderRef sender, std::int64_t id, std::optional<std::int64_t> folderID);
awaitable<QuorvaneDocument> addAboutDocument(SenderRef sender, std::int64_t workspaceID);
awaitable<std::vector<Workspace>> reorderWorkspaces(SenderRef sender, std::vector<std::int64_t> ids);

}  // namespace quorvane
