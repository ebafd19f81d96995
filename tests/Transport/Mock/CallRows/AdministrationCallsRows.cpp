// Written by tools/mockgen from calls.table. Do not edit.

#include "Transport/Mock/MockCallRows.hpp"

#include "QuorvaneKit/Commands/AdministrationCalls.hpp"

namespace quorvane::testing {

std::vector<MockCallRow> mockAdministrationCallsRows() {
  return {
      {"listClients", [](CommandSender& s) { return shown(quorvane::listClients(s)); }},
      {"registerChildClient", [](CommandSender& s) { return shown(quorvane::registerChildClient(s, {}, {})); }},
      {"deleteClient", [](CommandSender& s) { return shown(quorvane::deleteClient(s, {})); }},
      {"removeClient", [](CommandSender& s) { return shown(quorvane::removeClient(s, {})); }},
      {"renameClient", [](CommandSender& s) { return shown(quorvane::renameClient(s, {}, {})); }},
      {"setClientIcon", [](CommandSender& s) { return shown(quorvane::setClientIcon(s, {}, {})); }},
      {"revokeOtherClients", [](CommandSender& s) { return shown(quorvane::revokeOtherClients(s)); }},
      {"getSecuritySettings", [](CommandSender& s) { return shown(quorvane::getSecuritySettings(s)); }},
      {"updateSecuritySettings", [](CommandSender& s) { return shown(quorvane::updateSecuritySettings(s, {}, {}, {})); }},
      {"listSecurityEvents", [](CommandSender& s) { return shown(quorvane::listSecurityEvents(s, {}, {})); }},
      {"listApiKeys", [](CommandSender& s) { return shown(quorvane::listApiKeys(s)); }},
      {"renameApiKey", [](CommandSender& s) { return shown(quorvane::renameApiKey(s, {}, {})); }},
      {"setApiKeyAccess", [](CommandSender& s) { return shown(quorvane::setApiKeyAccess(s, {}, {})); }},
      {"revokeApiKey", [](CommandSender& s) { return shown(quorvane::revokeApiKey(s, {})); }},
      {"listApiKeyEvents", [](CommandSender& s) { return shown(quorvane::listApiKeyEvents(s, {}, {})); }},
      {"exportTelemetry", [](CommandSender& s) { return shown(quorvane::exportTelemetry(s, {}, {}, {})); }},
      {"getStorageSettings", [](CommandSender& s) { return shown(quorvane::getStorageSettings(s)); }},
      {"updateStorageSettings", [](CommandSender& s) { return shown(quorvane::updateStorageSettings(s, {}, {}, {}, {}, {})); }},
      {"listExperiments", [](CommandSender& s) { return shown(quorvane::listExperiments(s)); }},
      {"setExperiment", [](CommandSender& s) { return shown(quorvane::setExperiment(s, {}, {})); }},
  };
}

}  // namespace quorvane::testing
