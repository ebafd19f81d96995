/*
 * Holds a client's credential in one of three forms and turns it into what a connection needs.
 * Which of local_ and desktop_ is set decides the form; with neither set it is a network
 * credential, described by host, port, fingerprint, certificate and private key. A network
 * credential is used through access(), the other two through socketIdentity(). The JSON form
 * carries the same choice in its "type" member, which decode reads before it asks for anything
 * else. Printing replaces the secrets with a fixed text.
 */
#include "QuorvaneKit/Credentials/ClientCredential.hpp"

#include <openssl/rand.h>

#include <ostream>

#include "QuorvaneKit/Errors/Errors.hpp"
#include "QuorvaneKit/Errors/Messages.hpp"
#include "QuorvaneKit/Wire/Coding.hpp"
#include "QuorvaneKit/Wire/detail/Hex.hpp"
#include "QuorvaneKit/Wire/detail/TextTrim.hpp"

namespace quorvane {

namespace {

constexpr std::size_t maxNameScalars = 200;

CredentialError invalid(std::string message) { return CredentialError(CredentialError::Reason::invalid, std::move(message)); }

// 32 random bytes as 64 lowercase hexadecimal digits.
std::string newKey() {
  unsigned char bytes[32];
  // A failed draw must throw, because the buffer would otherwise be turned into a key without
  // holding random bytes.
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw CredentialError(CredentialError::Reason::unavailable, "A key couldn’t be made.");
  return text::lowerHex(bytes, sizeof bytes);
}

// The device name as `local` and `auto` take it: trimmed, the machine's
// own when absent or blank, then checked.
std::string checkedDeviceName(std::optional<std::string_view> deviceName) {
  // Absent and blank both become the empty string here, so one test picks the default. The
  // machine's own name goes through checkedName too and can therefore be refused like a given one.
  std::string name = deviceName ? std::string(text::trimWhitespaceAndNewlines(*deviceName)) : std::string();
  if (name.empty()) name = defaultDeviceName();
  return detail::checkedName(name, "device");
}

}  // namespace

// Trimming comes first, so surrounding whitespace neither rescues a blank name nor counts towards
// the limit: exactly 200 scalars pass, 201 throw. The label only fills the message, as in "A
// client name is required."
std::string detail::checkedName(std::string_view name, std::string_view label) {
  std::string_view trimmed = text::trimWhitespaceAndNewlines(name);
  if (trimmed.empty()) throw invalid("A " + std::string(label) + " name is required.");
  if (text::scalarCount(trimmed) > maxNameScalars)
    throw invalid("A " + std::string(label) + " name can be at most " + std::to_string(maxNameScalars) + " characters.");
  return std::string(trimmed);
}

// Stores the values unchecked and leaves local_ and desktop_ unset, which is what makes this a
// network credential.
ClientCredential::ClientCredential(std::string host, std::int64_t port, std::string serverFingerprint, std::string certificate,
                                   std::string privateKey)
    : host_(std::move(host)),
      port_(port),
      serverFingerprint_(std::move(serverFingerprint)),
      certificate_(std::move(certificate)),
      privateKey_(std::move(privateKey)) {}

ClientCredential ClientCredential::local(std::string_view name, std::optional<std::string_view> deviceName,
                                         std::optional<std::string> socket) {
  std::string client = detail::checkedName(name, "client");
  std::string device = checkedDeviceName(deviceName);
  ClientCredential c;
  // Both names have been checked by now, so a bad one throws before a key is drawn. An absent
  // socket is kept absent; socketIdentity() looks up the default place when the credential is
  // used.
  c.local_ = Local{std::move(socket), newKey(), std::move(client), std::move(device)};
  return c;
}

ClientCredential ClientCredential::desktop(std::string_view name) {
  ClientCredential c;
  c.desktop_ = Desktop{detail::checkedName(name, "client")};
  return c;
}

Access ClientCredential::access() const {
  if (desktop_) throw invalid(std::string(messages::desktopHasNoAccess));
  if (local_) throw invalid(std::string(messages::localHasNoAccess));
  // A colon in the host means an IPv6 literal, which needs brackets to keep its colons apart from
  // the port's: "a::b" becomes "[a::b]". The host must therefore be stored without brackets.
  std::string host = host_.find(':') != std::string::npos ? "[" + host_ + "]" : host_;
  std::string url = "https://" + host + ":" + std::to_string(port_);
  Access a;
  a.baseURL = std::move(url);
  a.tls = MutualTLS{qstring(certificate_), qstring(privateKey_), {qstring(serverFingerprint_)}};
  return a;
}

// Returns nullopt for a network credential, the one form access() accepts. Throws when a default
// socket path is needed and there is none.
std::optional<SocketIdentity> ClientCredential::socketIdentity() const {
  // A credential with both forms is taken as local.
  if (local_) {
    SocketIdentity id;
    if (local_->socket) {
      id.path = *local_->socket;
    } else if (auto path = defaultSocket()) {
      id.path = *path;
    } else {
      throw invalid(std::string(messages::noServerSocketPlace));
    }
    id.fields["key"] = local_->key;
    id.fields["name"] = local_->name;
    // Credentials from local() have a device name, but one read by decode may lack it; the field
    // is then left out instead of being sent empty.
    if (local_->deviceName) id.fields["device_name"] = *local_->deviceName;
    id.within = serverHandshakeDeadline;
    return id;
  }
  if (desktop_) {
    auto path = defaultDesktopSocket();
    if (!path) throw invalid(std::string(messages::noDesktopSocketPlace));
    // The desktop form has no key to present: its handshake carries the name alone and runs under
    // its own deadline.
    SocketIdentity id;
    id.path = *path;
    id.fields["name"] = desktop_->name;
    id.within = desktopHandshakeDeadline;
    return id;
  }
  return std::nullopt;
}

// ------------------------------------------------------------------ coding


void encode(wire::Writer& w, const ClientCredential& c) {
  std::size_t level = w.beginObject();
  // Each branch writes the members that decode requires for that type, so the two must change
  // together. Absent optional members are omitted, not written as null.
  if (c.desktop()) {
    w.key("type");
    w.string("desktop");
    w.key("name");
    w.string(c.desktop()->name);
  } else if (c.local()) {
    const auto& l = *c.local();
    w.key("type");
    w.string("local");
    if (l.socket) {
      w.key("socket");
      w.string(*l.socket);
    }
    w.key("key");
    w.secret(l.key);
    w.key("name");
    w.string(l.name);
    if (l.deviceName) {
      w.key("device_name");
      w.string(*l.deviceName);
    }
  } else {
    w.key("type");
    w.string("client");
    w.key("host");
    w.string(c.host());
    w.key("port");
    w.integer(c.port());
    w.key("server_fingerprint");
    w.string(c.serverFingerprint());
    w.key("certificate");
    w.string(c.certificate());
    w.key("private_key");
    w.secret(c.privateKey());
  }
  w.endObject(level);
}

void decode(wire::In in, ClientCredential& c) {
  // The numbers passed to text and optionalText below are positions in this table, for example 7
  // for "key" and 8 for "name". Reordering it would read the wrong members, and m must have as
  // many slots as there are keys.
  static constexpr std::string_view keys[] = {"type",   "host", "port",        "server_fingerprint", "certificate",
                                              "private_key", "socket", "key", "name", "device_name"};
  const boost::json::value* m[10];
  wire::collect(in, keys, m);
  qstring type;
  wire::required(in, m[0], keys[0], type);
  // Everything is read into a fresh credential and moved to c at the end, so a throw part-way
  // leaves c as it was.
  ClientCredential out;
  auto text = [&](int i) {
    qstring s;
    wire::required(in, m[i], keys[i], s);
    return std::move(s).str();
  };
  auto optionalText = [&](int i) -> std::optional<std::string> {
    std::optional<qstring> s;
    wire::optional(in, m[i], keys[i], s);
    if (!s) return std::nullopt;
    return std::move(*s).str();
  };
  if (type.view() == "local") {
    ClientCredential::Local l;
    l.key = text(7);
    // An empty key is refused, but checkedName is not run again: the names are taken as stored,
    // whatever their length.
    if (l.key.empty()) throw invalid(std::string(messages::notAClientCredential));
    l.socket = optionalText(6);
    l.name = text(8);
    l.deviceName = optionalText(9);
    out.local_ = std::move(l);
  } else if (type.view() == "desktop") {
    std::string name = text(8);
    // The trimmed text serves only for the blank test; the name itself is kept with its spaces.
    if (text::trimSpacesAndTabs(name).empty()) throw invalid(std::string(messages::notAClientCredential));
    out.desktop_ = ClientCredential::Desktop{std::move(name)};
  } else if (type.view() == "client") {
    out.host_ = text(1);
    wire::required(in, m[2], keys[2], out.port_);
    out.serverFingerprint_ = text(3);
    out.certificate_ = text(4);
    out.privateKey_ = text(5);
  } else {
    throw invalid(std::string(messages::notAClientCredential));
  }
  c = std::move(out);
}

static void hashOptional(wire::Hasher& h, const std::optional<std::string>& s) {
  // The leading 1 or 0 keeps an absent text distinct from an empty one, which would otherwise add
  // no bytes to tell them apart.
  h.combine(s ? 1 : 0);
  if (s) h.bytes(*s);
}

void hashInto(wire::Hasher& h, const ClientCredential::Local& l) {
  hashOptional(h, l.socket);
  h.bytes(l.key);
  h.bytes(l.name);
  hashOptional(h, l.deviceName);
}

void hashInto(wire::Hasher& h, const ClientCredential::Desktop& d) { h.bytes(d.name); }

// Equal credentials must hash equally, so a field may be added here only if equality compares it
// as well. The 1 or 0 before each optional form records whether it is there.
void hashInto(wire::Hasher& h, const ClientCredential& c) {
  h.bytes(c.host());
  h.combine(static_cast<std::uint64_t>(c.port()));
  h.bytes(c.serverFingerprint());
  h.combine(c.local() ? 1 : 0);
  if (c.local()) hashInto(h, *c.local());
  h.combine(c.desktop() ? 1 : 0);
  if (c.desktop()) hashInto(h, *c.desktop());
  h.bytes(c.certificate());
  h.bytes(c.privateKey());
}

// Shown by its kind: desktop first, then local, else the network server.
std::ostream& operator<<(std::ostream& os, const ClientCredential& c) {
  if (c.desktop()) return os << "ClientCredential(desktop: " << c.desktop()->name << ')';
  if (c.local()) return os << "ClientCredential(local: " << c.local()->name << ", key: <redacted>)";
  return os << "ClientCredential(" << c.host() << ':' << c.port() << ", privateKey: <redacted>)";
}

std::ostream& operator<<(std::ostream& os, const ClientCredential::Local& l) {
  return os << "Local(name: " << l.name << ", key: <redacted>)";
}

std::ostream& operator<<(std::ostream& os, const ClientCredential::Desktop& d) { return os << "Desktop(name: " << d.name << ')'; }

}  // namespace quorvane

// These functions are noexcept, so an exception escaping from the hashing would end the program.
std::size_t std::hash<quorvane::ClientCredential>::operator()(const quorvane::ClientCredential& c) const noexcept {
  return quorvane::wire::hashOf(c);
}
std::size_t std::hash<quorvane::ClientCredential::Local>::operator()(const quorvane::ClientCredential::Local& l) const noexcept {
  return quorvane::wire::hashOf(l);
}
std::size_t std::hash<quorvane::ClientCredential::Desktop>::operator()(const quorvane::ClientCredential::Desktop& d) const noexcept {
  return quorvane::wire::hashOf(d);
}
