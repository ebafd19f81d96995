// Written by tools/catalogue from calls.table. Do not edit.
#pragma once

// Client, security and administration calls: paired clients, security settings and events, API keys
// and their events, telemetry, storage settings and experiments. Each call sends the server method
// of its own name and returns the reply's data decoded as its result; it checks nothing and passes
// every failure on unchanged. The sender is needed only while the call is made: its operation holds
// what it uses from then on (the client, and a keyed sender's key), so a temporary sender
// (`listClients(client->keyed("k"))`), or one dropped before the operation is awaited, is safe.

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
#include "QuorvaneKit/Transport/SenderRef.hpp"
#include "QuorvaneKit/Wire/Text.hpp"

namespace quorvane {

// Clients, security and API keys.
awaitable<std::vector<ListedClient>> listClients(SenderRef sender);
awaitable<PairedClient> registerChildClient(SenderRef sender, qstring clientName, qstring certificate);
awaitable<PairedClient> deleteClient(SenderRef sender, std::int64_t id);
awaitable<PairedClient> removeClient(SenderRef sender, std::int64_t id);
awaitable<PairedClient> renameClient(SenderRef sender, std::int64_t id, std::optional<qstring> name);
awaitable<PairedClient> setClientIcon(SenderRef sender, std::int64_t id, std::optional<ClientIcon> icon);
awaitable<std::vector<PairedClient>> revokeOtherClients(SenderRef sender);
awaitable<SecuritySettings> getSecuritySettings(SenderRef sender);
awaitable<SecuritySettings> updateSecuritySettings(SenderRef sender, PairingOpener pairingOpenedBy, bool alertNewClient,
                                                   std::optional<std::int64_t> revokeInactiveAfterDays);
awaitable<SecurityEventPage> listSecurityEvents(SenderRef sender, std::optional<std::int64_t> offset,
                                                std::optional<std::int64_t> limit);
awaitable<std::vector<ApiKey>> listApiKeys(SenderRef sender);
awaitable<ApiKey> renameApiKey(SenderRef sender, std::int64_t id, qstring name);
awaitable<ApiKey> setApiKeyAccess(SenderRef sender, std::int64_t id, ApiKeyAccess access);
awaitable<ApiKey> revokeApiKey(SenderRef sender, std::int64_t id);
awaitable<ApiKeyEventPage> listApiKeyEvents(SenderRef sender, std::optional<std::int64_t> offset,
                                            std::optional<std::int64_t> limit);

// Telemetry, storage and experiments.
awaitable<TelemetryExport> exportTelemetry(SenderRef sender, TelemetryRange range,
                                           std::vector<TelemetrySection> sections, bool slowOnly);
awaitable<StorageSettings> getStorageSettings(SenderRef sender);
awaitable<StorageSettings> updateStorageSettings(SenderRef sender, std::int64_t threadRetentionDays,
                                                 std::int64_t sessionRetentionDays, std::int64_t rewindRetentionDays,
                                                 std::int64_t deletedItemRetentionDays, std::int64_t memoryLimit);
awaitable<std::vector<ExperimentSetting>> listExperiments(SenderRef sender);
awaitable<std::vector<ExperimentSetting>> setExperiment(SenderRef sender, qstring key, bool enabled);

}  // namespace quorvane
