// Written by tools/catalogue from calls.table. Do not edit.
#pragma once

// Extension calls: registering, previewing and uninstalling script extensions, their permissions,
// hooks and offered functions, the extension registries and updates, calling an extension and
// sending a notification. Each call sends the server method of its own name and returns the reply's
// data decoded as its result; it checks nothing and passes every failure on unchanged. The sender
// is needed only while the call is made: its operation holds what it uses from then on (the client,
// and a keyed sender's key), so a temporary sender (`registerExtension(client->keyed("k"), …)`), or
// one dropped before the operation is awaited, is safe.

#include <cstdint>
#include <optional>
#include <vector>

#include "QuorvaneKit/Async/Async.hpp"
#include "QuorvaneKit/Automations/Extensions.hpp"
#include "QuorvaneKit/Automations/HookKind.hpp"
#include "QuorvaneKit/Transport/SenderRef.hpp"
#include "QuorvaneKit/Wire/JSONValue.hpp"
#include "QuorvaneKit/Wire/Text.hpp"

namespace quorvane {
awaitable<void> registerExtension(SenderRef sender, qstring script, bool allowOverwrite);
awaitable<void> sendNotification(SenderRef sender, qstring title, std::optional<qstring> message);
awaitable<void> uninstallExtension(SenderRef sender, std::int64_t extensionID);
awaitable<std::vector<ExtensionSummary>> listExtensions(SenderRef sender);
awaitable<std::vector<ExtensionPermission>> listExtensionPermissions(SenderRef sender,
                                                                     std::vector<std::int64_t> extensionIDs);
awaitable<void> setExtensionPermission(SenderRef sender, std::int64_t extensionID, ExtensionPermissionKind permission,
                                       bool enabled);
awaitable<std::vector<ExtensionHook>> listExtensionHooks(SenderRef sender, std::vector<std::int64_t> extensionIDs);
awaitable<std::vector<ExtensionOfferedFunction>> listExtensionServiceFunctions(SenderRef sender,
                                                                               std::vector<std::int64_t> extensionIDs);
awaitable<void> setExtensionHook(SenderRef sender, std::int64_t extensionID, HookKind hook, bool enabled);
awaitable<std::vector<RegistrySection>> searchExtensionRegistries(SenderRef sender, qstring query);
awaitable<std::vector<ExtensionUpdate>> listExtensionUpdates(SenderRef sender);
awaitable<std::vector<ExtensionUpdate>> checkExtensionUpdates(SenderRef sender);
awaitable<ExtensionPreview> previewExtension(SenderRef sender, qstring sourceURL);
awaitable<ExtensionPreview> previewExtensionScript(SenderRef sender, qstring script);
awaitable<ExtensionCallResult> callExtension(SenderRef sender, qstring identifier, qstring name,
                                             std::optional<JSONValue> args);

}  // namespace quorvane
