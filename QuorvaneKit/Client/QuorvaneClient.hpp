#pragma once

// The object through which every server call travels: it frames a call,
// hands it to its lanes (pooled local-socket connections, or a transport),
// resends keyed calls after a transport failure, and decodes the reply.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "QuorvaneKit/Credentials/ClientCredential.hpp"
#include "QuorvaneKit/Transport/CommandSender.hpp"
#include "QuorvaneKit/Transport/Lanes.hpp"

namespace quorvane {

class KeyedSender;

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
  static std::shared_ptr<QuorvaneClient> make(ClientCredential credential, std::chrono::nanoseconds timeout, int requests,
                                              int transfers);
  // Every message goes to the transport's `request`.
  static std::shared_ptr<QuorvaneClient> make(Transport transport, std::chrono::nanoseconds timeout);

  // Public only for std::make_shared; the passkey keeps them out of reach.
  QuorvaneClient(Passkey, ClientCredential credential, std::chrono::nanoseconds timeout, int requests, int transfers);
  QuorvaneClient(Passkey, Transport transport, std::chrono::nanoseconds timeout);

  const std::optional<ClientCredential>& credential() const { return credential_; }
  std::chrono::nanoseconds timeout() const { return timeout_; }
  Lanes& lanes() const { return *lanes_; }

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

  // Carries one message: a keyed message is attempted again, at most twice
  // and without delay, after a TransportError; nothing else is resent.
  awaitable<ReplyMessage> send(const RequestMessage& message);

 protected:
  awaitable<ReplyMessage> sendMessage(RequestMessage message) override;
  std::optional<std::string> requestKey() const override { return std::nullopt; }

 private:
  awaitable<std::string> callJSON(RequestMessage message);

  std::optional<ClientCredential> credential_;
  std::chrono::nanoseconds timeout_;
  std::unique_ptr<Lanes> lanes_;
  // The live session's opener and the event hub join here.
};

// A client plus a request key that rides in every message it sends.
class KeyedSender final : public CommandSender {
 public:
  KeyedSender(std::shared_ptr<QuorvaneClient> client, std::string key) : client_(std::move(client)), key_(std::move(key)) {}

  const std::shared_ptr<QuorvaneClient>& client() const { return client_; }
  const std::string& key() const { return key_; }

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
