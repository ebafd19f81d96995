#include "QuorvaneKit/Transport/SessionDelegate.hpp"

#include <arpa/inet.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <new>

#include "QuorvaneKit/Errors/Errors.hpp"
#include "QuorvaneKit/Transport/detail/CertificatesOpenSSL.hpp"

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

struct SessionDelegateAccess {
  // Replaces the whole chain evaluation: the pin alone decides, so neither
  // the authorities, nor the dates, nor the host name are asked.
  static int verifyPinned(X509_STORE_CTX* store, void* arg) {
    auto* delegate = static_cast<SessionDelegate*>(arg);
    if (delegate->trustsLeaf(X509_STORE_CTX_get0_cert(store))) return 1;
    X509_STORE_CTX_set_error(store, X509_V_ERR_CERT_REJECTED);
    return 0;
  }
};

SessionDelegate::SessionDelegate(const std::optional<MutualTLS>& tls) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (!ctx) throw std::bad_alloc();
  context_ = ctx;
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  // Nothing about a session is kept beyond its connection.
  SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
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

void SessionDelegate::refuse() {
  std::lock_guard lock(mutex_);
  refused_ = true;
}

bool SessionDelegate::trustsLeaf(const void* certificate) {
  auto key = certificate ? ossl::certificateKey(static_cast<const X509*>(certificate)) : std::nullopt;
  if (key && trusted_) {
    std::string fingerprint = keyFingerprint(*key);
    if (std::find(trusted_->begin(), trusted_->end(), fingerprint) != trusted_->end()) return true;
  }
  refuse();
  return false;
}

bool SessionDelegate::trustsServer(const std::vector<std::string>& chain) {
  if (chain.empty()) {
    refuse();
    return false;
  }
  ossl::X509Ptr leaf = ossl::readCertificate(chain.front());
  return trustsLeaf(leaf.get());
}

ssl_st* SessionDelegate::newConnection(std::string_view host) const {
  SSL* ssl = SSL_new(context_);
  if (!ssl) throw std::bad_alloc();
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

}  // namespace quorvane
