// Pairing by setup code: a new client identity registered with the server
// over mutual TLS that trusts only the key the code names.

#include "QuorvaneKit/Credentials/ClientCredential.hpp"
#include "QuorvaneKit/Credentials/SetupCode.hpp"
#include "QuorvaneKit/Errors/Messages.hpp"
#include "QuorvaneKit/Transport/HTTPS/HTTPSURL.hpp"
#include "QuorvaneKit/Transport/HTTPS/detail/HTTPSSender.hpp"
#include "QuorvaneKit/Transport/Socket/SocketIdentity.hpp"
#include "QuorvaneKit/Transport/TLS/ClientIdentity.hpp"
#include "QuorvaneKit/Transport/detail/ReplyDecoding.hpp"
#include "QuorvaneKit/Transport/detail/TextTrim.hpp"
#include "QuorvaneKit/Wire/Coding.hpp"

namespace quorvane {

namespace {

constexpr std::chrono::seconds registerTimeout{30};
constexpr std::string_view notAHost = "That isn’t a host.";
constexpr std::string_view setupCodeRefused = "The server refused that setup code. Make a new one.";

// Takes the finished credential by value and hands it back only once the server has accepted the
// registration, so a caller never receives one from a failed pairing.
awaitable<ClientCredential> registerClient(ClientCredential credential, Access access, std::string body) {
  // A sender for this one request; its session is finished and closed when
  // the frame goes, whatever the outcome.
  auto sender = std::make_unique<HTTPSSender>();
  // Built while `access` is still whole; the send below moves it away.
  HTTPRequest request = HTTPSSender::request(access, "register", registerTimeout);
  request.method = "POST";
  request.body = std::move(body);
  request.setHeader("Content-Type", "application/json");
  auto sending = sender->send(std::move(request), std::move(access));
  Answer answer = co_await std::move(sending);
  // Closes the session before the answer is judged, since either of the next two steps may throw.
  sender.reset();
  // Only 401 is taken as a refused setup code; every other status is left to the general reply
  // decoding.
  if (answer.status == 401) throw CredentialError(CredentialError::Reason::setupCodeRefused, std::string(setupCodeRefused));
  decodeReply<Ignored>(answer);
  co_return credential;
}

}  // namespace

awaitable<ClientCredential> ClientCredential::pair(std::string clientName, std::optional<std::string> deviceName,
                                                   std::optional<std::string> hostname, std::string setupCode) {
  // Not a coroutine: every check, and the identity, come before the caller
  // first waits.
  std::string device = deviceName ? std::string(text::trimWhitespaceAndNewlines(*deviceName)) : std::string();
  std::string client = detail::checkedName(clientName, "client");
  // A device name that is missing or only white space falls back to the default, which then passes
  // the same check as a given name.
  if (device.empty()) device = defaultDeviceName();
  device = detail::checkedName(device, "device");

  SetupCode code(setupCode);

  std::string host = code.host();
  std::int64_t port = code.port();
  if (hostname) {
    // Brackets keep the colons of a bare IPv6 address from being read as a port separator:
    // "fe80::1" becomes "[fe80::1]".
    std::string text = detail::isIPv6Address(*hostname) ? "[" + *hostname + "]" : *hostname;
    auto address = detail::hostAndPort(text);
    if (!address) throw CredentialError(CredentialError::Reason::invalid, std::string(notAHost));
    host = std::move(address->host);
    // The code's port stands unless the host name brings its own. With port 3000 in the code,
    // "quorvane.local" keeps 3000 and "quorvane.local:4000" uses 4000. The fingerprint comes from
    // the code either way.
    if (address->port) port = *address->port;
  }

  // Made only after the names, the code and the host have been accepted, so bad input costs no new
  // identity.
  ClientIdentity identity = ClientIdentity::named(device);
  ClientCredential credential(std::move(host), port, code.fingerprint(), std::move(identity.certificate),
                              std::move(identity.privateKey));

  std::string body;
  {
    wire::Writer w(body);
    std::size_t level = w.beginObject();
    w.key("setup_key");
    w.string(code.key());
    w.key("client_name");
    w.string(client);
    w.key("device_name");
    w.string(device);
    w.endObject(level);
  }

  // Taken before the credential is moved into the coroutine, and checked here so that an unusable
  // address throws from the call itself.
  Access access = credential.access();
  auto url = parseURL(access.baseURL);
  if (!url || !url->hasAuthority || url->host.empty())
    throw CredentialError(CredentialError::Reason::invalid, std::string(messages::addressUnusable));
  return registerClient(std::move(credential), std::move(access), std::move(body));
}

}  // namespace quorvane
