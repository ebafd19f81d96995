// Written by tools/catalogue from calls.table. Do not edit.

#include "QuorvaneKit/Commands/AdministrationCalls.hpp"

#include "QuorvaneKit/Admin/ApiKeys.hpp"
#include "QuorvaneKit/Admin/Clients.hpp"
#include "QuorvaneKit/Admin/Security.hpp"
#include "QuorvaneKit/Admin/Storage.hpp"
#include "QuorvaneKit/Admin/Telemetry.hpp"
#include "QuorvaneKit/Commands/detail/CallSupport.hpp"

namespace quorvane {

awaitable<std::vector<ListedClient>> listClients(CommandSender& sender) {
  return sender.call<std::vector<ListedClient>>("listClients");
}

awaitable<PairedClient> registerChildClient(CommandSender& sender, qstring clientName, qstring certificate) {
  RegisterChildClientRequest request{.clientName = std::move(clientName), .certificate = std::move(certificate)};
  return sender.call<PairedClient>("registerChildClient", request);
}

awaitable<PairedClient> deleteClient(CommandSender& sender, std::int64_t id) {
  return sender.call<PairedClient>("deleteClient", DeleteClientRequest{.id = id});
}

awaitable<PairedClient> removeClient(CommandSender& sender, std::int64_t id) {
  return sender.call<PairedClient>("removeClient", RemoveClientRequest{.id = id});
}

awaitable<PairedClient> renameClient(CommandSender& sender, std::int64_t id, std::optional<qstring> name) {
  return sender.call<PairedClient>("renameClient", RenameClientRequest{.id = id, .name = std::move(name)});
}

awaitable<PairedClient> setClientIcon(CommandSender& sender, std::int64_t id, std::optional<ClientIcon> icon) {
  return sender.call<PairedClient>("setClientIcon", SetClientIconRequest{.id = id, .icon = std::move(icon)});
}

awaitable<std::vector<PairedClient>> revokeOtherClients(CommandSender& sender) {
  return sender.call<std::vector<PairedClient>>("revokeOtherClients");
}

awaitable<SecuritySettings> getSecuritySettings(CommandSender& sender) {
  return sender.call<SecuritySettings>("getSecuritySettings");
}

awaitable<SecuritySettings> updateSecuritySettings(CommandSender& sender, PairingOpener pairingOpenedBy,
                                                   bool alertNewClient,
                                                   std::optional<std::int64_t> revokeInactiveAfterDays) {
  UpdateSecuritySettingsRequest request{.pairingOpenedBy = std::move(pairingOpenedBy), .alertNewClient = alertNewClient,
                                        .revokeInactiveAfterDays = revokeInactiveAfterDays};
  return sender.call<SecuritySettings>("updateSecuritySettings", request);
}

awaitable<SecurityEventPage> listSecurityEvents(CommandSender& sender, std::optional<std::int64_t> offset,
                                                std::optional<std::int64_t> limit) {
  ListSecurityEventsRequest request{.offset = offset, .limit = limit};
  return sender.call<SecurityEventPage>("listSecurityEvents", request);
}

awaitable<std::vector<ApiKey>> listApiKeys(CommandSender& sender) {
  return sender.call<std::vector<ApiKey>>("listApiKeys");
}

awaitable<ApiKey> renameApiKey(CommandSender& sender, std::int64_t id, qstring name) {
  return sender.call<ApiKey>("renameApiKey", RenameApiKeyRequest{.id = id, .name = std::move(name)});
}

awaitable<ApiKey> setApiKeyAccess(CommandSender& sender, std::int64_t id, ApiKeyAccess access) {
  return sender.call<ApiKey>("setApiKeyAccess", SetApiKeyAccessRequest{.id = id, .access = std::move(access)});
}

awaitable<ApiKey> revokeApiKey(CommandSender& sender, std::int64_t id) {
  return sender.call<ApiKey>("revokeApiKey", RevokeApiKeyRequest{.id = id});
}

awaitable<ApiKeyEventPage> listApiKeyEvents(CommandSender& sender, std::optional<std::int64_t> offset,
                                            std::optional<std::int64_t> limit) {
  return sender.call<ApiKeyEventPage>("listApiKeyEvents", ListApiKeyEventsRequest{.offset = offset, .limit = limit});
}

awaitable<TelemetryExport> exportTelemetry(CommandSender& sender, TelemetryRange range,
                                           std::vector<TelemetrySection> sections, bool slowOnly) {
  ExportTelemetryRequest request{.range = std::move(range), .sections = std::move(sections), .slowOnly = slowOnly};
  return sender.call<TelemetryExport>("exportTelemetry", request);
}

awaitable<StorageSettings> getStorageSettings(CommandSender& sender) {
  return sender.call<StorageSettings>("getStorageSettings");
}

awaitable<StorageSettings> updateStorageSettings(CommandSender& sender, std::int64_t threadRetentionDays,
                                                 std::int64_t sessionRetentionDays, std::int64_t rewindRetentionDays,
                                                 std::int64_t deletedItemRetentionDays, std::int64_t memoryLimit) {
  UpdateStorageSettingsRequest request{.threadRetentionDays = threadRetentionDays,
                                       .sessionRetentionDays = sessionRetentionDays,
                                       .rewindRetentionDays = rewindRetentionDays,
                                       .deletedItemRetentionDays = deletedItemRetentionDays,
                                       .memoryLimit = memoryLimit};
  return sender.call<StorageSettings>("updateStorageSettings", request);
}

awaitable<std::vector<ExperimentSetting>> listExperiments(CommandSender& sender) {
  return sender.call<std::vector<ExperimentSetting>>("listExperiments");
}

awaitable<std::vector<ExperimentSetting>> setExperiment(CommandSender& sender, qstring key, bool enabled) {
  SetExperimentRequest request{.key = std::move(key), .enabled = enabled};
  return sender.call<std::vector<ExperimentSetting>>("setExperiment", request);
}

}  // namespace quorvane
