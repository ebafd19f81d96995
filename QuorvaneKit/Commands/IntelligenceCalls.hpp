// Written by tools/catalogue from calls.table. Do not edit.
#pragma once

// Intelligence calls: the model catalogue, intelligence endpoints and their models, decision
// backends, the default model of each tier, spending and its limits, web search, threads, cost
// events and one conversation turn. Each call sends the server method of its own name and returns
// the reply's data decoded as its result; it checks nothing and passes every failure on unchanged.
// The sender is needed only while the call is made: its operation holds what it uses from then on
// (the client, and a keyed sender's key), so a temporary sender
// (`updateModelCatalog(client->keyed("k"))`), or one dropped before the operation is awaited, is
// safe.

#include <cstdint>
#include <optional>
#include <vector>

#include "QuorvaneKit/Async/Async.hpp"
#include "QuorvaneKit/Intelligence/Conversations.hpp"
#include "QuorvaneKit/Intelligence/DefaultsAndSearch.hpp"
#include "QuorvaneKit/Intelligence/EndpointModels.hpp"
#include "QuorvaneKit/Intelligence/Endpoints.hpp"
#include "QuorvaneKit/Intelligence/Spend.hpp"
#include "QuorvaneKit/Intelligence/Threads.hpp"
#include "QuorvaneKit/Transport/SenderRef.hpp"
#include "QuorvaneKit/Wire/Text.hpp"

namespace quorvane {
awaitable<void> updateModelCatalog(SenderRef sender);
awaitable<std::vector<RedactedIntelligenceEndpoint>> listIntelligenceEndpoints(SenderRef sender);
// Sends the caller's request record unchanged.
awaitable<RedactedIntelligenceEndpoint> createIntelligenceEndpoint(SenderRef sender,
                                                                   CreateIntelligenceEndpointRequest request);
awaitable<RedactedIntelligenceEndpoint> deleteIntelligenceEndpoint(SenderRef sender, std::int64_t id);
awaitable<RedactedIntelligenceEndpoint> setIntelligenceEndpointUsageUrl(SenderRef sender, std::int64_t id,
                                                                        std::optional<qstring> usageURL);
awaitable<RedactedIntelligenceEndpoint> setIntelligenceEndpointCacheMinutes(SenderRef sender, std::int64_t id,
                                                                            std::int64_t cacheMinutes);
awaitable<RedactedIntelligenceEndpoint> setIntelligenceEndpointLongCache(SenderRef sender, std::int64_t id,
                                                                         std::optional<LongCache> longCache);
awaitable<EndpointModel> addEndpointModel(SenderRef sender, std::int64_t endpointID, qstring modelIdentifier,
                                          std::optional<std::int64_t> contextSize, std::optional<ModelPrices> prices);
awaitable<std::vector<EndpointModel>> addEndpointModels(SenderRef sender, std::int64_t endpointID,
                                                        std::vector<qstring> modelIdentifiers);
awaitable<EndpointModel> removeEndpointModel(SenderRef sender, std::int64_t id);
awaitable<std::vector<EndpointModel>> listEndpointModels(SenderRef sender, std::optional<std::int64_t> endpointID);
awaitable<std::vector<DecisionBackend>> listDecisionBackends(SenderRef sender);
awaitable<DecisionBackend> createDecisionBackend(SenderRef sender, std::int64_t endpointID, qstring modelIdentifier,
                                                 std::optional<ModelPrices> prices);
awaitable<DecisionBackend> useDecisionBackend(SenderRef sender, std::int64_t id);
awaitable<DecisionBackend> deleteDecisionBackend(SenderRef sender, std::int64_t id);
awaitable<void> setIntelligenceDefault(SenderRef sender, IntelligenceTier tier, std::int64_t endpointModelID);
awaitable<std::vector<IntelligenceDefault>> listIntelligenceDefaults(SenderRef sender);
awaitable<void> clearIntelligenceDefault(SenderRef sender, IntelligenceTier tier);
awaitable<std::vector<IntelligenceSpend>> listIntelligenceSpend(SenderRef sender);
awaitable<std::vector<IntelligenceDailyCost>> listIntelligenceDailyCosts(SenderRef sender, std::int64_t days,
                                                                         std::optional<std::int64_t> agentWorkspaceID);
awaitable<std::vector<IntelligenceSpend>> setIntelligenceSpendLimit(SenderRef sender, SpendPeriod period,
                                                                    double amount);
awaitable<std::vector<IntelligenceSpend>> clearIntelligenceSpendLimit(SenderRef sender, SpendPeriod period);
awaitable<RedactedWebSearchSettings> getWebSearchSettings(SenderRef sender);
awaitable<RedactedWebSearchSettings> setWebSearchProvider(SenderRef sender, std::optional<WebSearchProvider> provider,
                                                          std::optional<qstring> apiKey);
awaitable<std::vector<CatalogModel>> listCatalogModels(SenderRef sender, std::optional<qstring> providerIdentifier,
                                                       std::optional<qstring> query);
awaitable<IntelligenceThreadDetail> getIntelligenceThread(SenderRef sender, std::int64_t threadID);
awaitable<std::vector<IntelligenceCostEvent>> listIntelligenceCostEvents(SenderRef sender, std::int64_t limit);
awaitable<ConverseReply> converse(SenderRef sender, qstring conversationID, std::optional<std::int64_t> workspaceID,
                                  std::optional<qstring> instructions, std::optional<ConversePreset> preset,
                                  std::vector<ConversationMessage> messages);

}  // namespace quorvane
