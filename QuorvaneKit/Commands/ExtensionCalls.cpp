// Written by tools/catalogue from calls.table. Do not edit.

#include "QuorvaneKit/Commands/ExtensionCalls.hpp"

#include "QuorvaneKit/Automations/AutomationRuns.hpp"
#include "QuorvaneKit/Automations/Extensions.hpp"
#include "QuorvaneKit/Commands/detail/CallSupport.hpp"

namespace quorvane {

awaitable<void> registerExtension(SenderRef sender, qstring script, bool allowOverwrite) {
  RegisterExtensionRequest request{.script = std::move(script), .allowOverwrite = allowOverwrite};
  return discardResult(sender->call<Ignored>("registerExtension", request));
}

awaitable<void> sendNotification(SenderRef sender, qstring title, std::optional<qstring> message) {
  SendNotificationRequest request{.title = std::move(title), .message = std::move(message)};
  return discardResult(sender->call<Ignored>("sendNotification", request));
}

awaitable<void> uninstallExtension(SenderRef sender, std::int64_t extensionID) {
  UninstallExtensionRequest request{.extensionID = extensionID};
  return discardResult(sender->call<Ignored>("uninstallExtension", request));
}

awaitable<std::vector<ExtensionSummary>> listExtensions(SenderRef sender) {
  return sender->call<std::vector<ExtensionSummary>>("listExtensions");
}

awaitable<std::vector<ExtensionPermission>> listExtensionPermissions(SenderRef sender,
                                                                     std::vector<std::int64_t> extensionIDs) {
  ListExtensionPermissionsRequest request{.extensionIDs = std::move(extensionIDs)};
  return sender->call<std::vector<ExtensionPermission>>("listExtensionPermissions", request);
}

awaitable<void> setExtensionPermission(SenderRef sender, std::int64_t extensionID, ExtensionPermissionKind permission,
                                       bool enabled) {
  SetExtensionPermissionRequest request{.extensionID = extensionID, .permission = std::move(permission),
                                        .enabled = enabled};
  return discardResult(sender->call<Ignored>("setExtensionPermission", request));
}

awaitable<std::vector<ExtensionHook>> listExtensionHooks(SenderRef sender, std::vector<std::int64_t> extensionIDs) {
  ListExtensionHooksRequest request{.extensionIDs = std::move(extensionIDs)};
  return sender->call<std::vector<ExtensionHook>>("listExtensionHooks", request);
}

awaitable<std::vector<ExtensionOfferedFunction>> listExtensionServiceFunctions(SenderRef sender,
                                                                               std::vector<std::int64_t> extensionIDs) {
  ListExtensionServiceFunctionsRequest request{.extensionIDs = std::move(extensionIDs)};
  return sender->call<std::vector<ExtensionOfferedFunction>>("listExtensionServiceFunctions", request);
}

awaitable<void> setExtensionHook(SenderRef sender, std::int64_t extensionID, HookKind hook, bool enabled) {
  SetExtensionHookRequest request{.extensionID = extensionID, .hook = std::move(hook), .enabled = enabled};
  return discardResult(sender->call<Ignored>("setExtensionHook", request));
}

awaitable<std::vector<RegistrySection>> searchExtensionRegistries(SenderRef sender, qstring query) {
  SearchExtensionRegistriesRequest request{.query = std::move(query)};
  return sender->call<std::vector<RegistrySection>>("searchExtensionRegistries", request);
}

awaitable<std::vector<ExtensionUpdate>> listExtensionUpdates(SenderRef sender) {
  return sender->call<std::vector<ExtensionUpdate>>("listExtensionUpdates");
}

awaitable<std::vector<ExtensionUpdate>> checkExtensionUpdates(SenderRef sender) {
  return sender->call<std::vector<ExtensionUpdate>>("checkExtensionUpdates");
}

awaitable<ExtensionPreview> previewExtension(SenderRef sender, qstring sourceURL) {
  return sender->call<ExtensionPreview>("previewExtension", PreviewExtensionRequest{.sourceURL = std::move(sourceURL)});
}

awaitable<ExtensionPreview> previewExtensionScript(SenderRef sender, qstring script) {
  PreviewExtensionScriptRequest request{.script = std::move(script)};
  return sender->call<ExtensionPreview>("previewExtensionScript", request);
}

awaitable<ExtensionCallResult> callExtension(SenderRef sender, qstring identifier, qstring name,
                                             std::optional<JSONValue> args) {
  CallExtensionRequest request{.identifier = std::move(identifier), .name = std::move(name), .args = std::move(args)};
  return sender->call<ExtensionCallResult>("callExtension", request);
}

}  // namespace quorvane
