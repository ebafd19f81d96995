// Written by tools/catalogue from handles.table. Do not edit.

#include "QuorvaneKit/Commands/ClientHandles.hpp"

#include "QuorvaneKit/Commands/AdministrationCalls.hpp"
#include "QuorvaneKit/Commands/HandleSupport.hpp"

namespace quorvane {

PairedClientHandle pairedClient(SenderRef sender, std::int64_t id) {
  return PairedClientHandle(sender->retained(), id);
}

awaitable<PairedClient> PairedClientHandle::delete_() const {
  auto sender = client();
  auto call = quorvane::deleteClient(*sender, id_);
  return holding(std::move(sender), std::move(call));
}

awaitable<PairedClient> PairedClientHandle::remove() const {
  auto sender = client();
  auto call = quorvane::removeClient(*sender, id_);
  return holding(std::move(sender), std::move(call));
}

awaitable<PairedClient> PairedClientHandle::rename(std::optional<qstring> name) const {
  auto sender = client();
  auto call = quorvane::renameClient(*sender, id_, std::move(name));
  return holding(std::move(sender), std::move(call));
}

awaitable<PairedClient> PairedClientHandle::setIcon(std::optional<ClientIcon> icon) const {
  auto sender = client();
  auto call = quorvane::setClientIcon(*sender, id_, std::move(icon));
  return holding(std::move(sender), std::move(call));
}

ApiKeyHandle apiKey(SenderRef sender, std::int64_t id) {
  return ApiKeyHandle(sender->retained(), id);
}

awaitable<ApiKey> ApiKeyHandle::rename(qstring name) const {
  auto sender = client();
  auto call = quorvane::renameApiKey(*sender, id_, std::move(name));
  return holding(std::move(sender), std::move(call));
}

awaitable<ApiKey> ApiKeyHandle::setAccess(ApiKeyAccess access) const {
  auto sender = client();
  auto call = quorvane::setApiKeyAccess(*sender, id_, std::move(access));
  return holding(std::move(sender), std::move(call));
}

awaitable<ApiKey> ApiKeyHandle::revoke() const {
  auto sender = client();
  auto call = quorvane::revokeApiKey(*sender, id_);
  return holding(std::move(sender), std::move(call));
}

}  // namespace quorvane
