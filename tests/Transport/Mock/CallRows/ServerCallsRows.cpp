// Written by tools/mockgen from calls.table. Do not edit.

#include "Transport/Mock/MockCallRows.hpp"

#include "QuorvaneKit/Commands/ServerCalls.hpp"

namespace quorvane::testing {

std::vector<MockCallRow> mockServerCallsRows() {
  return {
      {"getApiServer", [](CommandSender& s) { return shown(quorvane::getApiServer(s)); }},
      {"createApiKey", [](CommandSender& s) { return shown(quorvane::createApiKey(s, {}, {}, {})); }},
      {"listSessionMessages", [](CommandSender& s) { return shown(quorvane::listSessionMessages(s, {}, {})); }},
      {"about", [](CommandSender& s) { return shown(quorvane::about(s)); }},
      {"webBundle", [](CommandSender& s) { return shown(quorvane::webBundle(s)); }},
      {"webBundleHash", [](CommandSender& s) { return shown(quorvane::webBundleHash(s)); }},
      {"beginPairing", [](CommandSender& s) { return shown(quorvane::beginPairing(s, {}, {})); }},
      {"getPairingAccess", [](CommandSender& s) { return shown(quorvane::getPairingAccess(s)); }},
      {"getMeshStatus", [](CommandSender& s) { return shown(quorvane::getMeshStatus(s)); }},
      {"signInToTailscale", [](CommandSender& s) { return shown(quorvane::signInToTailscale(s)); }},
      {"signOutOfTailscale", [](CommandSender& s) { return shown(quorvane::signOutOfTailscale(s)); }},
      {"runScript", [](CommandSender& s) { return shown(quorvane::runScript(s, {}, {})); }},
      {"runAutomation", [](CommandSender& s) { return shown(quorvane::runAutomation(s, {}, {}, {})); }},
      {"listTools", [](CommandSender& s) { return shown(quorvane::listTools(s, {})); }},
      {"callTool", [](CommandSender& s) { return shown(quorvane::callTool(s, {}, {}, {})); }},
      {"renderMermaid", [](CommandSender& s) { return shown(quorvane::renderMermaid(s, {}, {}, {})); }},
  };
}

}  // namespace quorvane::testing
