#include "QuorvaneKit/Transport/HTTPS/SessionDelegate.hpp"

#include <arpa/inet.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <ctime>
#include <deque>
#include <map>
#include <new>

#include "QuorvaneKit/Async/detail/Timing.hpp"
#include "QuorvaneKit/Errors/Errors.hpp"
#include "QuorvaneKit/Transport/TLS/detail/CertificatesOpenSSL.hpp"

namespace quorvane {

namespace {

constexpr std::string_view unusableIdentity = "The certificate and private key can’t be used.";

// OpenSSL is set up before main, ahead of the library's threads: its own
// clean-up at exit then runs after those threads have ended and given back
// what OpenSSL keeps for each of them.
const bool sslReady = OPENSSL_init_ssl(0, nullptr) == 1;

bool isAddress(std::string_view host) {
  std::string text(host);
  unsigned char buffer[sizeof(in6_addr)];
  return inet_pton(AF_INET, text.c_str(), buffer) == 1 || inet_pton(AF_INET6, text.c_str(), buffer) == 1;
}

}  // namespace

// Sessions kept for resumption, by host and port. Shared with every
// connection made, which may outlive the delegate while it closes.
struct SessionDelegate::Sessions {
  using Clock = std::chrono::steady_clock;

  // A session and when the full handshake it descends from was made.
  struct Kept {
    SSL_SESSION* session;
    Clock::time_point born;
  };

  explicit Sessions(std::size_t perPlace) : perPlace(perPlace) {}
  Sessions(const Sessions&) = delete;
  Sessions& operator=(const Sessions&) = delete;
  ~Sessions() {
    for (auto& [place, kept] : byPlace)
      for (const Kept& k : kept) SSL_SESSION_free(k.session);
  }

  // Takes over the reference.
  void keep(const std::string& place, SSL_SESSION* session, Clock::time_point born) {
    SSL_SESSION* dropped = nullptr;
    {
      std::lock_guard lock(mutex);
      auto& kept = byPlace[place];
      kept.push_back(Kept{session, born});
      if (kept.size() > perPlace) {
        dropped = kept.front().session;
        kept.pop_front();
      }
    }
    if (dropped) SSL_SESSION_free(dropped);
  }

  // The newest session still valid and young enough, a reference of the
  // caller's own; a TLS 1.3 one is taken away (each serves once), an older
  // protocol's stays for the next connection too.
  std::optional<Kept> take(const std::string& place) {
    std::vector<SSL_SESSION*> expired;
    std::optional<Kept> found;
    {
      std::lock_guard lock(mutex);
      auto it = byPlace.find(place);
      if (it == byPlace.end()) return std::nullopt;
      auto& kept = it->second;
      const auto now = static_cast<long>(std::time(nullptr));
      const auto oldest = Clock::now() - timing::scaled(longestSessionAge);
      while (!kept.empty() && !found) {
        const Kept k = kept.back();
        if (SSL_SESSION_get_time(k.session) + SSL_SESSION_get_timeout(k.session) <= now || k.born <= oldest) {
          expired.push_back(k.session);
          kept.pop_back();
        } else if (SSL_SESSION_get_protocol_version(k.session) >= TLS1_3_VERSION) {
          found = k;
          kept.pop_back();
        } else {
          SSL_SESSION_up_ref(k.session);
          found = k;
        }
      }
    }
    for (SSL_SESSION* s : expired) SSL_SESSION_free(s);
    return found;
  }

  void forget(const std::string& place) {
    std::deque<Kept> kept;
    {
      std::lock_guard lock(mutex);
      auto it = byPlace.find(place);
      if (it == byPlace.end()) return;
      kept.swap(it->second);
      byPlace.erase(it);
    }
    for (const Kept& k : kept) SSL_SESSION_free(k.session);
  }

