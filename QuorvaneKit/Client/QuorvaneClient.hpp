#pragma once

// The object through which every server call travels: it frames a call,
// hands it to its lanes (pooled local-socket connections, or a transport),
// resends keyed calls after a transport failure, and decodes the reply.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "QuorvaneKit/Admin/ApiKeys.hpp"
#include "QuorvaneKit/Transport/CommandSender.hpp"
#include "QuorvaneKit/Transport/Lanes.hpp"
#include "QuorvaneKit/Commands/TaskPaging.hpp"
#include "QuorvaneKit/Credentials/ClientCredential.hpp"
#include "QuorvaneKit/Credentials/KeyCredential.hpp"
#include "QuorvaneKit/Live/ClientEvents.hpp"
#include "QuorvaneKit/Live/ClientHost.hpp"
#include "QuorvaneKit/Live/Watching.hpp"

namespace quorvane {

class KeyedSender;
namespace detail {
class ClientLanes;
}

// A keyed call is attempted at most this many times.
inline constexpr int keyedAttempts = 3;

// Always shared (made only through `make`): a KeyedSender and the live
// session share their client.
class QuorvaneClient final : public CommandSender, public std::enable_shared_from_this<QuorvaneClient> {
  struct Passkey {
    explicit Passkey() = default;
  };

 public:
  // Lanes chosen from the credential: socket lanes with `requests` and
  // `transfers` connections (each at least 1) for a local or desktop
  // credential, HTTPS lanes for a network credential. Never fails: a
  // credential that cannot reach a socket gives a client whose every call
  // fails with that CredentialError. Opens nothing.
  //
  // `timeout` is one deadline for each attempt of a call, from the moment a
  // connection is free for it to the last byte of its reply, however slowly
  // the reply comes; past it the attempt fails with a TransportError
  // mayHaveRun. On a local socket it runs from writing the request (opening
  // a connection has the handshake deadline of the socket identity
  // instead); over HTTPS it also covers opening a connection, the TLS
  // handshake included. It is taken at full precision, at least 1 ms; one
  // too long for the clock to count means none. Waiting for a free
  // connection when all are busy is not counted. A call the lanes send
  // again after losing a kept connection has what is left of its deadline;
  // a keyed call sent again here after a TransportError has a deadline of
  // its own.
  static std::shared_ptr<QuorvaneClient> make(ClientCredential credential, std::chrono::nanoseconds timeout, int requests,
                                              int transfers);
  // Every message goes to the transport's `request`; a live session runs
  // on a new frame carrier from its `connect`. `timeout` is kept but bounds
  // nothing: the transport's calls take as long as they take.
  static std::shared_ptr<QuorvaneClient> make(Transport transport, std::chrono::nanoseconds timeout);

  // Public only for std::make_shared; the passkey keeps them out of reach.
  QuorvaneClient(Passkey, ClientCredential credential, std::chrono::nanoseconds timeout, int requests, int transfers);
  QuorvaneClient(Passkey, Transport transport, std::chrono::nanoseconds timeout);

  const std::optional<ClientCredential>& credential() const { return credential_; }
  std::chrono::nanoseconds timeout() const { return timeout_; }

  // Opens a live session: over the credential's own road, or on a frame
  // carrier from the transport's `connect`. The hub and a client host open
  // theirs through it.
  const EventHub::Open& open() const { return open_; }
  // Idle until its first consumer; shared by every consumer of this client.
  const std::shared_ptr<EventHub>& hub() const { return hub_; }
  // Opens and registers nothing; each iterator is a consumer of its own.
  ClientEvents events() const { return ClientEvents(hub_); }

  // A host for the services this client offers, holding the client; it
  // opens its live sessions through `open()` and looks for already-delivered
  // messages with the ordinary call "listSessionMessages". Opens nothing.
  std::shared_ptr<ClientHost> host(std::vector<Service> services, ClientHost::Handler handler);

  // An API-key credential for this paired client: "getApiServer", then
  // "createApiKey"; the first failure ends it.
  awaitable<KeyCredential> issueKey(qstring name, ApiKeyKind kind, ApiKeyAccess access);

  // `load`'s value at once, and again after each relevant change.
  template <class T>
  AsyncStream<T> watch(InvalidationTest when, std::function<awaitable<T>()> load) {
    return quorvane::watch<T>(hub_, std::move(when), std::move(load));
  }
  // The change feed, page by page, from `cursor` (or the beginning).
  AsyncStream<ChangeList> mirror(std::vector<ChangeKind> kinds, std::optional<std::int64_t> workspaceID,
                                 std::optional<qstring> cursor);
  // Every task the request selects, page after page.
  AsyncStream<QuorvaneTask> allTasks(ListTasksRequest request);

  // A sender whose messages carry `key` and are resent after a TransportError.
  KeyedSender keyed(std::string key);
  // Closes the lanes; socket lanes then fail every call with "The client
  // was closed.". The client does not remember it.
  void close();

  std::shared_ptr<CommandSender> retained() override { return shared_from_this(); }

  using CommandSender::call;
  // One raw JSON request (an object with a string "type"); returns the
  // reply header as received. A refusal throws its ServerError.
  awaitable<std::string> call(std::string json);

 protected:
  awaitable<ReplyMessage> sendMessage(RequestMessage message) override;
  std::optional<std::string> requestKey() const override { return std::nullopt; }

 private:
  // Every message of the client and of its keyed senders goes through here,
  // which owns the resend rule: a keyed message is attempted again, at most
  // twice and without delay, after a TransportError; nothing else is resent.
  // It holds the client (and so its lanes) until the last attempt ends.
  static awaitable<ReplyMessage> send(std::shared_ptr<QuorvaneClient> self, RequestMessage message);
  friend class KeyedSender;
  friend class detail::ClientLanes;

  static awaitable<std::string> callJSON(awaitable<ReplyMessage> sending);
  static awaitable<KeyCredential> issue(std::shared_ptr<QuorvaneClient> self, qstring name, ApiKeyKind kind,
                                        ApiKeyAccess access);

  std::optional<ClientCredential> credential_;
  EventHub::Open open_;
  std::chrono::nanoseconds timeout_;
  std::unique_ptr<Lanes> lanes_;
  std::shared_ptr<EventHub> hub_;
};

// A client plus a request key that rides in every message it sends. Each
// call's operation holds its own reference to the client and its own copy
// of the message: the sender may be a temporary (`client->keyed("k").call…`).
class KeyedSender final : public CommandSender {
 public:
  KeyedSender(std::shared_ptr<QuorvaneClient> client, std::string key) : client_(std::move(client)), key_(std::move(key)) {}

  const std::shared_ptr<QuorvaneClient>& client() const { return client_; }
  const std::string& key() const { return key_; }

  // Every task the request selects; each page's call carries the key.
  AsyncStream<QuorvaneTask> allTasks(ListTasksRequest request) const { return quorvane::allTasks(*this, std::move(request)); }
  // A copy: the same client, the same key.
  std::shared_ptr<CommandSender> retained() override { return std::make_shared<KeyedSender>(*this); }

 protected:
  awaitable<ReplyMessage> sendMessage(RequestMessage message) override;
  std::optional<std::string> requestKey() const override { return key_; }

 private:
  std::shared_ptr<QuorvaneClient> client_;
  std::string key_;
};

}  // namespace quorvane
