// Written by tools/catalogue from handles.table. Do not edit.

#include "QuorvaneKit/Commands/ExtensionHandles.hpp"

#include "QuorvaneKit/Commands/ExtensionCalls.hpp"
#include "QuorvaneKit/Commands/HandleSupport.hpp"
#include "QuorvaneKit/Commands/IntelligenceCalls.hpp"
#include "QuorvaneKit/Commands/ServiceAccountCalls.hpp"

namespace quorvane {

ExtensionHandle extension(SenderRef sender, std::int64_t id) {
  return ExtensionHandle(sender->retained(), id);
}

awaitable<void> ExtensionHandle::uninstall() const {
  auto sender = client();
  auto call = quorvane::uninstallExtension(*sender, id_);
  return holding(std::move(sender), std::move(call));
}

awaitable<void> ExtensionHandle::setPermission(ExtensionPermissionKind permission, bool enabled) const {
  auto sender = client();
  auto call = quorvane::setExtensionPermission(*sender, id_, std::move(permission), enabled);
  return holding(std::move(sender), std::move(call));
}

awaitable<void> ExtensionHandle::setHook(HookKind hook, bool enabled) const {
  auto sender = client();
  auto call = quorvane::setExtensionHook(*sender, id_, std::move(hook), enabled);
  return holding(std::move(sender), std::move(call));
}

awaitable<ServiceAuthentication> ExtensionHandle::beginServiceAuthentication() const {
  auto sender = client();
  auto call = quorvane::beginServiceAuthentication(*sender, id_);
  return holding(std::move(sender), std::move(call));
}

awaitable<RedactedServiceAccount> ExtensionHandle::completeServiceAuthentication(qstring code) const {
  auto sender = client();
  auto call = quorvane::completeServiceAuthentication(*sender, id_, std::move(code));
  return holding(std::move(sender), std::move(call));
}

awaitable<RedactedServiceAccount> ExtensionHandle::addSecretAccount(qstring secret) const {
  auto sender = client();
  auto call = quorvane::addSecretAccount(*sender, id_, std::move(secret));
  return holding(std::move(sender), std::move(call));
}

IntelligenceEndpointHandle intelligenceEndpoint(SenderRef sender, std::int64_t id) {
  return IntelligenceEndpointHandle(sender->retained(), id);
}

awaitable<RedactedIntelligenceEndpoint> IntelligenceEndpointHandle::delete_() const {
  auto sender = client();
  auto call = quorvane::deleteIntelligenceEndpoint(*sender, id_);
  return holding(std::move(sender), std::move(call));
}

awaitable<RedactedIntelligenceEndpoint> IntelligenceEndpointHandle::setUsageUrl(std::optional<qstring> usageURL) const {
  auto sender = client();
  auto call = quorvane::setIntelligenceEndpointUsageUrl(*sender, id_, std::move(usageURL));
  return holding(std::move(sender), std::move(call));
}

awaitable<RedactedIntelligenceEndpoint> IntelligenceEndpointHandle::setCacheMinutes(std::int64_t cacheMinutes) const {
  auto sender = client();
  auto call = quorvane::setIntelligenceEndpointCacheMinutes(*sender, id_, cacheMinutes);
  return holding(std::move(sender), std::move(call));
}

awaitable<RedactedIntelligenceEndpoint> IntelligenceEndpointHandle::setLongCache(std::optional<LongCache> longCache) const {
  auto sender = client();
  auto call = quorvane::setIntelligenceEndpointLongCache(*sender, id_, std::move(longCache));
  return holding(std::move(sender), std::move(call));
}

awaitable<EndpointModel> IntelligenceEndpointHandle::addModel(qstring modelIdentifier,
                                                              std::optional<std::int64_t> contextSize,
                                                              std::optional<ModelPrices> prices) const {
  auto sender = client();
  auto call = quorvane::addEndpointModel(*sender, id_, std::move(modelIdentifier), contextSize, std::move(prices));
  return holding(std::move(sender), std::move(call));
}

awaitable<std::vector<EndpointModel>> IntelligenceEndpointHandle::addModels(std::vector<qstring> modelIdentifiers) const {
  auto sender = client();
  auto call = quorvane::addEndpointModels(*sender, id_, std::move(modelIdentifiers));
  return holding(std::move(sender), std::move(call));
}

awaitable<std::vector<EndpointModel>> IntelligenceEndpointHandle::listModels() const {
  auto sender = client();
  auto call = quorvane::listEndpointModels(*sender, id_);
  return holding(std::move(sender), std::move(call));
}

awaitable<DecisionBackend> IntelligenceEndpointHandle::createDecisionBackend(qstring modelIdentifier,
                                                                             std::optional<ModelPrices> prices) const {
  auto sender = client();
  auto call = quorvane::createDecisionBackend(*sender, id_, std::move(modelIdentifier), std::move(prices));
  return holding(std::move(sender), std::move(call));
}

}  // namespace quorvane
