// Written by tools/catalogue from calls.table. Do not edit.
#pragma once

// Intelligence calls: the model catalogue, intelligence endpoints and their models, decision
// backends, the default model of each tier, spending and its limits, web search, threads, cost
// events and one conversation turn. Each call sends the server method of its own name and returns
// the reply's data decoded as its result; it checks nothing and passes every failure on unchanged.
// The sender is needed only while the call is made: its operation holds what it uses from then on
// (the client, and a keyed sender's key), so a temporary sender, or one dropped before the
// operation is awaited, is safe.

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
#include "QuorvaneKit/Wire/Text.hpp"

namespace quorvane {

class CommandSender;
awaitable<void> updateModelCatalog(CommandSender& sender);
awaitable<std::vector<RedactedIntelligenceEndpoint>> listIntelligenceEndpoints(CommandSender& sender);
// Sends the caller's request record unchanged.
awaitable<RedactedIntelligenceEndpoint> createIntelligenceEndpoint(CommandSender& sender,
                                                                   CreateIntelligenceEndpointRequest request);
awaitable<RedactedIntelligenceEndpoint> deleteIntelligenceEndpoint(CommandSender& sender, std::int64_t id);
awaitable<RedactedIntelligenceEndpoint> setIntelligenceEndpointUsageUrl(CommandSender& sender, std::int64_t id,
                                                                        std::optional<qstring> usageURL);
awaitable<RedactedIntelligenceEndpoint> setIntelligenceEndpointCacheMinutes(CommandSender& sender, std::int64_t id,
                                                                            std::int64_t cacheMinutes);
awaitable<RedactedIntelligenceEndpoint> setIntelligenceEndpointLongCache(CommandSender& sender, std::int64_t id,
                                                                         std::optional<LongCache> longCache);
awaitable<EndpointModel> addEndpointModel(CommandSender& sender, std::int64_t endpointID, qstring modelIdentifier,
                                          std::optional<std::int64_t> contextSize, std::optional<ModelPrices> prices);
awaitable<std::vector<EndpointModel>> addEndpointModels(CommandSender& sender, std::int64_t endpointID,
                                                        std::vector<qstring> modelIdentifiers);
awaitable<EndpointModel> removeEndpointModel(CommandSender& sender, std::int64_t id);
awaitable<std::vector<EndpointModel>> listEndpointModels(CommandSender& sender, std::optional<std::int64_t> endpointID);
awaitable<std::vector<DecisionBackend>> listDecisionBackends(CommandSender& sender);
awaitable<DecisionBackend> createDecisionBackend(CommandSender& sender, std::int64_t endpointID,
                                                 qstring modelIdentifier, std::optional<ModelPrices> prices);
awaitable<DecisionBackend> useDecisionBackend(CommandSender& sender, std::int64_t id);
awaitable<DecisionBackend> deleteDecisionBackend(CommandSender& sender, std::int64_t id);
awaitable<void> setIntelligenceDefault(CommandSender& sender, IntelligenceTier tier, std::int64_t endpointModelID);
awaitable<std::vector<IntelligenceDefault>> listIntelligenceDefaults(CommandSender& sender);
awaitable<void> clearIntelligenceDefault(CommandSender& sender, IntelligenceTier tier);
awaitable<std::vector<IntelligenceSpend>> listIntelligenceSpend(CommandSender& sender);
awaitable<std::vector<IntelligenceDailyCost>> listIntelligenceDailyCosts(CommandSender& sender, std::int64_t days,
                                                                         std::optional<std::int64_t> agentWorkspaceID);
awaitable<std::vector<IntelligenceSpend>> setIntelligenceSpendLimit(CommandSender& sender, SpendPeriod period,
                                                                    double amount);
awaitable<std::vector<IntelligenceSpend>> clearIntelligenceSpendLimit(CommandSender& sender, SpendPeriod period);
awaitable<RedactedWebSearchSettings> getWebSearchSettings(CommandSender& sender);
awaitable<RedactedWebSearchSettings> setWebSearchProvider(CommandSender& sender,
                                                          std::optional<WebSearchProvider> provider,
                                                          std::optional<qstring> apiKey);
awaitable<std::vector<CatalogModel>> listCatalogModels(CommandSender& sender, std::optional<qstring> providerIdentifier,
                                                       std::optional<qstring> query);
awaitable<IntelligenceThreadDetail> getIntelligenceThread(CommandSender& sender, std::int64_t threadID);
awaitable<std::vector<IntelligenceCostEvent>> listIntelligenceCostEvents(CommandSender& sender, std::int64_t limit);
awaitable<ConverseReply> converse(CommandSender& sender, qstring conversationID,
                                  std::optional<std::int64_t> workspaceID, std::optional<qstring> instructions,
                                  std::optional<ConversePreset> preset, std::vector<ConversationMessage> messages);

}  // namespace quorvane
