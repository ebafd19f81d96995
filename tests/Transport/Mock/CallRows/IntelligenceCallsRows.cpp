// Written by tools/mockgen from calls.table. Do not edit.

#include "Transport/Mock/MockCallRows.hpp"

#include "QuorvaneKit/Commands/IntelligenceCalls.hpp"

namespace quorvane::testing {

std::vector<MockCallRow> mockIntelligenceCallsRows() {
  return {
      {"updateModelCatalog", [](CommandSender& s) { return shown(quorvane::updateModelCatalog(s)); }},
      {"listIntelligenceEndpoints", [](CommandSender& s) { return shown(quorvane::listIntelligenceEndpoints(s)); }},
      {"createIntelligenceEndpoint", [](CommandSender& s) { return shown(quorvane::createIntelligenceEndpoint(s, {})); }},
      {"deleteIntelligenceEndpoint", [](CommandSender& s) { return shown(quorvane::deleteIntelligenceEndpoint(s, {})); }},
      {"setIntelligenceEndpointUsageUrl", [](CommandSender& s) { return shown(quorvane::setIntelligenceEndpointUsageUrl(s, {}, {})); }},
      {"setIntelligenceEndpointCacheMinutes", [](CommandSender& s) { return shown(quorvane::setIntelligenceEndpointCacheMinutes(s, {}, {})); }},
      {"setIntelligenceEndpointLongCache", [](CommandSender& s) { return shown(quorvane::setIntelligenceEndpointLongCache(s, {}, {})); }},
      {"addEndpointModel", [](CommandSender& s) { return shown(quorvane::addEndpointModel(s, {}, {}, {}, {})); }},
      {"addEndpointModels", [](CommandSender& s) { return shown(quorvane::addEndpointModels(s, {}, {})); }},
      {"removeEndpointModel", [](CommandSender& s) { return shown(quorvane::removeEndpointModel(s, {})); }},
      {"listEndpointModels", [](CommandSender& s) { return shown(quorvane::listEndpointModels(s, {})); }},
      {"listDecisionBackends", [](CommandSender& s) { return shown(quorvane::listDecisionBackends(s)); }},
      {"createDecisionBackend", [](CommandSender& s) { return shown(quorvane::createDecisionBackend(s, {}, {}, {})); }},
      {"useDecisionBackend", [](CommandSender& s) { return shown(quorvane::useDecisionBackend(s, {})); }},
      {"deleteDecisionBackend", [](CommandSender& s) { return shown(quorvane::deleteDecisionBackend(s, {})); }},
      {"setIntelligenceDefault", [](CommandSender& s) { return shown(quorvane::setIntelligenceDefault(s, {}, {})); }},
      {"listIntelligenceDefaults", [](CommandSender& s) { return shown(quorvane::listIntelligenceDefaults(s)); }},
      {"clearIntelligenceDefault", [](CommandSender& s) { return shown(quorvane::clearIntelligenceDefault(s, {})); }},
      {"listIntelligenceSpend", [](CommandSender& s) { return shown(quorvane::listIntelligenceSpend(s)); }},
      {"listIntelligenceDailyCosts", [](CommandSender& s) { return shown(quorvane::listIntelligenceDailyCosts(s, {}, {})); }},
      {"setIntelligenceSpendLimit", [](CommandSender& s) { return shown(quorvane::setIntelligenceSpendLimit(s, {}, {})); }},
      {"clearIntelligenceSpendLimit", [](CommandSender& s) { return shown(quorvane::clearIntelligenceSpendLimit(s, {})); }},
      {"getWebSearchSettings", [](CommandSender& s) { return shown(quorvane::getWebSearchSettings(s)); }},
      {"setWebSearchProvider", [](CommandSender& s) { return shown(quorvane::setWebSearchProvider(s, {}, {})); }},
      {"listCatalogModels", [](CommandSender& s) { return shown(quorvane::listCatalogModels(s, {}, {})); }},
      {"getIntelligenceThread", [](CommandSender& s) { return shown(quorvane::getIntelligenceThread(s, {})); }},
      {"listIntelligenceCostEvents", [](CommandSender& s) { return shown(quorvane::listIntelligenceCostEvents(s, {})); }},
      {"converse", [](CommandSender& s) { return shown(quorvane::converse(s, {}, {}, {}, {}, {})); }},
  };
}

}  // namespace quorvane::testing
