/*
 * Turns a server address and PEM texts into a credential whose access is worked out once, in the
 * constructor, and then lent unchanged to each request. Decoding goes through the same
 * constructor, so stored data meets the same checks as fresh input, and the access itself is not
 * stored.
 */
#include "QuorvaneKit/Credentials/KeyCredential.hpp"

#include <algorithm>
#include <ostream>

#include "QuorvaneKit/Errors/Errors.hpp"
#include "QuorvaneKit/Transport/HTTPS/HTTPSURL.hpp"
#include "QuorvaneKit/Transport/TLS/ClientIdentity.hpp"
#include "QuorvaneKit/Wire/Coding.hpp"

namespace quorvane {

namespace {

constexpr std::string_view notAnAddressExample = "That isn’t a server address, such as quorvane.local:3000.";
constexpr std::string_view noPort = "The address has no port.";
constexpr std::string_view notAnAddress = "That isn’t a server address.";
constexpr std::string_view notAKeyCredential = "That isn’t a key credential.";

CredentialError invalid(std::string_view message) { return CredentialError(CredentialError::Reason::invalid, std::string(message)); }

}  // namespace

std::string checkServerAddress(std::string_view address) {
  std::string text = address.find("://") != std::string_view::npos ? std::string(address) : "https://" + std::string(address);
  auto url = parseURL(text);
  if (!url) throw invalid(notAnAddressExample);
  static constexpr std::string_view paths[] = {"", "/", "/api/invoke", "/api/agent", "/api/docs"};
  bool knownPath = std::find(std::begin(paths), std::end(paths), url->path) != std::end(paths);
  if (url->scheme != "https" || !url->hasAuthority || url->userinfo || url->query || url->fragment || url->host.empty() ||
      !knownPath)
    throw invalid(notAnAddressExample);
  // A port must be written out: "quorvane.local" is refused here, with its own message, instead of
  // getting a default.
  if (!url->port || url->port->empty()) throw invalid(noPort);
  auto port = url->portNumber();
  if (!port) throw invalid(notAnAddress);
  return url->host + ":" + std::to_string(*port);
}

KeyCredential::KeyCredential(std::string_view host, std::string key, std::string cert) {
  std::string address = checkServerAddress(host);
  std::string base = "https://" + address;
  if (!parseURL(base)) throw invalid(notAnAddress);
  // The line break keeps the last PEM line of the key from running into the first line of the
  // certificate. With an empty `cert`, as from secretKey, everything has to come from `key`. This
  // must precede the moves below, which empty both strings.
  MutualTLS tls = parseKeyBundle(key + "\n" + cert);
  host_ = std::move(address);
  key_ = std::move(key);
  cert_ = std::move(cert);
  lent_ = Access{std::move(base), {}, std::move(tls)};
}

KeyCredential KeyCredential::secretKey(std::string_view host, std::string secretKey) {
  return KeyCredential(host, std::move(secretKey), std::string());
}

namespace {

awaitable<Access> handOver(Access access) { co_return access; }

}  // namespace

// Not a coroutine: the operation holds its own copy of the access.
awaitable<Access> KeyCredential::access(std::optional<Access>) { return handOver(lent_); }

void encode(wire::Writer& w, const KeyCredential& c) {
  std::size_t level = w.beginObject();
  w.key("type");
  w.string("key");
  w.key("host");
  w.string(c.host());
  w.key("key");
  w.secret(c.key());
  w.key("cert");
  w.string(c.cert());
  w.endObject(level);
}

void decode(wire::In in, KeyCredential& c) {
  static constexpr std::string_view keys[] = {"type", "host", "key", "cert"};
  const boost::json::value* m[4];
  wire::collect(in, keys, m);
  qstring type, host, key, cert;
  wire::required(in, m[0], keys[0], type);
  // Checked before the other members are required, so another type of credential is reported as
  // such and not as a missing "host" or "key".
  if (type.view() != "key") throw invalid(notAKeyCredential);
  wire::required(in, m[1], keys[1], host);
  wire::required(in, m[2], keys[2], key);
  wire::required(in, m[3], keys[3], cert);
  c = KeyCredential(host.view(), std::move(key).str(), std::move(cert).str());
}

std::ostream& operator<<(std::ostream& os, const KeyCredential& c) {
  return os << "KeyCredential(" << c.host() << ", key: <redacted>)";
}

}  // namespace quorvane
