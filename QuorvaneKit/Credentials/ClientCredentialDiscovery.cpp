#include <sys/stat.h>

#include "QuorvaneKit/Credentials/ClientCredential.hpp"
#include "QuorvaneKit/Transport/Socket/detail/SocketConnection.hpp"
#include "QuorvaneKit/Transport/detail/TextTrim.hpp"

namespace quorvane {

awaitable<std::optional<ClientCredential>> ClientCredential::auto_(std::string clientName, std::optional<std::string> deviceName) {
  // Not a coroutine: the names are checked (as `local` checks them) and the
  // candidates made before anything is tried.
  std::optional<std::string_view> device;
  if (deviceName) device = *deviceName;
  std::vector<ClientCredential> candidates{local(clientName, device, std::nullopt), desktop(clientName)};
  return firstAdmitted(std::move(candidates));
}

awaitable<std::optional<ClientCredential>> ClientCredential::firstAdmitted(std::vector<ClientCredential> candidates) {
  std::stop_token stop = stopTokenOf(co_await boost::asio::this_coro::executor);

  std::exception_ptr lastFailure;
  for (const auto& candidate : candidates) {
    // No home directory: the candidate has no usual place, so it is skipped.
    std::optional<SocketIdentity> identity;
    try {
      identity = candidate.socketIdentity();
    } catch (const CredentialError&) {
      continue;
    }
    struct stat info {};
    if (!identity || ::stat(identity->path.c_str(), &info) != 0) continue;
    try {
      auto opening = SocketConnection::open(*identity, SocketUse::request);
      auto connection = co_await std::move(opening);
      connection->shutDown();
      co_return candidate;
    } catch (...) {
      lastFailure = std::current_exception();
    }
    if (stop.stop_requested()) throw CancellationError();
  }
  if (lastFailure) std::rethrow_exception(lastFailure);
  co_return std::nullopt;
}

}  // namespace quorvane
