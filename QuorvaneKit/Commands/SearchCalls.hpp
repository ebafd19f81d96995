// Written by tools/catalogue from calls.table. Do not edit.
#pragma once

// Search, documentation and module calls: searching a workspace, the server's documentation texts,
// and switching the optional modules of a workspace. Each call sends the server method of its own
// name and returns the reply's data decoded as its result; it checks nothing and passes every
// failure on unchanged. The sender is needed only while the call is made: its operation holds what
// it uses from then on (the client, and a keyed sender's key), so a temporary sender
// (`searchWorkspace(client->keyed("k"), …)`), or one dropped before the operation is awaited, is
// safe.

#include <cstdint>
#include <vector>

#include "QuorvaneKit/Admin/Administration.hpp"
#include "QuorvaneKit/Async/Async.hpp"
#include "QuorvaneKit/Core/WorkspaceModules.hpp"
#include "QuorvaneKit/Core/WorkspaceSearch.hpp"
#include "QuorvaneKit/Transport/SenderRef.hpp"
#include "QuorvaneKit/Wire/Text.hpp"

namespace quorvane {

// Search and documentation.
awaitable<std::vector<SearchResult>> searchWorkspace(SenderRef sender, std::int64_t workspaceID, qstring query);
awaitable<DocumentationResponse> documentation(SenderRef sender);
awaitable<ModuleDocumentationResponse> moduleDocumentation(SenderRef sender);
awaitable<DocumentationResponse> extensionDocumentation(SenderRef sender);

// Modules.
awaitable<std::vector<ModuleSetting>> listWorkspaceModules(SenderRef sender, std::int64_t workspaceID);
awaitable<std::vector<ModuleSetting>> setModuleEnabled(SenderRef sender, std::int64_t workspaceID, Module module,
                                                       bool enabled);

}  // namespace quorvane
