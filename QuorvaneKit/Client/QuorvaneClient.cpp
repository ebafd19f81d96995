#include "QuorvaneKit/Client/QuorvaneClient.hpp"

#include "QuorvaneKit/Transport/HTTPSLanes.hpp"
#include "QuorvaneKit/Transport/Messages.hpp"
#include "QuorvaneKit/Transport/SocketLanes.hpp"

namespace quorvane {

namespace {

// A credential without access still makes lanes: each send fails with why.
LaneAccess accessOf(const ClientCredential& credential) {
  try {
    return credential.access();
  } catch (const CredentialError& e) {
    return e;
  }
}

std::unique_ptr<Lanes> lanesFor(const ClientCredential& credential, double timeout, int requests, int transfers) {
  try {
    std::optional<SocketIdentity> identity = credential.socketIdentity();
    if (identity) {
      auto requestPool = std::make_shared<SocketPool>(*identity, std::max(requests, 1), timeout);
      auto transferPool = std::make_shared<SocketPool>(*identity, std::max(transfers, 1), timeout);
      return std::make_unique<SocketLanes>(std::move(requestPool), std::move(transferPool));
    }
    return HTTPSLanes::make(accessOf(credential), timeout, requests, transfers);
  } catch (const CredentialError& e) {
    return std::make_unique<UnusableLanes>(e);
  } catch (const std::exception& e) {
    return std::make_unique<UnusableLanes>(CredentialError(CredentialError::Reason::invalid, e.what()));
  }
}

}  // namespace

std::shared_ptr<QuorvaneClient> QuorvaneClient::make(ClientCredential credential, std::chrono::nanoseconds timeout,
                                                     int requests, int transfers) {
  return std::make_shared<QuorvaneClient>(Passkey(), std::move(credential), timeout, requests, transfers);
}

std::shared_ptr<QuorvaneClient> QuorvaneClient::make(Transport transport, std::chrono::nanoseconds timeout) {
  return std::make_shared<QuorvaneClient>(Passkey(), std::move(transport), timeout);
}

QuorvaneClient::QuorvaneClient(Passkey, ClientCredential credential, std::chrono::nanoseconds timeout, int requests,
                               int transfers)
    : credential_(std::move(credential)), timeout_(timeout) {
  double seconds = std::chrono::duration<double>(timeout).count();
  lanes_ = lanesFor(*credential_, seconds, requests, transfers);
}

QuorvaneClient::QuorvaneClient(Passkey, Transport transport, std::chrono::nanoseconds timeout)
    : timeout_(timeout), lanes_(std::make_unique<TransportLanes>(std::move(transport))) {}

KeyedSender QuorvaneClient::keyed(std::string key) { return KeyedSender(shared_from_this(), std::move(key)); }

void QuorvaneClient::close() { lanes_->close(); }

awaitable<ReplyMessage> QuorvaneClient::send(const RequestMessage& message) {
  std::stop_token stop = stopTokenOf(co_await boost::asio::this_coro::executor);
  int resends = 0;
  for (;;) {
    try {
      co_return co_await lanes_->send(message);
    } catch (const TransportError&) {
      if (!message.key || resends >= keyedAttempts - 1) throw;
    } catch (const boost::system::system_error& e) {
      if (e.code() == boost::asio::error::operation_aborted && stop.stop_requested()) throw CancellationError();
      throw;
    }
    // A cancelled task ends here rather than with the transport error.
    checkCancellation(stop);
    ++resends;
  }
}

awaitable<ReplyMessage> QuorvaneClient::sendMessage(RequestMessage message) {
  // Keeps a shared client alive while the call runs.
  auto self = weak_from_this().lock();
  co_return co_await send(message);
}

awaitable<std::string> QuorvaneClient::call(std::string json) {
  // Not a coroutine: the message is built here, the coroutine only carries it.
  return callJSON(RequestMessage::init(std::string_view(json)));
}

awaitable<std::string> QuorvaneClient::callJSON(RequestMessage message) {
  // Keeps a shared client alive while the call runs.
  auto self = weak_from_this().lock();
  ReplyMessage reply = co_await send(message);
  detail::ParsedBody body(reply.header);
  if (auto refusal = detail::refusalIn(body.value())) throw std::move(*refusal);
  co_return std::move(reply.header);
}

awaitable<ReplyMessage> KeyedSender::sendMessage(RequestMessage message) {
  auto client = client_;
  co_return co_await client->send(message);
}

}  // namespace quorvane
