// Written by tools/catalogue from handles.table. Do not edit.
#pragma once

// Handles of a paired client and an API key. A handle is an immutable value that keeps the sender
// (or the handle that made it) and an id; each method makes one typed call with the identifiers it
// holds and returns that call's result, checking nothing and passing every failure on unchanged. A
// method's operation keeps the sender alive, so it may outlive the handle. The sender a handle is
// made from may be a temporary (`pairedClient(client->keyed("k"), id)`): the handle keeps its own
// copy.

#include <cstdint>
#include <memory>
#include <optional>

#include "QuorvaneKit/Admin/ApiKeys.hpp"
#include "QuorvaneKit/Admin/BorrowedAutomations.hpp"
#include "QuorvaneKit/Admin/Clients.hpp"
#include "QuorvaneKit/Async/Async.hpp"
#include "QuorvaneKit/Transport/SenderRef.hpp"
#include "QuorvaneKit/Wire/Text.hpp"

namespace quorvane {

class CommandSender;
class ApiKeyHandle;
class PairedClientHandle;

// A paired client. Made by pairedClient(sender, id); holds `id`.
class PairedClientHandle {
 public:
  // The sender every call goes through (shared with every handle made from this one).
  std::shared_ptr<CommandSender> client() const { return client_; }
  std::int64_t id() const { return id_; }

  awaitable<PairedClient> delete_() const;
  awaitable<PairedClient> remove() const;
  awaitable<PairedClient> rename(std::optional<qstring> name) const;
  awaitable<PairedClient> setIcon(std::optional<ClientIcon> icon) const;

 private:
  friend PairedClientHandle pairedClient(SenderRef sender, std::int64_t id);
  PairedClientHandle(std::shared_ptr<CommandSender> client, std::int64_t id) : client_(std::move(client)), id_(id) {}

  std::shared_ptr<CommandSender> client_;
  std::int64_t id_;
};

// A handle of `id` that keeps its own copy of `sender`; sends nothing.
PairedClientHandle pairedClient(SenderRef sender, std::int64_t id);

// An API key. Made by apiKey(sender, id); holds `id`.
class ApiKeyHandle {
 public:
  // The sender every call goes through (shared with every handle made from this one).
  std::shared_ptr<CommandSender> client() const { return client_; }
  std::int64_t id() const { return id_; }

  awaitable<ApiKey> rename(qstring name) const;
  awaitable<ApiKey> setAccess(ApiKeyAccess access) const;
  awaitable<ApiKey> revoke() const;

 private:
  friend ApiKeyHandle apiKey(SenderRef sender, std::int64_t id);
  ApiKeyHandle(std::shared_ptr<CommandSender> client, std::int64_t id) : client_(std::move(client)), id_(id) {}

  std::shared_ptr<CommandSender> client_;
  std::int64_t id_;
};

// A handle of `id` that keeps its own copy of `sender`; sends nothing.
ApiKeyHandle apiKey(SenderRef sender, std::int64_t id);

}  // namespace quorvane
