// Written by tools/catalogue from calls.table. Do not edit.

#include "QuorvaneKit/Commands/ServiceAccountCalls.hpp"

#include "QuorvaneKit/Automations/Extensions.hpp"
#include "QuorvaneKit/Commands/detail/CallSupport.hpp"

namespace quorvane {

awaitable<std::vector<AccountService>> listAccountServices(SenderRef sender) {
  return sender->call<std::vector<AccountService>>("listAccountServices");
}

awaitable<ServiceAuthentication> beginServiceAuthentication(SenderRef sender, std::int64_t extensionID) {
  BeginServiceAuthenticationRequest request{.extensionID = extensionID};
  return sender->call<ServiceAuthentication>("beginServiceAuthentication", request);
}

awaitable<RedactedServiceAccount> completeServiceAuthentication(SenderRef sender, std::int64_t extensionID,
                                                                qstring code) {
  CompleteServiceAuthenticationRequest request{.extensionID = extensionID, .code = std::move(code)};
  return sender->call<RedactedServiceAccount>("completeServiceAuthentication", request);
}

awaitable<RedactedServiceAccount> addSecretAccount(SenderRef sender, std::int64_t extensionID, qstring secret) {
  AddSecretAccountRequest request{.extensionID = extensionID, .secret = std::move(secret)};
  return sender->call<RedactedServiceAccount>("addSecretAccount", request);
}

awaitable<std::vector<RedactedServiceAccount>> listServiceAccounts(SenderRef sender) {
  return sender->call<std::vector<RedactedServiceAccount>>("listServiceAccounts");
}

awaitable<RedactedServiceAccount> deleteServiceAccount(SenderRef sender, std::int64_t accountID) {
  DeleteServiceAccountRequest request{.accountID = accountID};
  return sender->call<RedactedServiceAccount>("deleteServiceAccount", request);
}

}  // namespace quorvane
