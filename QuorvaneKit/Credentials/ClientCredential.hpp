#pragma once

// The stored credential of one client: a paired client on the network (host,
// port, the pinned server key, its own certificate and private key), a
// local client of the server daemon's socket (a key), or a client of the
// desktop application's socket.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneKit/Transport/HTTPS/Access.hpp"
#include "QuorvaneKit/Transport/Socket/SocketIdentity.hpp"

namespace quorvane {

class ClientCredential {
 public:
  struct Local {
    std::optional<std::string> socket;  // none: the server daemon's usual socket
    std::string key;                    // a secret, sent in the handshake
    std::string name;
    std::optional<std::string> deviceName;
    bool operator==(const Local&) const = default;
  };
  struct Desktop {
    std::string name;
    bool operator==(const Desktop&) const = default;
  };

  // An empty network credential.
  ClientCredential() = default;
  // The network kind; nothing is checked.
  ClientCredential(std::string host, std::int64_t port, std::string serverFingerprint, std::string certificate,
                   std::string privateKey);

  // The local kind with a new 64-digit key. Throws CredentialError for a
  // name that is empty after trimming or longer than 200 scalars; an absent
  // or blank device name becomes defaultDeviceName().
  static ClientCredential local(std::string_view name, std::optional<std::string_view> deviceName,
                                std::optional<std::string> socket);
  // The desktop kind. Throws CredentialError for a bad name.
  static ClientCredential desktop(std::string_view name);
  // The first socket credential of this machine that its server admits:
  // the server daemon's socket first, then the desktop application's. None
  // when neither socket exists; the last connection error when every
  // attempt failed. (`auto` is a keyword, hence the underscore.)
  static boost::asio::awaitable<std::optional<ClientCredential>> auto_(std::string clientName,
                                                                      std::optional<std::string> deviceName);
  // Pairs a new client by a setup code: makes a client identity named after
  // the device, registers it with the code's key over mutual TLS that trusts
  // only the code's server key, and returns the network credential.
  // `hostname` (with an optional port) replaces the code's address.
  static boost::asio::awaitable<ClientCredential> pair(std::string clientName, std::optional<std::string> deviceName,
                                                       std::optional<std::string> hostname, std::string setupCode);

  const std::string& host() const { return host_; }
  std::int64_t port() const { return port_; }
  const std::string& serverFingerprint() const { return serverFingerprint_; }
  const std::optional<Local>& local() const { return local_; }
  const std::optional<Desktop>& desktop() const { return desktop_; }
  const std::string& certificate() const { return certificate_; }
  const std::string& privateKey() const { return privateKey_; }

  // The access of a network credential: "https://host:port" (an IPv6 host
  // in brackets), no headers, mutual TLS with the one pinned fingerprint.
  // Throws CredentialError for the socket kinds. It waits for nothing, so
  // it is an ordinary function.
  Access access() const;

  // Where the credential's socket is and how to be admitted; none for a
  // network credential. Throws CredentialError when the usual socket has
  // no place (no home directory).
  std::optional<SocketIdentity> socketIdentity() const;

  bool operator==(const ClientCredential&) const = default;

 private:
  friend void decode(wire::In in, ClientCredential& c);
  static boost::asio::awaitable<std::optional<ClientCredential>> firstAdmitted(std::vector<ClientCredential> candidates);

  std::string host_;
  std::int64_t port_ = 0;
  std::string serverFingerprint_;
  std::optional<Local> local_;
  std::optional<Desktop> desktop_;
  std::string certificate_;
  std::string privateKey_;
};

// The credential file's JSON form, "type" being "client", "local" or
// "desktop". Reading throws CredentialError "That isn’t a client
// credential." for another type, an empty local key or a blank desktop
// name, and DecodingError for a missing or mistyped member.
void encode(wire::Writer& w, const ClientCredential& c);
void decode(wire::In in, ClientCredential& c);
void hashInto(wire::Hasher& h, const ClientCredential& c);
void hashInto(wire::Hasher& h, const ClientCredential::Local& l);
void hashInto(wire::Hasher& h, const ClientCredential::Desktop& d);
// Secrets print as "<redacted>".
std::ostream& operator<<(std::ostream& os, const ClientCredential& c);
std::ostream& operator<<(std::ostream& os, const ClientCredential::Local& l);
std::ostream& operator<<(std::ostream& os, const ClientCredential::Desktop& d);

namespace detail {
// The name check of credentials: `label` is "client" or "device".
std::string checkedName(std::string_view name, std::string_view label);
}  // namespace detail

}  // namespace quorvane

template <>
struct std::hash<quorvane::ClientCredential> {
  std::size_t operator()(const quorvane::ClientCredential& c) const noexcept;
};
template <>
struct std::hash<quorvane::ClientCredential::Local> {
  std::size_t operator()(const quorvane::ClientCredential::Local& l) const noexcept;
};
template <>
struct std::hash<quorvane::ClientCredential::Desktop> {
  std::size_t operator()(const quorvane::ClientCredential::Desktop& d) const noexcept;
};
