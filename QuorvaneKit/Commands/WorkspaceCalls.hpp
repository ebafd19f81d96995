// Written by tools/catalogue from calls.table. Do not edit.
#pragma once

// Change feed and workspace calls. Each call sends the server method of its own name and returns
// the reply's data decoded as its result; it checks nothing and passes every failure on unchanged.
// The sender is needed only while the call is made: its operation holds what it uses from then on
// (the client, and a keyed sender's key), so a temporary sender, or one dropped before the
// operation is awaited, is safe.

#include <cstdint>
#include <optional>
#include <vector>

#include "QuorvaneKit/Async/Async.hpp"
#include "QuorvaneKit/Core/ChangeFeed.hpp"
#include "QuorvaneKit/Core/Palette.hpp"
#include "QuorvaneKit/Core/Workspaces.hpp"
#include "QuorvaneKit/Documents/Documents.hpp"
#include "QuorvaneKit/Wire/Text.hpp"

namespace quorvane {

class CommandSender;

// Change feed.
awaitable<ChangeList> listChanges(CommandSender& sender, std::optional<qstring> cursor, std::vector<ChangeKind> kinds,
                                  std::optional<std::int64_t> workspaceID, std::optional<std::int64_t> limit);

// Workspaces.
awaitable<std::vector<Workspace>> listWorkspaces(CommandSender& sender);
awaitable<Workspace> createWorkspace(CommandSender& sender, qstring title, std::optional<qstring> emoji,
                                     std::optional<PaletteColor> color);
awaitable<Workspace> deleteWorkspace(CommandSender& sender, std::int64_t id);
awaitable<Workspace> renameWorkspace(CommandSender& sender, std::int64_t id, qstring title);
awaitable<Workspace> setWorkspaceEmoji(CommandSender& sender, std::int64_t id, std::optional<qstring> emoji);
awaitable<Workspace> setWorkspaceColor(CommandSender& sender, std::int64_t id, PaletteColor color);
awaitable<Workspace> setWorkspaceTodayFolder(CommandSender& sender, std::int64_t id,
                                             std::optional<std::int64_t> folderID);
awaitable<QuorvaneDocument> addAboutDocument(CommandSender& sender, std::int64_t workspaceID);
awaitable<std::vector<Workspace>> reorderWorkspaces(CommandSender& sender, std::vector<std::int64_t> ids);

}  // namespace quorvane
