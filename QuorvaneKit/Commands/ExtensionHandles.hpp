// Written by tools/catalogue from handles.table. Do not edit.
#pragma once

// Handles of an installed extension and an intelligence endpoint. A handle is an immutable value
// that keeps the sender (or the handle that made it) and an id; each method makes one typed call
// with the identifiers it holds and returns that call's result, checking nothing and passing every
// failure on unchanged. A method's operation keeps the sender alive, so it may outlive the handle.
// The sender a handle is made from may be a temporary (`extension(client->keyed("k"), id)`): the
// handle keeps its own copy.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "QuorvaneKit/Async/Async.hpp"
#include "QuorvaneKit/Automations/Extensions.hpp"
#include "QuorvaneKit/Automations/HookKind.hpp"
#include "QuorvaneKit/Intelligence/DefaultsAndSearch.hpp"
#include "QuorvaneKit/Intelligence/EndpointModels.hpp"
#include "QuorvaneKit/Intelligence/Endpoints.hpp"
#include "QuorvaneKit/Transport/SenderRef.hpp"
#include "QuorvaneKit/Wire/Text.hpp"

namespace quorvane {

class CommandSender;
class ExtensionHandle;
class IntelligenceEndpointHandle;

// An installed extension. Made by extension(sender, id); holds `id`.
class ExtensionHandle {
 public:
  // The sender every call goes through (shared with every handle made from this one).
  std::shared_ptr<CommandSender> client() const { return client_; }
  std::int64_t id() const { return id_; }

  awaitable<void> uninstall() const;
  awaitable<void> setPermission(ExtensionPermissionKind permission, bool enabled) const;
  awaitable<void> setHook(HookKind hook, bool enabled) const;
  awaitable<ServiceAuthentication> beginServiceAuthentication() const;
  awaitable<RedactedServiceAccount> completeServiceAuthentication(qstring code) const;
  awaitable<RedactedServiceAccount> addSecretAccount(qstring secret) const;

 private:
  friend ExtensionHandle extension(SenderRef sender, std::int64_t id);
  ExtensionHandle(std::shared_ptr<CommandSender> client, std::int64_t id) : client_(std::move(client)), id_(id) {}

  std::shared_ptr<CommandSender> client_;
  std::int64_t id_;
};

// A handle of `id` that keeps its own copy of `sender`; sends nothing.
ExtensionHandle extension(SenderRef sender, std::int64_t id);

// An intelligence endpoint. Made by intelligenceEndpoint(sender, id); holds `id`.
class IntelligenceEndpointHandle {
 public:
  // The sender every call goes through (shared with every handle made from this one).
  std::shared_ptr<CommandSender> client() const { return client_; }
  std::int64_t id() const { return id_; }

  awaitable<RedactedIntelligenceEndpoint> delete_() const;
  awaitable<RedactedIntelligenceEndpoint> setUsageUrl(std::optional<qstring> usageURL) const;
  awaitable<RedactedIntelligenceEndpoint> setCacheMinutes(std::int64_t cacheMinutes) const;
  awaitable<RedactedIntelligenceEndpoint> setLongCache(std::optional<LongCache> longCache) const;
  awaitable<EndpointModel> addModel(qstring modelIdentifier, std::optional<std::int64_t> contextSize,
                                    std::optional<ModelPrices> prices) const;
  awaitable<std::vector<EndpointModel>> addModels(std::vector<qstring> modelIdentifiers) const;
  // Optional in the call, the endpoint id is always sent here.
  awaitable<std::vector<EndpointModel>> listModels() const;
  awaitable<DecisionBackend> createDecisionBackend(qstring modelIdentifier, std::optional<ModelPrices> prices) const;

 private:
  friend IntelligenceEndpointHandle intelligenceEndpoint(SenderRef sender, std::int64_t id);
  IntelligenceEndpointHandle(std::shared_ptr<CommandSender> client, std::int64_t id) : client_(std::move(client)), id_(id) {}

  std::shared_ptr<CommandSender> client_;
  std::int64_t id_;
};

// A handle of `id` that keeps its own copy of `sender`; sends nothing.
IntelligenceEndpointHandle intelligenceEndpoint(SenderRef sender, std::int64_t id);

}  // namespace quorvane
