// Written by tools/catalogue from calls.table. Do not edit.
#pragma once

// Service account calls: the outside services for which extensions can hold accounts, connecting an
// account through a two-step sign-in or with a secret, and listing and deleting accounts. Answers
// carry no credential. Each call sends the server method of its own name and returns the reply's
// data decoded as its result; it checks nothing and passes every failure on unchanged. The sender
// is needed only while the call is made: its operation holds what it uses from then on (the client,
// and a keyed sender's key), so a temporary sender (`listAccountServices(client->keyed("k"))`), or
// one dropped before the operation is awaited, is safe.

#include <cstdint>
#include <vector>

#include "QuorvaneKit/Async/Async.hpp"
#include "QuorvaneKit/Automations/Extensions.hpp"
#include "QuorvaneKit/Transport/SenderRef.hpp"
#include "QuorvaneKit/Wire/Text.hpp"

namespace quorvane {
awaitable<std::vector<AccountService>> listAccountServices(SenderRef sender);
awaitable<ServiceAuthentication> beginServiceAuthentication(SenderRef sender, std::int64_t extensionID);
awaitable<RedactedServiceAccount> completeServiceAuthentication(SenderRef sender, std::int64_t extensionID,
                                                                qstring code);
awaitable<RedactedServiceAccount> addSecretAccount(SenderRef sender, std::int64_t extensionID, qstring secret);
awaitable<std::vector<RedactedServiceAccount>> listServiceAccounts(SenderRef sender);
awaitable<RedactedServiceAccount> deleteServiceAccount(SenderRef sender, std::int64_t accountID);

}  // namespace quorvane
