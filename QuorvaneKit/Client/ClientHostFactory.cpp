/*
 * Builds a client host from a client by giving it two callbacks, one that opens sessions and one
 * that lists a session's messages.
 */
#include "QuorvaneKit/Client/QuorvaneClient.hpp"
#include "QuorvaneKit/Commands/ServerCalls.hpp"
#include "QuorvaneKit/Live/Service.hpp"

namespace quorvane {

namespace {

// The client is taken by value so that the suspended coroutine keeps it alive until the listing
// completes.
awaitable<std::vector<SessionMessage>> listMessages(std::shared_ptr<QuorvaneClient> client, ListSessionMessagesRequest r) {
  auto listing = listSessionMessages(*client, r.sessionID, std::move(r.ids));
  std::vector<SessionMessage> messages = co_await std::move(listing);
  co_return messages;
}

}  // namespace

std::shared_ptr<ClientHost> QuorvaneClient::host(std::vector<Service> services, ClientHost::Handler handler) {
  // The client must already be owned by a shared_ptr, or this throws std::bad_weak_ptr; both
  // callbacks then share that ownership.
  auto self = shared_from_this();
  ClientHost::Opener open = [self](ClientSession::Handler h) { return self->open()(std::move(h)); };
  ClientHost::MessageLister list = [self](ListSessionMessagesRequest r) { return listMessages(self, std::move(r)); };
  return ClientHost::make(std::move(open), std::move(list), std::move(services), std::move(handler));
}

}  // namespace quorvane
