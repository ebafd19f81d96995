// Written by tools/catalogue from calls.table. Do not edit.
#pragma once

// Server calls: the server and its API keys, session messages, pairing a new client, the
// mesh-network sign-in, and running scripts, automations, tools and diagrams. Each call sends the
// server method of its own name and returns the reply's data decoded as its result; it checks
// nothing and passes every failure on unchanged. The sender is needed only while the call is made:
// its operation holds what it uses from then on (the client, and a keyed sender's key), so a
// temporary sender (`getApiServer(client->keyed("k"))`), or one dropped before the operation is
// awaited, is safe.

#include <cstdint>
#include <optional>
#include <vector>

#include "QuorvaneKit/Admin/Administration.hpp"
#include "QuorvaneKit/Admin/ApiKeys.hpp"
#include "QuorvaneKit/Admin/BorrowedAutomations.hpp"
#include "QuorvaneKit/Admin/Clients.hpp"
#include "QuorvaneKit/Admin/Tools.hpp"
#include "QuorvaneKit/Async/Async.hpp"
#include "QuorvaneKit/Automations/AutomationRuns.hpp"
#include "QuorvaneKit/Core/About.hpp"
#include "QuorvaneKit/Documents/Mermaid.hpp"
#include "QuorvaneKit/Sessions/SessionMessages.hpp"
#include "QuorvaneKit/Transport/SenderRef.hpp"
#include "QuorvaneKit/Wire/JSONValue.hpp"
#include "QuorvaneKit/Wire/Text.hpp"

namespace quorvane {

// Server, API keys and session messages.
awaitable<ApiServer> getApiServer(SenderRef sender);
awaitable<IssuedApiKey> createApiKey(SenderRef sender, qstring name, ApiKeyKind kind, ApiKeyAccess access);
awaitable<std::vector<SessionMessage>> listSessionMessages(SenderRef sender, std::int64_t sessionID,
                                                           std::optional<std::vector<std::int64_t>> ids);
awaitable<AboutResponse> about(SenderRef sender);
awaitable<WebBundle> webBundle(SenderRef sender);
awaitable<WebBundleHash> webBundleHash(SenderRef sender);

// Pairing and mesh network.
awaitable<PairingCode> beginPairing(SenderRef sender, PairingAddress address, ClientAccess access);
awaitable<PairingAccess> getPairingAccess(SenderRef sender);
awaitable<MeshStatus> getMeshStatus(SenderRef sender);
awaitable<MeshStatus> signInToTailscale(SenderRef sender);
awaitable<MeshStatus> signOutOfTailscale(SenderRef sender);

// Scripts, automations, tools and diagrams.
awaitable<qstring> runScript(SenderRef sender, qstring script, std::optional<ApiKeyAccess> access);
awaitable<qstring> runAutomation(SenderRef sender, std::int64_t workspaceID, AutomationReference automation,
                                 std::optional<JSONValue> args);
awaitable<std::vector<ToolListing>> listTools(SenderRef sender, ToolMode mode);
awaitable<ToolOutput> callTool(SenderRef sender, ToolMode mode, qstring name, JSONValue arguments);
awaitable<RenderedMermaid> renderMermaid(SenderRef sender, qstring source, std::optional<std::int64_t> width,
                                         MermaidFormat format);

}  // namespace quorvane
