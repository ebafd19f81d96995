// Written by tools/catalogue from calls.table. Do not edit.

#include "QuorvaneKit/Commands/ServerCalls.hpp"

#include "QuorvaneKit/Admin/ApiKeys.hpp"
#include "QuorvaneKit/Admin/Clients.hpp"
#include "QuorvaneKit/Admin/Tools.hpp"
#include "QuorvaneKit/Automations/AutomationRuns.hpp"
#include "QuorvaneKit/Commands/detail/CallSupport.hpp"
#include "QuorvaneKit/Documents/Mermaid.hpp"
#include "QuorvaneKit/Sessions/SessionRequests.hpp"

namespace quorvane {

awaitable<ApiServer> getApiServer(SenderRef sender) {
  return sender->call<ApiServer>("getApiServer");
}

awaitable<IssuedApiKey> createApiKey(SenderRef sender, qstring name, ApiKeyKind kind, ApiKeyAccess access) {
  CreateApiKeyRequest request{.name = std::move(name), .kind = std::move(kind), .access = std::move(access)};
  return sender->call<IssuedApiKey>("createApiKey", request);
}

awaitable<std::vector<SessionMessage>> listSessionMessages(SenderRef sender, std::int64_t sessionID,
                                                           std::optional<std::vector<std::int64_t>> ids) {
  ListSessionMessagesRequest request{.sessionID = sessionID, .ids = std::move(ids)};
  return sender->call<std::vector<SessionMessage>>("listSessionMessages", request);
}

awaitable<AboutResponse> about(SenderRef sender) {
  return sender->call<AboutResponse>("about");
}

awaitable<WebBundle> webBundle(SenderRef sender) {
  return sender->call<WebBundle>("webBundle");
}

awaitable<WebBundleHash> webBundleHash(SenderRef sender) {
  return sender->call<WebBundleHash>("webBundleHash");
}

awaitable<PairingCode> beginPairing(SenderRef sender, PairingAddress address, ClientAccess access) {
  BeginPairingRequest request{.address = std::move(address), .access = std::move(access)};
  return sender->call<PairingCode>("beginPairing", request);
}

awaitable<PairingAccess> getPairingAccess(SenderRef sender) {
  return sender->call<PairingAccess>("getPairingAccess");
}

awaitable<MeshStatus> getMeshStatus(SenderRef sender) {
  return sender->call<MeshStatus>("getMeshStatus");
}

awaitable<MeshStatus> signInToTailscale(SenderRef sender) {
  return sender->call<MeshStatus>("signInToTailscale");
}

awaitable<MeshStatus> signOutOfTailscale(SenderRef sender) {
  return sender->call<MeshStatus>("signOutOfTailscale");
}

awaitable<qstring> runScript(SenderRef sender, qstring script, std::optional<ApiKeyAccess> access) {
  return sender->call<qstring>("runScript", RunScriptRequest{.script = std::move(script), .access = std::move(access)});
}

awaitable<qstring> runAutomation(SenderRef sender, std::int64_t workspaceID, AutomationReference automation,
                                 std::optional<JSONValue> args) {
  RunAutomationRequest request{.workspaceID = workspaceID, .automation = std::move(automation),
                               .args = std::move(args)};
  return sender->call<qstring>("runAutomation", request);
}

awaitable<std::vector<ToolListing>> listTools(SenderRef sender, ToolMode mode) {
  return sender->call<std::vector<ToolListing>>("listTools", ListToolsRequest{.mode = std::move(mode)});
}

awaitable<ToolOutput> callTool(SenderRef sender, ToolMode mode, qstring name, JSONValue arguments) {
  CallToolRequest request{.mode = std::move(mode), .name = std::move(name), .arguments = std::move(arguments)};
  return sender->call<ToolOutput>("callTool", request);
}

awaitable<RenderedMermaid> renderMermaid(SenderRef sender, qstring source, std::optional<std::int64_t> width,
                                         MermaidFormat format) {
  RenderMermaidRequest request{.source = std::move(source), .width = width, .format = std::move(format)};
  return sender->call<RenderedMermaid>("renderMermaid", request);
}

}  // namespace quorvane
