// Written by tools/catalogue from calls.table. Do not edit.

#include "QuorvaneKit/Commands/IntelligenceCalls.hpp"

#include "QuorvaneKit/Commands/detail/CallSupport.hpp"
#include "QuorvaneKit/Intelligence/Conversations.hpp"
#include "QuorvaneKit/Intelligence/DefaultsAndSearch.hpp"
#include "QuorvaneKit/Intelligence/EndpointModels.hpp"
#include "QuorvaneKit/Intelligence/Endpoints.hpp"
#include "QuorvaneKit/Intelligence/Spend.hpp"
#include "QuorvaneKit/Intelligence/Threads.hpp"

namespace quorvane {

awaitable<void> updateModelCatalog(SenderRef sender) {
  return discardResult(sender->call<Ignored>("updateModelCatalog"));
}

awaitable<std::vector<RedactedIntelligenceEndpoint>> listIntelligenceEndpoints(SenderRef sender) {
  return sender->call<std::vector<RedactedIntelligenceEndpoint>>("listIntelligenceEndpoints");
}

awaitable<RedactedIntelligenceEndpoint> createIntelligenceEndpoint(SenderRef sender,
                                                                   CreateIntelligenceEndpointRequest request) {
  return sender->call<RedactedIntelligenceEndpoint>("createIntelligenceEndpoint", request);
}

awaitable<RedactedIntelligenceEndpoint> deleteIntelligenceEndpoint(SenderRef sender, std::int64_t id) {
  DeleteIntelligenceEndpointRequest request{.id = id};
  return sender->call<RedactedIntelligenceEndpoint>("deleteIntelligenceEndpoint", request);
}

awaitable<RedactedIntelligenceEndpoint> setIntelligenceEndpointUsageUrl(SenderRef sender, std::int64_t id,
                                                                        std::optional<qstring> usageURL) {
  SetIntelligenceEndpointUsageUrlRequest request{.id = id, .usageURL = std::move(usageURL)};
  return sender->call<RedactedIntelligenceEndpoint>("setIntelligenceEndpointUsageUrl", request);
}

awaitable<RedactedIntelligenceEndpoint> setIntelligenceEndpointCacheMinutes(SenderRef sender, std::int64_t id,
                                                                            std::int64_t cacheMinutes) {
  SetIntelligenceEndpointCacheMinutesRequest request{.id = id, .cacheMinutes = cacheMinutes};
  return sender->call<RedactedIntelligenceEndpoint>("setIntelligenceEndpointCacheMinutes", request);
}

awaitable<RedactedIntelligenceEndpoint> setIntelligenceEndpointLongCache(SenderRef sender, std::int64_t id,
                                                                         std::optional<LongCache> longCache) {
  SetIntelligenceEndpointLongCacheRequest request{.id = id, .longCache = std::move(longCache)};
  return sender->call<RedactedIntelligenceEndpoint>("setIntelligenceEndpointLongCache", request);
}

awaitable<EndpointModel> addEndpointModel(SenderRef sender, std::int64_t endpointID, qstring modelIdentifier,
                                          std::optional<std::int64_t> contextSize, std::optional<ModelPrices> prices) {
  AddEndpointModelRequest request{.endpointID = endpointID, .modelIdentifier = std::move(modelIdentifier),
                                  .contextSize = contextSize, .prices = std::move(prices)};
  return sender->call<EndpointModel>("addEndpointModel", request);
}

awaitable<std::vector<EndpointModel>> addEndpointModels(SenderRef sender, std::int64_t endpointID,
                                                        std::vector<qstring> modelIdentifiers) {
  AddEndpointModelsRequest request{.endpointID = endpointID, .modelIdentifiers = std::move(modelIdentifiers)};
  return sender->call<std::vector<EndpointModel>>("addEndpointModels", request);
}

awaitable<EndpointModel> removeEndpointModel(SenderRef sender, std::int64_t id) {
  return sender->call<EndpointModel>("removeEndpointModel", RemoveEndpointModelRequest{.id = id});
}

awaitable<std::vector<EndpointModel>> listEndpointModels(SenderRef sender, std::optional<std::int64_t> endpointID) {
  ListEndpointModelsRequest request{.endpointID = endpointID};
  return sender->call<std::vector<EndpointModel>>("listEndpointModels", request);
}

awaitable<std::vector<DecisionBackend>> listDecisionBackends(SenderRef sender) {
  return sender->call<std::vector<DecisionBackend>>("listDecisionBackends");
}

awaitable<DecisionBackend> createDecisionBackend(SenderRef sender, std::int64_t endpointID, qstring modelIdentifier,
                                                 std::optional<ModelPrices> prices) {
  CreateDecisionBackendRequest request{.endpointID = endpointID, .modelIdentifier = std::move(modelIdentifier),
                                       .prices = std::move(prices)};
  return sender->call<DecisionBackend>("createDecisionBackend", request);
}

awaitable<DecisionBackend> useDecisionBackend(SenderRef sender, std::int64_t id) {
  return sender->call<DecisionBackend>("useDecisionBackend", UseDecisionBackendRequest{.id = id});
}

awaitable<DecisionBackend> deleteDecisionBackend(SenderRef sender, std::int64_t id) {
  return sender->call<DecisionBackend>("deleteDecisionBackend", DeleteDecisionBackendRequest{.id = id});
}

awaitable<void> setIntelligenceDefault(SenderRef sender, IntelligenceTier tier, std::int64_t endpointModelID) {
  SetIntelligenceDefaultRequest request{.tier = std::move(tier), .endpointModelID = endpointModelID};
  return discardResult(sender->call<Ignored>("setIntelligenceDefault", request));
}

awaitable<std::vector<IntelligenceDefault>> listIntelligenceDefaults(SenderRef sender) {
  return sender->call<std::vector<IntelligenceDefault>>("listIntelligenceDefaults");
}

awaitable<void> clearIntelligenceDefault(SenderRef sender, IntelligenceTier tier) {
  ClearIntelligenceDefaultRequest request{.tier = std::move(tier)};
  return discardResult(sender->call<Ignored>("clearIntelligenceDefault", request));
}

awaitable<std::vector<IntelligenceSpend>> listIntelligenceSpend(SenderRef sender) {
  return sender->call<std::vector<IntelligenceSpend>>("listIntelligenceSpend");
}

awaitable<std::vector<IntelligenceDailyCost>> listIntelligenceDailyCosts(SenderRef sender, std::int64_t days,
                                                                         std::optional<std::int64_t> agentWorkspaceID) {
  ListIntelligenceDailyCostsRequest request{.days = days, .agentWorkspaceID = agentWorkspaceID};
  return sender->call<std::vector<IntelligenceDailyCost>>("listIntelligenceDailyCosts", request);
}

awaitable<std::vector<IntelligenceSpend>> setIntelligenceSpendLimit(SenderRef sender, SpendPeriod period,
                                                                    double amount) {
  SetIntelligenceSpendLimitRequest request{.period = std::move(period), .amount = amount};
  return sender->call<std::vector<IntelligenceSpend>>("setIntelligenceSpendLimit", request);
}

awaitable<std::vector<IntelligenceSpend>> clearIntelligenceSpendLimit(SenderRef sender, SpendPeriod period) {
  ClearIntelligenceSpendLimitRequest request{.period = std::move(period)};
  return sender->call<std::vector<IntelligenceSpend>>("clearIntelligenceSpendLimit", request);
}

awaitable<RedactedWebSearchSettings> getWebSearchSettings(SenderRef sender) {
  return sender->call<RedactedWebSearchSettings>("getWebSearchSettings");
}

awaitable<RedactedWebSearchSettings> setWebSearchProvider(SenderRef sender, std::optional<WebSearchProvider> provider,
                                                          std::optional<qstring> apiKey) {
  SetWebSearchProviderRequest request{.provider = std::move(provider), .apiKey = std::move(apiKey)};
  return sender->call<RedactedWebSearchSettings>("setWebSearchProvider", request);
}

awaitable<std::vector<CatalogModel>> listCatalogModels(SenderRef sender, std::optional<qstring> providerIdentifier,
                                                       std::optional<qstring> query) {
  ListCatalogModelsRequest request{.providerIdentifier = std::move(providerIdentifier), .query = std::move(query)};
  return sender->call<std::vector<CatalogModel>>("listCatalogModels", request);
}

awaitable<IntelligenceThreadDetail> getIntelligenceThread(SenderRef sender, std::int64_t threadID) {
  GetIntelligenceThreadRequest request{.threadID = threadID};
  return sender->call<IntelligenceThreadDetail>("getIntelligenceThread", request);
}

awaitable<std::vector<IntelligenceCostEvent>> listIntelligenceCostEvents(SenderRef sender, std::int64_t limit) {
  ListIntelligenceCostEventsRequest request{.limit = limit};
  return sender->call<std::vector<IntelligenceCostEvent>>("listIntelligenceCostEvents", request);
}

awaitable<ConverseReply> converse(SenderRef sender, qstring conversationID, std::optional<std::int64_t> workspaceID,
                                  std::optional<qstring> instructions, std::optional<ConversePreset> preset,
                                  std::vector<ConversationMessage> messages) {
  ConverseRequest request{.conversationID = std::move(conversationID), .workspaceID = workspaceID,
                          .instructions = std::move(instructions), .preset = std::move(preset),
                          .messages = std::move(messages)};
  return sender->call<ConverseReply>("converse", request);
}

}  // namespace quorvane
