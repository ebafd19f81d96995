// Written by tools/catalogue from calls.table. Do not edit.
#pragma once

// Client, security and administration calls: paired clients, security settings and events, API keys
// and their events, telemetry, storage settings and experiments. Each call sends the server method
// of its own name and returns the reply's data decoded as its result; it checks nothing and passes
// every failure on unchanged. The sender is needed only while the call is made: its operation holds
// what it uses from then on (the client, and a keyed sender's key), so a temporary sender, or one
// dropped before the operation is awaited, is safe.

#include <cstdint>
#include <optional>
#include <vector>

#include "QuorvaneKit/Admin/ApiKeys.hpp"
#include "QuorvaneKit/Admin/BorrowedAutomations.hpp"
#include "QuorvaneKit/Admin/Clients.hpp"
#include "QuorvaneKit/Admin/Security.hpp"
#include "QuorvaneKit/Admin/Storage.hpp"
#include "QuorvaneKit/Admin/Telemetry.hpp"
#include "QuorvaneKit/Async/Async.hpp"
#include "QuorvaneKit/Wire/Text.hpp"

namespace quorvane {

class CommandSender;

// Clients, security and API keys.
awaitable<std::vector<ListedClient>> listClients(CommandSender& sender);
awaitable<PairedClient> registerChildClient(CommandSender& sender, qstring clientName, qstring certificate);
awaitable<PairedClient> deleteClient(CommandSender& sender, std::int64_t id);
awaitable<PairedClient> removeClient(CommandSender& sender, std::int64_t id);
awaitable<PairedClient> renameClient(CommandSender& sender, std::int64_t id, std::optional<qstring> name);
awaitable<PairedClient> setClientIcon(CommandSender& sender, std::int64_t id, std::optional<ClientIcon> icon);
awaitable<std::vector<PairedClient>> revokeOtherClients(CommandSender& sender);
awaitable<SecuritySettings> getSecuritySettings(CommandSender& sender);
awaitable<SecuritySettings> updateSecuritySettings(CommandSender& sender, PairingOpener pairingOpenedBy,
                                                   bool alertNewClient,
                                                   std::optional<std::int64_t> revokeInactiveAfterDays);
awaitable<SecurityEventPage> listSecurityEvents(CommandSender& sender, std::optional<std::int64_t> offset,
                                                std::optional<std::int64_t> limit);
awaitable<std::vector<ApiKey>> listApiKeys(CommandSender& sender);
awaitable<ApiKey> renameApiKey(CommandSender& sender, std::int64_t id, qstring name);
awaitable<ApiKey> setApiKeyAccess(CommandSender& sender, std::int64_t id, ApiKeyAccess access);
awaitable<ApiKey> revokeApiKey(CommandSender& sender, std::int64_t id);
awaitable<ApiKeyEventPage> listApiKeyEvents(CommandSender& sender, std::optional<std::int64_t> offset,
                                            std::optional<std::int64_t> limit);

// Telemetry, storage and experiments.
awaitable<TelemetryExport> exportTelemetry(CommandSender& sender, TelemetryRange range,
                                           std::vector<TelemetrySection> sections, bool slowOnly);
awaitable<StorageSettings> getStorageSettings(CommandSender& sender);
awaitable<StorageSettings> updateStorageSettings(CommandSender& sender, std::int64_t threadRetentionDays,
                                                 std::int64_t sessionRetentionDays, std::int64_t rewindRetentionDays,
                                                 std::int64_t deletedItemRetentionDays, std::int64_t memoryLimit);
awaitable<std::vector<ExperimentSetting>> listExperiments(CommandSender& sender);
awaitable<std::vector<ExperimentSetting>> setExperiment(CommandSender& sender, qstring key, bool enabled);

}  // namespace quorvane
