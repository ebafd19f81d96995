// Written by tools/catalogue from calls.table. Do not edit.

#include "QuorvaneKit/Commands/AdministrationCalls.hpp"

#include "QuorvaneKit/Admin/ApiKeys.hpp"
#include "QuorvaneKit/Admin/Clients.hpp"
#include "QuorvaneKit/Admin/Security.hpp"
#include "QuorvaneKit/Admin/Storage.hpp"
#include "QuorvaneKit/Admin/Telemetry.hpp"
#include "QuorvaneKit/Commands/detail/CallSupport.hpp"

namespace quorvane {

awaitable<std::vector<ListedClient>> listClients(SenderRef sender) {
  return sender->call<std::vector<ListedClient>>("listClients");
}

awaitable<PairedClient> registerChildClient(SenderRef sender, qstring clientName, qstring certificate) {
  RegisterChildClientRequest request{.clientName = std::move(clientName), .certificate = std::move(certificate)};
  return sender->call<PairedClient>("registerChildClient", request);
}

awaitable<PairedClient> deleteClient(SenderRef sender, std::int64_t id) {
  return sender->call<PairedClient>("deleteClient", DeleteClientRequest{.id = id});
}

awaitable<PairedClient> removeClient(SenderRef sender, std::int64_t id) {
  return sender->call<PairedClient>("removeClient", RemoveClientRequest{.id = id});
}

awaitable<PairedClient> renameClient(SenderRef sender, std::int64_t id, std::optional<qstring> name) {
  return sender->call<PairedClient>("renameClient", RenameClientRequest{.id = id, .name = std::move(name)});
}

awaitable<PairedClient> setClientIcon(SenderRef sender, std::int64_t id, std::optional<ClientIcon> icon) {
  return sender->call<PairedClient>("setClientIcon", SetClientIconRequest{.id = id, .icon = std::move(icon)});
}

awaitable<std::vector<PairedClient>> revokeOtherClients(SenderRef sender) {
  return sender->call<std::vector<PairedClient>>("revokeOtherClients");
}

awaitable<SecuritySettings> getSecuritySettings(SenderRef sender) {
  return sender->call<SecuritySettings>("getSecuritySettings");
}

awaitable<SecuritySettings> updateSecuritySettings(SenderRef sender, PairingOpener pairingOpenedBy, bool alertNewClient,
                                                   std::optional<std::int64_t> revokeInactiveAfterDays) {
  UpdateSecuritySettingsRequest request{.pairingOpenedBy = std::move(pairingOpenedBy), .alertNewClient = alertNewClient,
                                        .revokeInactiveAfterDays = revokeInactiveAfterDays};
  return sender->call<SecuritySettings>("updateSecuritySettings", request);
}

awaitable<SecurityEventPage> listSecurityEvents(SenderRef sender, std::optional<std::int64_t> offset,
                                                std::optional<std::int64_t> limit) {
  ListSecurityEventsRequest request{.offset = offset, .limit = limit};
  return sender->call<SecurityEventPage>("listSecurityEvents", request);
}

awaitable<std::vector<ApiKey>> listApiKeys(SenderRef sender) {
  return sender->call<std::vector<ApiKey>>("listApiKeys");
}

awaitable<ApiKey> renameApiKey(SenderRef sender, std::int64_t id, qstring name) {
  return sender->call<ApiKey>("renameApiKey", RenameApiKeyRequest{.id = id, .name = std::move(name)});
}

awaitable<ApiKey> setApiKeyAccess(SenderRef sender, std::int64_t id, ApiKeyAccess access) {
  return sender->call<ApiKey>("setApiKeyAccess", SetApiKeyAccessRequest{.id = id, .access = std::move(access)});
}

awaitable<ApiKey> revokeApiKey(SenderRef sender, std::int64_t id) {
  return sender->call<ApiKey>("revokeApiKey", RevokeApiKeyRequest{.id = id});
}

awaitable<ApiKeyEventPage> listApiKeyEvents(SenderRef sender, std::optional<std::int64_t> offset,
                                            std::optional<std::int64_t> limit) {
  return sender->call<ApiKeyEventPage>("listApiKeyEvents", ListApiKeyEventsRequest{.offset = offset, .limit = limit});
}

awaitable<TelemetryExport> exportTelemetry(SenderRef sender, TelemetryRange range,
                                           std::vector<TelemetrySection> sections, bool slowOnly) {
  ExportTelemetryRequest request{.range = std::move(range), .sections = std::move(sections), .slowOnly = slowOnly};
  return sender->call<TelemetryExport>("exportTelemetry", request);
}

awaitable<StorageSettings> getStorageSettings(SenderRef sender) {
  return sender->call<StorageSettings>("getStorageSettings");
}

awaitable<StorageSettings> updateStorageSettings(SenderRef sender, std::int64_t threadRetentionDays,
                                                 std::int64_t sessionRetentionDays, std::int64_t rewindRetentionDays,
                                                 std::int64_t deletedItemRetentionDays, std::int64_t memoryLimit) {
  UpdateStorageSettingsRequest request{.threadRetentionDays = threadRetentionDays,
                                       .sessionRetentionDays = sessionRetentionDays,
                                       .rewindRetentionDays = rewindRetentionDays,
                                       .deletedItemRetentionDays = deletedItemRetentionDays,
                                       .memoryLimit = memoryLimit};
  return sender->call<StorageSettings>("updateStorageSettings", request);
}

awaitable<std::vector<ExperimentSetting>> listExperiments(SenderRef sender) {
  return sender->call<std::vector<ExperimentSetting>>("listExperiments");
}

awaitable<std::vector<ExperimentSetting>> setExperiment(SenderRef sender, qstring key, bool enabled) {
  SetExperimentRequest request{.key = std::move(key), .enabled = enabled};
  return sender->call<std::vector<ExperimentSetting>>("setExperiment", request);
}

}  // namespace quorvane
