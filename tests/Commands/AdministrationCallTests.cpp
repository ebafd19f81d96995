// Client, security and administration calls.

#include "CallTables.hpp"
#include "QuorvaneKit/Commands/AdministrationCalls.hpp"

namespace quorvane::testing {

// Checks that the typed calls for clients, security settings, API keys, telemetry, storage and
// experiments turn their arguments into the right JSON records. A row gives the result type, a
// lambda that makes one call on the sender it is handed, and the record expected for it; the row
// for revoking other clients also gives an empty list as its reply. The lambdas take the sender as
// auto&, so they are not tied to one sender type. The test at the end passes the whole table to
// runRows, so a new call is covered by adding a row here.
std::vector<CallRow> administrationCallRows() {
  // An absent optional leaves its key out and is not written as null: renaming client 5 with no
  // name sends only the id, and with "Phone" adds the name. If all the arguments are absent, args
  // stays as an empty object, as for listSecurityEvents, while calls without parameters, such as
  // listClients, have no args at all. Empty lists and false are still written, as in the first
  // telemetry row. The storage row passes 30, 60, 7, 14 and 512, all different, so two swapped
  // numbers would change the record instead of going unnoticed.
  return {
      row<list<ListedClient>>([](auto& s) { return listClients(s); }, R"({"type":"listClients"})"),
      row<PairedClient>([](auto& s) { return registerChildClient(s, "Watch", "MIIB..."); },
                        R"({"type":"registerChildClient","args":{"client_name":"Watch","certificate":"MIIB..."}})"),
      row<PairedClient>([](auto& s) { return deleteClient(s, 5); }, R"({"type":"deleteClient","args":{"id":5}})"),
      row<PairedClient>([](auto& s) { return removeClient(s, 5); }, R"({"type":"removeClient","args":{"id":5}})"),
      row<PairedClient>([](auto& s) { return renameClient(s, 5, std::nullopt); }, R"({"type":"renameClient","args":{"id":5}})"),
      row<PairedClient>([](auto& s) { return renameClient(s, 5, "Phone"); },
                        R"({"type":"renameClient","args":{"id":5,"name":"Phone"}})"),
      row<PairedClient>([](auto& s) { return setClientIcon(s, 5, std::nullopt); }, R"({"type":"setClientIcon","args":{"id":5}})"),
      row<PairedClient>([](auto& s) { return setClientIcon(s, 5, ClientIcon::init("fridge")); },
                        R"({"type":"setClientIcon","args":{"id":5,"icon":"fridge"}})"),
      row<list<PairedClient>>([](auto& s) { return revokeOtherClients(s); }, R"({"type":"revokeOtherClients"})", "[]"),
      row<SecuritySettings>([](auto& s) { return getSecuritySettings(s); }, R"({"type":"getSecuritySettings"})"),
      row<SecuritySettings>([](auto& s) { return updateSecuritySettings(s, PairingOpener::localClients, true, std::nullopt); },
                            R"({"type":"updateSecuritySettings","args":{"pairing_opened_by":"localClients","alert_new_client":true}})"),
      row<SecuritySettings>([](auto& s) { return updateSecuritySettings(s, PairingOpener::anyClient, false, 90); },
                            R"({"type":"updateSecuritySettings","args":{"pairing_opened_by":"anyClient","alert_new_client":false,"revoke_inactive_after_days":90}})"),
      row<SecurityEventPage>([](auto& s) { return listSecurityEvents(s, std::nullopt, std::nullopt); },
                             R"({"type":"listSecurityEvents","args":{}})"),
      row<SecurityEventPage>([](auto& s) { return listSecurityEvents(s, 40, 20); },
                             R"({"type":"listSecurityEvents","args":{"offset":40,"limit":20}})"),
      row<list<ApiKey>>([](auto& s) { return listApiKeys(s); }, R"({"type":"listApiKeys"})"),
      row<ApiKey>([](auto& s) { return renameApiKey(s, 7, "CI"); }, R"({"type":"renameApiKey","args":{"id":7,"name":"CI"}})"),
      row<ApiKey>([](auto& s) { return setApiKeyAccess(s, 7, ApiKeyAccess::readWrite); },
                  R"({"type":"setApiKeyAccess","args":{"id":7,"access":"readWrite"}})"),
      row<ApiKey>([](auto& s) { return revokeApiKey(s, 7); }, R"({"type":"revokeApiKey","args":{"id":7}})"),
      row<ApiKeyEventPage>([](auto& s) { return listApiKeyEvents(s, std::nullopt, std::nullopt); },
                           R"({"type":"listApiKeyEvents","args":{}})"),
      row<ApiKeyEventPage>([](auto& s) { return listApiKeyEvents(s, std::nullopt, 10); },
                           R"({"type":"listApiKeyEvents","args":{"limit":10}})"),

      row<TelemetryExport>([](auto& s) { return exportTelemetry(s, TelemetryRange::day, {}, false); },
                           R"({"type":"exportTelemetry","args":{"range":"day","sections":[],"slow_only":false}})"),
      row<TelemetryExport>(
          [](auto& s) { return exportTelemetry(s, TelemetryRange::week, {TelemetrySection::system, TelemetrySection::models}, true); },
          R"({"type":"exportTelemetry","args":{"range":"week","sections":["system","models"],"slow_only":true}})"),
      row<StorageSettings>([](auto& s) { return getStorageSettings(s); }, R"({"type":"getStorageSettings"})"),
      row<StorageSettings>([](auto& s) { return updateStorageSettings(s, 30, 60, 7, 14, 512); },
                           R"({"type":"updateStorageSettings","args":{"thread_retention_days":30,"session_retention_days":60,)"
                           R"("rewind_retention_days":7,"deleted_item_retention_days":14,"memory_limit":512}})"),
      row<list<ExperimentSetting>>([](auto& s) { return listExperiments(s); }, R"({"type":"listExperiments"})"),
      row<list<ExperimentSetting>>([](auto& s) { return setExperiment(s, "fastSync", true); },
                                   R"({"type":"setExperiment","args":{"key":"fastSync","enabled":true}})"),
  };
}

// The whole table runs as one test case and is built afresh for it.
TEST(AdministrationCalls, SendTheirRecordsAndReadTheirResults) { runRows(administrationCallRows()); }

}  // namespace quorvane::testing
