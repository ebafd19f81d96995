// Written by tools/mockgen from calls.table. Do not edit.

#include "Transport/Mock/MockCallRows.hpp"

#include "QuorvaneKit/Commands/ServiceAccountCalls.hpp"

namespace quorvane::testing {

std::vector<MockCallRow> mockServiceAccountCallsRows() {
  return {
      {"listAccountServices", [](CommandSender& s) { return shown(quorvane::listAccountServices(s)); }},
      {"beginServiceAuthentication", [](CommandSender& s) { return shown(quorvane::beginServiceAuthentication(s, {})); }},
      {"completeServiceAuthentication", [](CommandSender& s) { return shown(quorvane::completeServiceAuthentication(s, {}, {})); }},
      {"addSecretAccount", [](CommandSender& s) { return shown(quorvane::addSecretAccount(s, {}, {})); }},
      {"listServiceAccounts", [](CommandSender& s) { return shown(quorvane::listServiceAccounts(s)); }},
      {"deleteServiceAccount", [](CommandSender& s) { return shown(quorvane::deleteServiceAccount(s, {})); }},
  };
}

}  // namespace quorvane::testing