  const std::size_t perPlace;
  std::mutex mutex;
  std::map<std::string, std::deque<Kept>, std::less<>> byPlace;
};

namespace {

// What a connection knows of where its sessions go, and when the full
// handshake behind the session it offered was made.
struct Place {
  std::shared_ptr<SessionDelegate::Sessions> sessions;
  std::string name;
  std::optional<std::chrono::steady_clock::time_point> offeredBorn;
};

void freePlace(void*, void* data, CRYPTO_EX_DATA*, int, long, void*) { delete static_cast<Place*>(data); }

int placeIndex() {
  static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, freePlace);
  return index;
}

Place* placeOf(SSL* ssl) { return static_cast<Place*>(SSL_get_ex_data(ssl, placeIndex())); }

// The TLS library's word that the server gave a session (after the
// handshake in TLS 1.2, in a later message in TLS 1.3).
int keepSession(SSL* ssl, SSL_SESSION* session) {
  Place* place = placeOf(ssl);
  if (!place || !SSL_SESSION_is_resumable(session)) return 0;
  // A session given on a resumed connection is as old as the one resumed.
  auto born = SSL_session_reused(ssl) && place->offeredBorn ? *place->offeredBorn : std::chrono::steady_clock::now();
  place->sessions->keep(place->name, session, born);
  return 1;
}

// The fingerprint of a server certificate's key, kept on the certificate
// object by the full handshake that decoded and checked it. The sessions
// that descend from that handshake hold the same object as their server's
// certificate, so a resumed connection compares the very key it was made
// with against the pins without decoding the key again (OpenSSL's key
// parameters cost tens of microseconds a connection). Written only while
// that handshake alone holds the certificate, read after the session that
// carries it was kept under the sessions' lock.
void freeFingerprint(void*, void* data, CRYPTO_EX_DATA*, int, long, void*) { delete static_cast<std::string*>(data); }

int fingerprintIndex() {
  static const int index = X509_get_ex_new_index(0, nullptr, nullptr, nullptr, freeFingerprint);
  return index;
}

// The fingerprint of the certificate's P-256 key, none for another key.
std::optional<std::string> fingerprintOf(const X509* certificate) {
  auto key = certificate ? ossl::certificateKey(certificate) : std::nullopt;
  if (!key) return std::nullopt;
  return keyFingerprint(*key);
}

std::string placeName(std::string_view host, std::uint16_t port) {
  // A line feed is in no host name, so that no two places share a name.
  return std::string(host) + "\n" + std::to_string(port);
}

}  // namespace

struct SessionDelegateAccess {
  // Replaces the whole chain evaluation: the pin alone decides, so neither
  // the authorities, nor the dates, nor the host name are asked.
  static int verifyPinned(X509_STORE_CTX* store, void* arg) {
    auto* delegate = static_cast<SessionDelegate*>(arg);
    X509* leaf = X509_STORE_CTX_get0_cert(store);
    std::optional<std::string> fingerprint = fingerprintOf(leaf);
    if (delegate->pinned(fingerprint)) {
      // Kept for the connections that resume this handshake's session.
      auto* kept = new (std::nothrow) std::string(*fingerprint);
      if (kept && (X509_get_ex_data(leaf, fingerprintIndex()) || X509_set_ex_data(leaf, fingerprintIndex(), kept) != 1)) delete kept;
      return 1;
    }
    X509_STORE_CTX_set_error(store, X509_V_ERR_CERT_REJECTED);
    return 0;
  }
};

SessionDelegate::SessionDelegate(const std::optional<MutualTLS>& tls) : SessionDelegate(tls, 1) {}

