#pragma once

// The trust rules of one HTTPS session (or WebSocket), made from a
// MutualTLS: the client identity presented when the server asks for a
// certificate, and the pinned server keys that alone decide whether the
// server is trusted. Without a MutualTLS the server is verified the usual
// way (the system's authorities, the host name, the dates) and no client
// certificate is offered. Redirects are never followed by the sessions
// that use a delegate: a 3xx answer is the answer.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneKit/Transport/TLS/ClientIdentity.hpp"
#include "QuorvaneKit/Transport/TLS/MutualTLS.hpp"

// OpenSSL's own types, named without including OpenSSL.
struct ssl_st;
struct ssl_ctx_st;

namespace quorvane {

// A resumed handshake shows no certificate, so only a full one checks the
// server's key. A session made by resuming is as old as the full handshake
// it descends from, and none older than this is offered: while calls keep
// coming, the server's key is still looked at this often.
inline constexpr std::chrono::hours longestSessionAge{1};

class SessionDelegate {
 public:
  // Throws CredentialError invalid "The certificate and private key can’t
  // be used." when the identity cannot be made from the PEM texts.
  // `sessionsPerPlace` sessions at most are kept for each host and port:
  // as many as connections may be open there at once, since each TLS 1.3
  // session serves one connection; one without it.
  explicit SessionDelegate(const std::optional<MutualTLS>& tls);
  SessionDelegate(const std::optional<MutualTLS>& tls, std::size_t sessionsPerPlace);
  ~SessionDelegate();
  SessionDelegate(const SessionDelegate&) = delete;
  SessionDelegate& operator=(const SessionDelegate&) = delete;

  // Whether a server was refused since the delegate was made; never reset.
  bool refused() const;
  const std::optional<TLSIdentity>& identity() const { return identity_; }
  const std::optional<std::vector<std::string>>& trusted() const { return trusted_; }

  // The pinned decision on a server that presented `chain` (DER, its own
  // certificate first): its own certificate's P-256 key must have one of
  // the trusted fingerprints, compared exactly. A refusal sets `refused`.
  // Only for a delegate made with a MutualTLS.
  bool trustsServer(const std::vector<std::string>& chain);

  // A new TLS connection object for `host` (a name or an address, without
  // brackets) and `port`: the client identity, the pin check or the usual
  // verification of that host, and the server name for a host name. It
  // offers a session that an earlier connection of this delegate to the
  // same host and port was given, younger than longestSessionAge (on the
  // scaled clock), and keeps the ones it is given for the next connections
  // there (in memory only, for as long as the delegate lives). The caller
  // owns it. Throws std::bad_alloc.
  ssl_st* newConnection(std::string_view host, std::uint16_t port) const;

  // After a handshake on a connection made by newConnection: whether its
  // server is trusted. A full handshake was decided by the verification;
  // a resumed one, which shows no certificate, is trusted only while the
  // key its session was made with is a pinned one. A refusal sets
  // `refused` and forgets the sessions of that host and port, as does a
  // handshake that failed (`failed`), so that its sessions are not offered
  // again.
  bool handshakeEnded(ssl_st* ssl, bool failed) const;

  struct Sessions;

 private:
  friend struct SessionDelegateAccess;
  bool trustsLeaf(const void* certificate) const;
  // Whether a server key of that fingerprint (none: no P-256 key) is
  // pinned; a refusal sets `refused`.
  bool pinned(const std::optional<std::string>& fingerprint) const;
  void refuse() const;

  std::optional<TLSIdentity> identity_;
  std::optional<std::vector<std::string>> trusted_;
  ssl_ctx_st* context_ = nullptr;
  std::shared_ptr<Sessions> sessions_;
  mutable std::mutex mutex_;
  mutable bool refused_ = false;
};

}  // namespace quorvane
