#include "QuorvaneKit/Client/QuorvaneClient.hpp"

#include "QuorvaneKit/Commands/ServerCalls.hpp"
#include "QuorvaneKit/Errors/Messages.hpp"
#include "QuorvaneKit/Live/ClientSession.hpp"
#include "QuorvaneKit/Transport/HTTPS/detail/HTTPSLanes.hpp"
#include "QuorvaneKit/Transport/Socket/detail/SocketLanes.hpp"
#include "QuorvaneKit/Transport/detail/ReplyDecoding.hpp"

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

std::unique_ptr<Lanes> lanesFor(const ClientCredential& credential, std::chrono::nanoseconds timeout, int requests,
                                int transfers) {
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

// Each opener holds what it opens from by value: the session outlives the
// call that started it.
awaitable<std::shared_ptr<ClientSession>> openWithCredential(ClientCredential credential, ClientSession::Handler handler) {
  auto opening = ClientSession::open(credential, std::move(handler));
  std::shared_ptr<ClientSession> session = co_await std::move(opening);
  co_return session;
}

awaitable<std::shared_ptr<ClientSession>> openOnTransport(Transport transport, ClientSession::Handler handler) {
  if (!transport.connect) throw TransportError(Outcome::didNotRun, "This transport can’t open a live session.");
  std::shared_ptr<FrameTransport> carrier = transport.connect();
  if (!carrier) throw TransportError(Outcome::didNotRun, "This transport can’t open a live session.");
  auto opening = ClientSession::open(std::move(carrier), std::move(handler));
  std::shared_ptr<ClientSession> session = co_await std::move(opening);
  co_return session;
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
  lanes_ = lanesFor(*credential_, timeout, requests, transfers);
  open_ = [credential = *credential_](ClientSession::Handler handler) {
    return openWithCredential(credential, std::move(handler));
  };
  hub_ = EventHub::make(open_);
}

QuorvaneClient::QuorvaneClient(Passkey, Transport transport, std::chrono::nanoseconds timeout)
    : open_([transport](ClientSession::Handler handler) { return openOnTransport(transport, std::move(handler)); }),
      timeout_(timeout),
      lanes_(std::make_unique<TransportLanes>(std::move(transport))),
      hub_(EventHub::make(open_)) {}

KeyedSender QuorvaneClient::keyed(std::string key) { return KeyedSender(shared_from_this(), std::move(key)); }

void QuorvaneClient::close() { lanes_->close(); }

awaitable<ReplyMessage> QuorvaneClient::send(std::shared_ptr<QuorvaneClient> self, RequestMessage message) {
  std::stop_token stop = stopTokenOf(co_await boost::asio::this_coro::executor);
  // Before any lanes: a cancelled task fails the same way whatever carries it.
  checkCancellation(stop);
  int resends = 0;
  for (;;) {
    // The lanes get the message itself when no attempt can follow, a copy
    // while one may.
    const bool last = !message.key || resends >= keyedAttempts - 1;
    try {
      auto sending = self->lanes_->send(last ? std::move(message) : message);
      co_return co_await std::move(sending);
    } catch (const TransportError&) {
      if (last) throw;
    } catch (const boost::system::system_error& e) {
      if (e.code() == boost::asio::error::operation_aborted && stop.stop_requested()) throw CancellationError();
      throw;
    }
    // A cancelled task ends here rather than with the transport error.
    checkCancellation(stop);
    ++resends;
  }
}

// Not coroutines: the operation takes its own reference to the client when
// the call is made, so the caller may drop its last one before awaiting it.
// An unkeyed message is never sent again here, so lanes whose operations
// stand alone (Lanes::sendsAlone) take it directly: one coroutine fewer
// between a call and its socket.
awaitable<ReplyMessage> QuorvaneClient::sendMessage(RequestMessage message) {
  if (!message.key && lanes_->sendsAlone()) return lanes_->send(std::move(message));
  return send(shared_from_this(), std::move(message));
}

awaitable<std::string> QuorvaneClient::call(std::string json) {
  // The message is built here, the coroutine only carries it.
  auto sending = send(shared_from_this(), RequestMessage::init(std::string_view(json)));
  return callJSON(std::move(sending));
}

awaitable<std::string> QuorvaneClient::callJSON(awaitable<ReplyMessage> sending) {
  ReplyMessage reply = co_await std::move(sending);
  // Parsed only when the reply may be a refusal, and then once: the parse
  // made while reading it is used when there is one.
  if (auto refusal = detail::refusalInText(reply.header, reply.parsed.get())) throw std::move(*refusal);
  co_return std::move(reply.header);
}

awaitable<KeyCredential> QuorvaneClient::issueKey(qstring name, ApiKeyKind kind, ApiKeyAccess access) {
  return issue(shared_from_this(), std::move(name), std::move(kind), std::move(access));
}

awaitable<KeyCredential> QuorvaneClient::issue(std::shared_ptr<QuorvaneClient> self, qstring name, ApiKeyKind kind,
                                               ApiKeyAccess access) {
  auto asking = getApiServer(*self);
  ApiServer server = co_await std::move(asking);
  auto creating = createApiKey(*self, std::move(name), std::move(kind), std::move(access));
  IssuedApiKey issued = co_await std::move(creating);
  KeyCredential credential(server.invokeURL.view(), issued.pem.str(), server.certificate.str());
  co_return credential;
}

AsyncStream<ChangeList> QuorvaneClient::mirror(std::vector<ChangeKind> kinds, std::optional<std::int64_t> workspaceID,
                                               std::optional<qstring> cursor) {
  return quorvane::mirror(hub_, shared_from_this(), std::move(kinds), workspaceID, std::move(cursor));
}

AsyncStream<QuorvaneTask> QuorvaneClient::allTasks(ListTasksRequest request) {
  return quorvane::allTasks(std::shared_ptr<CommandSender>(shared_from_this()), std::move(request));
}

awaitable<ReplyMessage> KeyedSender::sendMessage(RequestMessage message) {
  return QuorvaneClient::send(client_, std::move(message));
}

}  // namespace quorvane