SessionDelegate::SessionDelegate(const std::optional<MutualTLS>& tls, std::size_t sessionsPerPlace) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (!ctx) throw std::bad_alloc();
  context_ = ctx;
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  // Sessions are kept by this delegate alone, by host and port, in memory.
  sessions_ = std::make_shared<Sessions>(std::max<std::size_t>(sessionsPerPlace, 1));
  SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
  SSL_CTX_sess_set_new_cb(ctx, keepSession);
  if (!tls) {
    SSL_CTX_set_default_verify_paths(ctx);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    ERR_clear_error();
    return;
  }
  try {
    identity_ = importIdentity(tls->certificate.view(), tls->privateKey.view());
  } catch (...) {
    SSL_CTX_free(ctx);
    context_ = nullptr;
    throw;
  }
  if (SSL_CTX_use_certificate(ctx, identity_->certificate()) != 1 || SSL_CTX_use_PrivateKey(ctx, identity_->privateKey()) != 1 ||
      SSL_CTX_check_private_key(ctx) != 1) {
    ERR_clear_error();
    SSL_CTX_free(ctx);
    context_ = nullptr;
    throw CredentialError(CredentialError::Reason::invalid, std::string(unusableIdentity));
  }
  // The client's own certificate only, no intermediates.
  SSL_CTX_set_mode(ctx, SSL_MODE_NO_AUTO_CHAIN);
  std::vector<std::string> trusted;
  trusted.reserve(tls->serverFingerprints.size());
  for (const auto& f : tls->serverFingerprints) trusted.push_back(f.str());
  trusted_ = std::move(trusted);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_cert_verify_callback(ctx, &SessionDelegateAccess::verifyPinned, this);
}

SessionDelegate::~SessionDelegate() {
  if (context_) SSL_CTX_free(context_);
}

bool SessionDelegate::refused() const {
  std::lock_guard lock(mutex_);
  return refused_;
}

void SessionDelegate::refuse() const {
  std::lock_guard lock(mutex_);
  refused_ = true;
}

bool SessionDelegate::pinned(const std::optional<std::string>& fingerprint) const {
  if (fingerprint && trusted_ && std::find(trusted_->begin(), trusted_->end(), *fingerprint) != trusted_->end()) return true;
  refuse();
  return false;
}

bool SessionDelegate::trustsLeaf(const void* certificate) const {
  return pinned(fingerprintOf(static_cast<const X509*>(certificate)));
}

bool SessionDelegate::trustsServer(const std::vector<std::string>& chain) {
  if (chain.empty()) {
    refuse();
    return false;
  }
  ossl::X509Ptr leaf = ossl::readCertificate(chain.front());
  return trustsLeaf(leaf.get());
}

ssl_st* SessionDelegate::newConnection(std::string_view host, std::uint16_t port) const {
  SSL* ssl = SSL_new(context_);
  if (!ssl) throw std::bad_alloc();
  auto* place = new (std::nothrow) Place{sessions_, placeName(host, port), std::nullopt};
  if (!place || SSL_set_ex_data(ssl, placeIndex(), place) != 1) {
    delete place;
    SSL_free(ssl);
    throw std::bad_alloc();
  }
  if (auto kept = sessions_->take(place->name)) {
    SSL_set_session(ssl, kept->session);
    SSL_SESSION_free(kept->session);
    place->offeredBorn = kept->born;
  }
  std::string name(host);
  bool address = isAddress(host);
  // Server names are host names only, never addresses.
  if (!address) SSL_set_tlsext_host_name(ssl, name.c_str());
  if (!trusted_) {
    if (address) {
      X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), name.c_str());
    } else {
      SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
      SSL_set1_host(ssl, name.c_str());
    }
  }
  ERR_clear_error();
  return ssl;
}

bool SessionDelegate::handshakeEnded(ssl_st* ssl, bool failed) const {
  bool trusted = !failed;
  // A resumed session skipped the certificate: its server's key is the one
  // the session was first made with, checked again against the pins.
  if (trusted && trusted_ && SSL_session_reused(ssl)) {
    X509* certificate = SSL_get0_peer_certificate(ssl);
    const auto* kept = certificate ? static_cast<const std::string*>(X509_get_ex_data(certificate, fingerprintIndex())) : nullptr;
    trusted = kept ? pinned(*kept) : trustsLeaf(certificate);
  }
  if (!trusted)
    if (Place* place = placeOf(ssl)) place->sessions->forget(place->name);
  return trusted;
}

}  // namespace quorvane
