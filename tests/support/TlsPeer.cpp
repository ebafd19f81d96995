/*
 * Runs a scripted HTTP/1.1 server on the loopback address, over TLS or plain TCP, with keys and
 * certificates made on the spot through OpenSSL. One thread accepts connections and queues them;
 * worker threads take them, do the handshake and then read requests and write answers in a loop
 * until either side ends the connection. A request's path selects its script: first one that may
 * answer on the header alone, then one for a WebSocket, then an ordinary one. mutex_ guards the
 * script maps, the records, the connection list and the queue, and scripts run on the worker
 * without it. Stopping shuts the sockets down so that blocked calls return, then joins the
 * acceptor before the workers.
 */
#include "support/TlsPeer.hpp"

#include <poll.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <array>
#include <cstring>
#include <ctime>
#include <sstream>
#include <stdexcept>

#include "support/Eventually.hpp"

namespace quorvane::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;
using tcp = asio::ip::tcp;

namespace {

// Takes the oldest error off OpenSSL's queue for the exception's text. With an empty queue the
// text after the colon stays empty.
[[noreturn]] void failed(const char* what) {
  unsigned long e = ERR_get_error();
  char text[256] = {0};
  if (e) ERR_error_string_n(e, text, sizeof text);
  throw std::runtime_error(std::string(what) + ": " + text);
}

// Takes over the memory BIO. The text is copied before the BIO is freed, because `data` points
// into the BIO's own buffer.
std::string bioText(BIO* bio) {
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<std::size_t>(n));
  BIO_free(bio);
  return out;
}

// The DER bytes `i2d` writes of `x`; empty when it writes none.
template <class T>
std::string derBytes(int (*i2d)(const T*, unsigned char**), const T* x) {
  // A null `out` makes OpenSSL allocate the buffer itself, so it has to go back through
  // OPENSSL_free, which also takes null when nothing was written.
  unsigned char* out = nullptr;
  int n = i2d(x, &out);
  std::string der = n > 0 ? std::string(reinterpret_cast<char*>(out), static_cast<std::size_t>(n)) : std::string();
  OPENSSL_free(out);
  return der;
}

// Two lower-case digits per byte, the high half first: 0xAF gives "af" and 0x05 gives "05".
std::string hex(const unsigned char* p, std::size_t n) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    out += digits[p[i] >> 4];
    out += digits[p[i] & 15];
  }
  return out;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // The casts matter: std::tolower is undefined for a negative char, which a byte above 127 can
  // be.
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

// ------------------------------------------------------------------ keys

TestKey TestKey::p256() {
  EVP_PKEY* k = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  if (!k) failed("P-256 key");
  // The shared pointer frees the key with its last owner, so copies of a TestKey share one OpenSSL
  // key.
  return TestKey(std::shared_ptr<evp_pkey_st>(k, EVP_PKEY_free));
}

TestKey TestKey::p384() {
  EVP_PKEY* k = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-384");
  if (!k) failed("P-384 key");
  return TestKey(std::shared_ptr<evp_pkey_st>(k, EVP_PKEY_free));
}

TestKey TestKey::rsa(int bits) {
  // The bit count travels through a variadic call that reads a size_t for RSA, so passing the
  // plain int would be undefined.
  EVP_PKEY* k = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(bits));
  if (!k) failed("RSA key");
  return TestKey(std::shared_ptr<evp_pkey_st>(k, EVP_PKEY_free));
}

std::string TestKey::privateKeyPEM() const {
  BIO* bio = BIO_new(BIO_s_mem());
  // No cipher and no passphrase: the key is written unencrypted.
  if (PEM_write_bio_PKCS8PrivateKey(bio, key_.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) failed("PKCS #8 PEM");
  return bioText(bio);
}

std::string TestKey::sec1PEM() const {
  BIO* bio = BIO_new(BIO_s_mem());
  // The traditional form of an EC key is SEC1.
  if (PEM_write_bio_PrivateKey_traditional(bio, key_.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) failed("SEC1 PEM");
  return bioText(bio);
}

std::string TestKey::privateKeyDER() const {
  BIO* bio = BIO_new(BIO_s_mem());
  if (i2d_PKCS8PrivateKey_bio(bio, key_.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) failed("PKCS #8 DER");
  return bioText(bio);
}

// The DER holds the algorithm together with the key (SubjectPublicKeyInfo), not the bare key bits.
std::string TestKey::publicKeyDER() const {
  std::string der = derBytes(i2d_PUBKEY, key_.get());
  if (der.empty()) failed("public key DER");
  return der;
}

// SHA-256 over the public key's DER, as 64 hex digits for the 32 digest bytes. It depends on the
// key alone, so two certificates for one key share it.
std::string TestKey::fingerprint() const {
  std::string der = publicKeyDER();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (EVP_Digest(der.data(), der.size(), digest, &n, EVP_sha256(), nullptr) != 1) failed("SHA-256");
  return hex(digest, n);
}

// ------------------------------------------------------------------ certificates

TestCertificate TestCertificate::make(const TestKey& key, const CertificateShape& shape, const TestCertificate* issuer,
                                      const TestKey* issuerKey) {
  std::shared_ptr<X509> x(X509_new(), X509_free);
  // Versions count from zero, so 2 means version 3, the one that may carry extensions.
  X509_set_version(x.get(), 2);
  unsigned char serial[12];
  RAND_bytes(serial, sizeof serial);
  // With the top bit clear, the serial number stays positive in DER without an extra leading zero
  // byte.
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(x.get()));
  BN_free(bn);
  // Both limits are offsets in seconds from now: a negative one lies in the past, which is how an
  // expired certificate can be made.
  X509_gmtime_adj(X509_getm_notBefore(x.get()), static_cast<long>(shape.notBefore.count()));
  X509_gmtime_adj(X509_getm_notAfter(x.get()), static_cast<long>(shape.notAfter.count()));
  X509_set_pubkey(x.get(), key.native());
  X509_NAME* name = X509_get_subject_name(x.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(shape.commonName.c_str()), -1,
                             -1, 0);
  // A certificate is its own issuer when none is given, so subject and issuer name are then equal.
  X509_set_issuer_name(x.get(), issuer ? X509_get_subject_name(issuer->native()) : name);

  X509V3_CTX ctx;
  X509V3_set_ctx(&ctx, issuer ? issuer->native() : x.get(), x.get(), nullptr, nullptr, 0);
  // Adds one extension from OpenSSL's configuration text. X509_add_ext stores a copy, so the local
  // one is freed here.
  auto extend = [&](int nid, const std::string& value) {
    X509_EXTENSION* e = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (!e) failed("certificate extension");
    X509_add_ext(x.get(), e, -1);
    X509_EXTENSION_free(e);
  };
  std::string names;
  for (const auto& d : shape.dnsNames) names += (names.empty() ? "" : ",") + std::string("DNS:") + d;
  for (const auto& a : shape.ipAddresses) names += (names.empty() ? "" : ",") + std::string("IP:") + a;
  if (!names.empty()) extend(NID_subject_alt_name, names);
  if (shape.authority) {
    // Verifiers accept a certificate as an issuer only when it is marked as a CA and its key usage
    // allows signing certificates.
    extend(NID_basic_constraints, "critical,CA:TRUE");
    extend(NID_key_usage, "critical,keyCertSign,cRLSign");
  }
  const TestKey& signer = issuerKey ? *issuerKey : key;
  // Signing comes last because the signature covers every field and extension set above. On
  // success X509_sign returns the signature's size, hence the test for zero or less.
  if (X509_sign(x.get(), signer.native(), EVP_sha256()) <= 0) failed("signing a certificate");
  return TestCertificate(std::move(x));
}

std::string TestCertificate::der() const {
  std::string der = derBytes(i2d_X509, certificate_.get());
  if (der.empty()) failed("certificate DER");
  return der;
}

std::string TestCertificate::pem() const {
  BIO* bio = BIO_new(BIO_s_mem());
  if (PEM_write_bio_X509(bio, certificate_.get()) != 1) failed("certificate PEM");
  return bioText(bio);
}

// ------------------------------------------------------------------ requests and replies

std::optional<std::string> TlsRequest::header(std::string_view name) const {
  for (const auto& [n, v] : headers)
    if (equalsIgnoringCase(n, name)) return v;
  return std::nullopt;
}

TlsReply TlsReply::ok(std::string body, std::string contentType) {
  TlsReply r;
  r.headers.emplace_back("Content-Type", std::move(contentType));
  r.body = std::move(body);
  return r;
}

// Reuses ok() for the content type and body, then sets the status over the one ok() left.
TlsReply TlsReply::json(std::string body, int status) {
  TlsReply r = ok(std::move(body), "application/json");
  r.status = status;
  return r;
}

TlsReply TlsReply::withStatus(int status, std::string body) {
  TlsReply r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

TlsReply TlsReply::redirect(int status, std::string location) {
  TlsReply r;
  r.status = status;
  r.headers.emplace_back("Location", std::move(location));
  r.body = "moved";
  return r;
}

// exchange() holds such a connection open and silent until stop().
TlsReply TlsReply::never() {
  TlsReply r;
  r.hang = true;
  return r;
}

// ------------------------------------------------------------------ WebSockets

namespace {

// The script's view of one accepted WebSocket. It borrows the stream and the request by reference,
// so both must outlive it, and its calls block the worker thread that runs the script.
template <class Stream>
class SocketPeer final : public WebSocketPeer {
 public:
  SocketPeer(websocket::stream<Stream>& ws, const TlsRequest& request) : ws_(ws), request_(request) {
    // Beast answers pings by itself while it reads, and calls this as it meets them. The count
    // therefore moves while receive() is reading, not when the client sends.
    ws_.control_callback([this](websocket::frame_type kind, beast::string_view) {
      if (kind == websocket::frame_type::ping) ++pings_;
    });
  }
  // Takes the callback off again, since it captures `this` and the stream outlives this object.
  ~SocketPeer() override { ws_.control_callback(); }
  int pingsAnswered() const override { return pings_.load(); }
  // Reads nothing until the client closes its side or stop() shuts the socket down; either shows
  // as POLLRDHUP. A poll that times out after its second returns 0 and the wait goes on, so what
  // the client writes meanwhile piles up in the socket.
  void stall() override {
    int fd = static_cast<int>(beast::get_lowest_layer(ws_).native_handle());
    for (;;) {
      pollfd p{fd, POLLRDHUP, 0};
      int r = ::poll(&p, 1, 1000);
      if (r < 0 && errno == EINTR) continue;
      if (r != 0) return;
    }
  }
  const TlsRequest& request() const override { return request_; }
  bool sendText(std::string_view text) override {
    beast::error_code ec;
    // The message kind stays set on the stream, so both send methods set it anew before writing.
    ws_.text(true);
    ws_.write(asio::buffer(text.data(), text.size()), ec);
    return !ec;
  }
  bool sendBinary(std::string_view bytes) override {
    beast::error_code ec;
    ws_.binary(true);
    ws_.write(asio::buffer(bytes.data(), bytes.size()), ec);
    return !ec;
  }
  // Writes below the WebSocket layer, with no frame put around the bytes (under TLS they are still
  // encrypted). This lets a script send broken or partial frames. A failed write is not reported.
  void sendRaw(std::string_view bytes) override {
    beast::error_code ec;
    asio::write(ws_.next_layer(), asio::buffer(bytes.data(), bytes.size()), ec);
  }
  void ping() override {
    beast::error_code ec;
    ws_.ping({}, ec);
  }
  // Blocks for one whole message, text or binary. None means the WebSocket is over; closeCode()
  // then tells a client's close frame from a lost connection, which leaves the code empty.
  std::optional<std::string> receive() override {
    beast::flat_buffer buffer;
    beast::error_code ec;
    ws_.read(buffer, ec);
    if (ec) {
      // The client's close frame was read, even where answering it failed
      // (the client ends the connection as soon as its close is answered).
      if (ec == websocket::error::closed || ws_.reason().code != websocket::close_code::none)
        closeCode_ = static_cast<std::uint16_t>(ws_.reason().code);
      ended_ = true;
      return std::nullopt;
    }
    return beast::buffers_to_string(buffer.data());
  }
  std::optional<std::uint16_t> closeCode() const override { return closeCode_; }
  // Sends the close frame and waits for the client's own. A reason may have at most 123 bytes,
  // what a control frame holds beside the two bytes of the code.
  void close(std::uint16_t code, std::string_view reason) override {
    beast::error_code ec;
    websocket::close_reason why(code);
    why.reason.assign(reason.data(), reason.size());
    ws_.close(why, ec);
    ended_ = true;
  }
  // Lets exchange() skip its own closing when the script already closed or met the end.
  bool ended() const { return ended_; }

 private:
  websocket::stream<Stream>& ws_;
  const TlsRequest& request_;
  std::optional<std::uint16_t> closeCode_;
  bool ended_ = false;
  std::atomic<int> pings_{0};
};

// Counts the TLS 1.3 hellos that offer a session (a pre-shared key).
int noteOffer(SSL* ssl, int*, void* arg) {
  const unsigned char* data = nullptr;
  std::size_t length = 0;
  // `arg` is the peer's counter, raised from several workers at once. The hello is only looked at:
  // success is returned either way and the handshake goes on.
  if (SSL_client_hello_get0_ext(ssl, TLSEXT_TYPE_psk, &data, &length) == 1) ++*static_cast<std::atomic<int>*>(arg);
  return SSL_CLIENT_HELLO_SUCCESS;
}

// The keep-alive timeout as a header gives it, in seconds: "0.25".
std::string secondsText(std::chrono::milliseconds d) {
  std::string text = std::to_string(d.count() / 1000);
  // The fraction is padded by adding 1000 and dropping the leading 1. For 1050 ms: 1050 / 1000 is
  // 1, the rest 50 becomes "1050", then "050", then "05", giving "1.05". The loop ends because a
  // fraction other than zero has a digit other than zero.
  if (auto fraction = d.count() % 1000) {
    std::string digits = std::to_string(1000 + fraction).substr(1);
    while (digits.back() == '0') digits.pop_back();
    text += "." + digits;
  }
  return text;
}

// Tickets sealed as OpenSSL seals its own (AES-256-CBC, HMAC-SHA256), each
// under a key name never given before, and none opened: whatever ticket a
// client offers is taken as one of an unknown key, and the handshake is
// full. The keys never open anything, so one pair serves every peer.
int sealOnly(SSL*, unsigned char name[16], unsigned char* iv, EVP_CIPHER_CTX* cipher, EVP_MAC_CTX* mac, int seal) {
  // `seal` is 0 when OpenSSL wants to open a ticket. Returning 0 says the key is unknown, which
  // leads to a full handshake instead of an error; -1 below would abort it.
  if (!seal) return 0;
  static const auto keys = [] {
    // The first 32 bytes are the AES key and the last 32 the HMAC key. The static is initialised
    // once even when several workers arrive together.
    std::array<unsigned char, 64> k{};
    RAND_bytes(k.data(), static_cast<int>(k.size()));
    return k;
  }();
  if (RAND_bytes(name, 16) != 1 || RAND_bytes(iv, 16) != 1) return -1;
  if (EVP_EncryptInit_ex(cipher, EVP_aes_256_cbc(), nullptr, keys.data(), iv) != 1) return -1;
  char digest[] = "SHA256";
  OSSL_PARAM params[] = {OSSL_PARAM_construct_octet_string(OSSL_MAC_PARAM_KEY, const_cast<unsigned char*>(keys.data() + 32), 32),
                         OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0), OSSL_PARAM_construct_end()};
  return EVP_MAC_CTX_set_params(mac, params) == 1 ? 1 : -1;
}

// Stands in for OpenSSL's whole chain check, so neither issuer nor dates are examined: without a
// script any certificate passes, otherwise the script judges its DER. It runs on a worker thread
// during the handshake.
int verifyClient(X509_STORE_CTX* store, void* arg) {
  auto* options = static_cast<TlsPeerOptions*>(arg);
  if (!options->acceptClientCertificate) return 1;
  X509* leaf = X509_STORE_CTX_get0_cert(store);
  std::string der = leaf ? derBytes(i2d_X509, leaf) : std::string();
  if (options->acceptClientCertificate(der)) return 1;
  // The error set here decides which alert the client is sent.
  X509_STORE_CTX_set_error(store, X509_V_ERR_CERT_REJECTED);
  return 0;
}

}  // namespace

// ------------------------------------------------------------------ the peer

namespace {

// The peer's own certificate names this computer.
CertificateShape serverShape() {
  CertificateShape shape;
  shape.dnsNames = {"localhost"};
  shape.ipAddresses = {"127.0.0.1", "::1"};
  return shape;
}

}  // namespace

// One accepted connection. `fd` stays valid until `done` is set; serve() closes it and sets `done`
// under one lock, so whoever holds the lock and sees `done` false may shut `fd` down.
struct TlsPeer::Connection {
  int fd = -1;
  int number = 0;
  bool done = false;
  bool waiting = false;  // for its next request, under the peer's lock
};

TlsPeer::TlsPeer(TlsPeerOptions options) : options_(std::move(options)) {
  // The key has to exist before the chain, since the default certificate is made from it.
  if (!options_.key) options_.key = TestKey::p256();
  if (options_.chain.empty()) options_.chain.push_back(TestCertificate::make(*options_.key, serverShape()));
  if (options_.tls) {
    auto context = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_server);
    SSL_CTX* ctx = context->native_handle();
    // The first certificate is the peer's own; the others are sent along as its chain. The key
    // follows after it, so that OpenSSL can check that the two match.
    if (SSL_CTX_use_certificate(ctx, options_.chain.front().native()) != 1) failed("server certificate");
    for (std::size_t i = 1; i < options_.chain.size(); ++i)
      if (SSL_CTX_add1_chain_cert(ctx, options_.chain[i].native()) != 1) failed("chain certificate");
    if (SSL_CTX_use_PrivateKey(ctx, options_.key->native()) != 1) failed("server key");
    // Any other value leaves the range of versions to the library's defaults.
    if (options_.tlsVersion == 12) {
      SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
      SSL_CTX_set_max_proto_version(ctx, TLS1_2_VERSION);
    } else if (options_.tlsVersion == 13) {
      SSL_CTX_set_min_proto_version(ctx, TLS1_3_VERSION);
    }
    // Sessions belong to this peer's settings: required for resuming one
    // when client certificates are asked for.
    static constexpr unsigned char sessionContext[] = "quorvane-test-peer";
    SSL_CTX_set_session_id_context(ctx, sessionContext, sizeof sessionContext - 1);
    // Without tickets the session state stays in this peer's cache, and the client holds only an
    // identifier for it.
    if (options_.statefulSessions) SSL_CTX_set_options(ctx, SSL_OP_NO_TICKET);
    // The client still receives a session to offer, but offering it leads to a full handshake:
    // either the cache is not searched, or the ticket is not opened.
    if (options_.resumption && options_.forgetSessions) {
      if (options_.statefulSessions)
        SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_SERVER | SSL_SESS_CACHE_NO_INTERNAL_LOOKUP);
      else
        SSL_CTX_set_tlsext_ticket_key_evp_cb(ctx, sealOnly);
    }
    // All three are needed: the cache serves session identifiers, the option covers TLS 1.2
    // tickets, and under TLS 1.3 the option alone would still send stateful tickets, so their
    // number is set to zero.
    if (!options_.resumption) {
      SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
      SSL_CTX_set_options(ctx, SSL_OP_NO_TICKET);
      SSL_CTX_set_num_tickets(ctx, 0);
    }
    // The context keeps the addresses of `offered_` and `options_`, so the peer must stay where it
    // was built.
    SSL_CTX_set_client_hello_cb(ctx, noteOffer, &offered_);
    if (options_.askForClientCertificate || options_.requireClientCertificate) {
      // Asking alone lets in a client without a certificate; requiring one makes its handshake
      // fail.
      int mode = SSL_VERIFY_PEER | (options_.requireClientCertificate ? SSL_VERIFY_FAIL_IF_NO_PEER_CERT : 0);
      SSL_CTX_set_verify(ctx, mode, nullptr);
      SSL_CTX_set_cert_verify_callback(ctx, verifyClient, &options_);
    }
    context_ = context;
  }

  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // The port is left at zero, so the system picks a free one, and it is read back below for
  // baseURL(). Several peers can thus run at once.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 64) != 0)
    throw std::runtime_error(std::string("TLS peer listen: ") + std::strerror(errno));
  socklen_t length = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  // Started last, because the thread uses the listener and everything set up above.
  acceptor_ = std::thread([this] { acceptLoop(); });
}

TlsPeer::~TlsPeer() { stop(); }

// Gives a TLS peer a new key with a fresh self-signed certificate, and later connections get
// these. It waits up to 10 s for open connections to end, so the client has to let go of its kept
// ones first.
void TlsPeer::replaceKey(TestKey key) {
  // A context's certificate and key change only while no connection made
  // from it is alive, as OpenSSL requires: the last one may still be ending
  // on its worker after its client has the answer.
  if (!eventually([this] { return open_.load() == 0; }, std::chrono::seconds(10))) failed("a connection still open to replace the key under");
  TestCertificate certificate = TestCertificate::make(key, serverShape());
  SSL_CTX* ctx = std::static_pointer_cast<asio::ssl::context>(context_)->native_handle();
  // Certificate before key: a new key is checked against the certificate in place, and would be
  // refused against the old one.
  if (SSL_CTX_use_certificate(ctx, certificate.native()) != 1) failed("server certificate");
  if (SSL_CTX_use_PrivateKey(ctx, key.native()) != 1) failed("server key");
  options_.key = std::move(key);
  options_.chain = {std::move(certificate)};
}

std::string TlsPeer::baseURL() const {
  return std::string(options_.tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

// The path is given without its leading slash and query, as exchange() looks it up. A second
// script for a path replaces the first, even while requests are served; a call already running
// keeps the copy it took.
void TlsPeer::route(std::string path, std::function<TlsReply(const TlsRequest&)> handler) {
  std::lock_guard lock(mutex_);
  routes_.insert_or_assign(std::move(path), std::move(handler));
}

void TlsPeer::routeHead(std::string path, std::function<std::optional<TlsReply>(const TlsRequest&)> handler) {
  std::lock_guard lock(mutex_);
  heads_.insert_or_assign(std::move(path), std::move(handler));
}

// Works once, for the first kept connection on which something arrives after an earlier exchange.
// The first request of a new connection does not use it up.
void TlsPeer::resetOnNextArrival() { resetOnArrival_ = true; }

void TlsPeer::closeAfterEachAnswer(std::optional<std::chrono::milliseconds> delay) {
  // -1 stands for off, since 0 already means closing at once: a delay of 250 ms stores 250, none
  // stores -1.
  closeAfterAnswerMs_ = delay ? static_cast<int>(delay->count()) : -1;
}

int TlsPeer::closeIdleConnections() {
  std::lock_guard lock(mutex_);
  int closed = 0;
  for (auto& c : connections_) {
    if (c->done || !c->waiting) continue;
    // The worker's wait ends on the end of stream, and it closes.
    ::shutdown(c->fd, SHUT_RDWR);
    // Cleared here as well as by the worker, so that a second call before the worker wakes does
    // not count the connection twice.
    c->waiting = false;
    ++closed;
  }
  idleClosed_ += closed;
  return closed;
}

void TlsPeer::webSocket(std::string path, std::function<void(WebSocketPeer&)> handler) {
  std::lock_guard lock(mutex_);
  sockets_.insert_or_assign(std::move(path), std::move(handler));
}

int TlsPeer::requests(std::string_view path) const {
  std::lock_guard lock(mutex_);
  auto it = counts_.find(path);
  return it == counts_.end() ? 0 : it->second;
}

std::vector<TlsRequest> TlsPeer::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

// The first call does the work and later ones return at once, so the destructor may follow an
// explicit stop. A script must not call it, because it would join the worker that script runs on.
void TlsPeer::stop() {
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    // Set under the same lock as the sweep over the connections: acceptLoop() checks it under that
    // lock, so a connection is either in the list and shut down here, or closed there.
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    for (auto& c : connections_)
      if (!c->done) ::shutdown(c->fd, SHUT_RDWR);
  }
  stopped_.notify_all();
  // The acceptor is the one that adds workers, so once it has ended the list taken below is
  // complete.
  if (acceptor_.joinable()) acceptor_.join();
  {
    std::lock_guard lock(mutex_);
    work_.notify_all();
  }
  {
    std::lock_guard lock(mutex_);
    workers.swap(workers_);
  }
  // Joined without the lock, which serve() and work() need in order to finish. The listener is
  // closed after that, when no thread can still be using its number.
  for (auto& w : workers) w.join();
  ::close(listener_);
}

void TlsPeer::hang() {
  std::unique_lock lock(mutex_);
  stopped_.wait(lock, [this] { return stopping_; });
}

void TlsPeer::acceptLoop() {
  for (;;) {
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // An interrupted accept is tried again. Any other failure ends the loop, including the one
      // that stop() causes by shutting the listener down.
      if (errno == EINTR) continue;
      return;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, 1 /* TCP_NODELAY */, &one, sizeof one);
    auto c = std::make_shared<Connection>();
    c->fd = fd;
    c->number = ++accepted_;
    std::lock_guard lock(mutex_);
    // This connection came too late for the sweep in stop(), so nothing else would shut it down
    // and a worker could block on it.
    if (stopping_) {
      ::close(fd);
      return;
    }
    connections_.push_back(c);
    ++open_;
    // A waiting worker takes it, else a new one: every connection is served
    // at once, and a thread is not made and ended for each.
    pending_.push_back(c);
    if (idle_ > 0) {
      // Claimed here rather than by the woken worker. With one idle worker and two quick
      // connections, the first lowers idle_ from 1 to 0 and the second makes a thread; otherwise
      // both would count on the same worker and the second could wait without end.
      --idle_;
      work_.notify_one();
    } else {
      workers_.emplace_back([this] { work(); });
    }
  }
}

// A worker's life: take a connection, serve it to its end without the lock, look for the next.
// Queued connections are still taken while stopping; their sockets are shut down already, so they
// end quickly.
void TlsPeer::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (pending_.empty()) {
      if (stopping_) return;
      ++idle_;
      // The condition is tested again on waking, because a worker that just finished may have
      // taken the connection first.
      work_.wait(lock, [this] { return !pending_.empty() || stopping_; });
      if (pending_.empty()) return;
    }
    auto c = std::move(pending_.front());
    pending_.pop_front();
    lock.unlock();
    serve(std::move(c));
    lock.lock();
  }
}

TlsReply TlsPeer::answer(const TlsRequest& r) {
  std::function<TlsReply(const TlsRequest&)> handler;
  {
    std::lock_guard lock(mutex_);
    auto it = routes_.find(r.path);
    if (it != routes_.end()) handler = it->second;
  }
  if (!handler) return TlsReply::withStatus(404, "Not found.");
  // The script was copied out and runs without the lock, so it may itself call route(), requests()
  // or received().
  return handler(r);
}

// Serves the requests of one connection in turn, for a TLS stream or a plain socket. Returning is
// how the connection ends: serve() then closes it, as a reset when resetting() ran before.
template <class Stream>
void TlsPeer::exchange(Stream& stream, const std::shared_ptr<Connection>& c) {
  std::optional<std::string> clientCertificate;
  if constexpr (!std::is_same_v<Stream, tcp::socket>) {
    // The call hands over a reference of its own, hence the free below. The certificate is read
    // once and attached to each fully read request of the connection.
    if (X509* peer = SSL_get1_peer_certificate(stream.native_handle())) {
      if (std::string der = derBytes(i2d_X509, peer); !der.empty()) clientCertificate = std::move(der);
      X509_free(peer);
    }
  }
  constexpr bool secure = !std::is_same_v<Stream, tcp::socket>;
  // Waits, stop-aware; false once the peer stops.
  auto pause = [this](std::chrono::milliseconds d) {
    std::unique_lock lock(mutex_);
    return !stopped_.wait_for(lock, d, [this] { return stopping_; });
  };
  // The orderly end after an answer. It blocks until the client's close_notify or the end of the
  // connection.
  auto closing = [&] {
    if constexpr (secure) {
      if (options_.closeNotify) {
        // Done once the client's close_notify came.
        beast::error_code ec;
        stream.shutdown(ec);
        if (!ec) ++closeNotifies_;
      }
    }
  };
  // The coming close becomes abortive (SO_LINGER 0): a reset.
  auto resetting = [&] {
    linger abortive{1, 0};
    ::setsockopt(c->fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
  };
  beast::flat_buffer buffer;
  for (bool first = true;; first = false) {
    // Reading one request can bring in bytes of the next. Those sit in `buffer`, not in the
    // socket, so polling then could wait for data already here.
    if (!first && buffer.size() == 0) {
      // Waits for the next request: up to the keep-alive timeout, if any.
      pollfd p{c->fd, POLLIN, 0};
      int r;
      {
        std::lock_guard lock(mutex_);
        c->waiting = true;
      }
      // Without a keep-alive timeout the wait has no limit (-1). It still ends when the client
      // closes or when a shutdown from closeIdleConnections() or stop() arrives.
      do r = ::poll(&p, 1, options_.keepAlive ? static_cast<int>(options_.keepAlive->count()) : -1);
      while (r < 0 && errno == EINTR);
      {
        std::lock_guard lock(mutex_);
        c->waiting = false;
      }
      if (r == 0) {
        ++idleClosed_;
        // During this pause the connection looks open but is no longer read, so a request sent now
        // is lost with the close.
        if (options_.closing.count() > 0 && !pause(options_.closing)) return;
        if constexpr (secure) {
          // Once, without waiting for the client's.
          if (options_.closeNotifyIdle) SSL_shutdown(stream.native_handle());
        }
        if (options_.resetIdle) resetting();
        return;
      }
      // Taking the flag and clearing it is one step, so only one connection is reset. The request
      // is left unread.
      if (resetOnArrival_.exchange(false)) return resetting();
    }
    http::request_parser<http::string_body> parser;
    // 256 MiB for a body and 1 MiB for a header, above Beast's defaults. A larger request fails
    // the read and the connection ends without an answer.
    parser.body_limit(std::uint64_t(256) << 20);
    parser.header_limit(1u << 20);
    beast::error_code ec;
    http::read_header(stream, buffer, parser, ec);
    auto& message = parser.get();
    TlsRequest r;
    auto head = [&] {
      r.method = std::string(message.method_string());
      r.target = std::string(message.target());
      // For "/v1/items?page=2" the query goes first, leaving "/v1/items", then the slash, leaving
      // "v1/items". The target itself is kept whole in the request.
      std::string_view path = r.target;
      if (auto q = path.find('?'); q != std::string_view::npos) path = path.substr(0, q);
      if (path.starts_with('/')) path.remove_prefix(1);
      r.path = std::string(path);
      for (const auto& f : message) r.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
      r.connection = c->number;
    };
    if (!ec) {
      head();
      std::function<std::optional<TlsReply>(const TlsRequest&)> onHead;
      {
        std::lock_guard lock(mutex_);
        if (auto it = heads_.find(r.path); it != heads_.end()) onHead = it->second;
      }
      // Of an early reply only the `raw` bytes are written. This branch returns, so it does its
      // own counting, and the request is recorded without body and client certificate.
      if (std::optional<TlsReply> early = onHead ? onHead(r) : std::nullopt) {
        {
          std::lock_guard lock(mutex_);
          ++counts_[r.path];
          received_.push_back(r);
        }
        ++requests_;
        if (early->raw) asio::write(stream, asio::buffer(*early->raw), ec);
        // The body left unread makes the close a reset.
        return resetting();
      }
      // Continues with the same parser and buffer, so header and body bytes already read are not
      // lost.
      http::read(stream, buffer, parser, ec);
    }
    if (ec) {
      // A TLS stream ends without error only after the client's close_notify.
      if (secure && ec == http::error::end_of_stream) ++closeNotifies_;
      return;
    }
    // Filled a second time from the finished message; without the clearing each header would be
    // listed twice.
    r.headers.clear();
    head();
    r.body = message.body();
    r.clientCertificate = clientCertificate;
    std::function<void(WebSocketPeer&)> socketScript;
    {
      std::lock_guard lock(mutex_);
      ++counts_[r.path];
      received_.push_back(r);
      // A request for a WebSocket path that asks for no upgrade falls through to the ordinary
      // routes.
      if (auto it = sockets_.find(r.path); it != sockets_.end() && websocket::is_upgrade(message)) socketScript = it->second;
    }
    ++requests_;

    if (socketScript) {
      // The stream moves into the WebSocket, so nothing after this branch may use it, and every
      // way out of the branch returns.
      websocket::stream<Stream> ws(std::move(stream));
      ws.read_message_max(std::uint64_t(64) << 20);
      // The upgrade request was already read above, so it is handed over instead of being read
      // from the stream.
      ws.accept(message, ec);
      if (ec) return;
      SocketPeer<Stream> peer(ws, r);
      socketScript(peer);
      if (!peer.ended()) peer.close(websocket::close_code::normal, {});
      return;
    }

    TlsReply reply = answer(r);
    if (reply.delay.count() > 0) std::this_thread::sleep_for(reply.delay);
    if (reply.hang) {
      hang();
      return;
    }
    // Interim answers come before the real one, and a client has to read past each of them.
    for (int i = 0; i < reply.interim; ++i) {
      if (reply.interimPause.count() > 0 && !pause(reply.interimPause)) return;
      static constexpr std::string_view interim = "HTTP/1.1 100 Continue\r\n\r\n";
      asio::write(stream, asio::buffer(interim.data(), interim.size()), ec);
      if (ec) return;
    }
    // Leaves the connection open and silent after an answer until the client closes its side or
    // stop() shuts it down.
    auto stall = [&] {
      for (;;) {
        pollfd p{c->fd, POLLRDHUP, 0};
        int r = ::poll(&p, 1, 1000);
        if (r < 0 && errno == EINTR) continue;
        if (r != 0) return;
      }
    };
    // Raw bytes go out as they are; status, headers and body of the reply are ignored. If none of
    // the three endings applies, the next request is awaited, so the bytes should then form a
    // complete answer.
    if (reply.raw) {
      asio::write(stream, asio::buffer(*reply.raw), ec);
      if (ec) return;
      if (reply.reset) return resetting();
      if (reply.stallAfter) return stall();
      if (reply.close) return closing();
      continue;
    }
    http::response<http::string_body> response{static_cast<http::status>(reply.status), 11};
    // Inserting, unlike setting, keeps repeated headers apart, such as two Set-Cookie lines.
    for (const auto& [n, v] : reply.headers) response.insert(n, v);
    response.body() = reply.body;
    // The connection is kept only if both the client's request and the reply allow it. The
    // Keep-Alive header below depends on this result.
    response.keep_alive(message.keep_alive() && !reply.close);
    if (options_.announceKeepAlive && options_.keepAlive && response.keep_alive())
      response.set("Keep-Alive", "timeout=" + secondsText(*options_.keepAlive));
    if (reply.chunked > 0) {
      response.chunked(true);
      http::response_serializer<http::string_body> head(response);
      http::write_header(stream, head, ec);
      for (std::size_t at = 0; !ec && at < reply.body.size(); at += reply.chunked) {
        // The last chunk takes what remains: a body of 10 bytes with `chunked` 4 goes out as 4, 4
        // and 2. An empty body sends the closing chunk alone.
        std::size_t n = std::min(reply.chunked, reply.body.size() - at);
        asio::write(stream, http::make_chunk(asio::buffer(reply.body.data() + at, n)), ec);
      }
      if (!ec) asio::write(stream, http::make_chunk_last(), ec);
    } else {
      // Sets the Content-Length from the body, without which the client could not tell where the
      // answer ends on a kept connection.
      response.prepare_payload();
      if (reply.trickle.count() > 0) {
        std::ostringstream text;
        text << response;
        // The whole answer, header included, goes out byte by byte with the pause before each: 100
        // bytes at 10 ms take about a second. Stopping the peer ends it midway.
        for (char byte : text.str()) {
          {
            std::unique_lock lock(mutex_);
            if (stopped_.wait_for(lock, reply.trickle, [this] { return stopping_; })) return;
          }
          asio::write(stream, asio::buffer(&byte, 1), ec);
          if (ec) return;
        }
      } else {
        http::write(stream, response, ec);
      }
    }
    if (ec) return;
    if (reply.stallAfter) return stall();
    if (!response.keep_alive()) return closing();
    if (int ms = closeAfterAnswerMs_.load(); ms >= 0) {
      // Closed without a word, whatever came meanwhile left unread.
      if (ms > 0 && !pause(std::chrono::milliseconds(ms))) return;
      ++idleClosed_;
      return;
    }
  }
}

namespace {

// Processor time of the calling thread alone: blocked waits add next to nothing, and a difference
// makes sense only between two readings on one thread.
std::int64_t threadCPUNanoseconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

}  // namespace

// Carries one connection from handshake to close. The inner block ends before the closing below,
// so the stream and its duplicate descriptor are gone by then and closing c->fd is what really
// ends the connection, with any SO_LINGER set on it.
void TlsPeer::serve(std::shared_ptr<Connection> c) {
  const std::int64_t began = threadCPUNanoseconds();
  {
    // The socket objects own a duplicate, so that stop() can shut the
    // connection down through c->fd until it is closed under the lock. A
    // worker keeps its context (and its reactor) for every connection.
    thread_local asio::io_context io;
    tcp::socket socket(io);
    beast::error_code ec;
    socket.assign(tcp::v4(), ::dup(c->fd), ec);
    if (!ec) {
      // No context means a peer without TLS, which talks over the bare socket.
      if (context_) {
        auto& context = *std::static_pointer_cast<asio::ssl::context>(context_);
        asio::ssl::stream<tcp::socket> stream(std::move(socket), context);
        stream.handshake(asio::ssl::stream_base::server, ec);
        if (ec) {
          ++failedHandshakes_;
        } else {
          ++handshakes_;
          if (SSL_session_reused(stream.native_handle())) ++resumed_;
          exchange(stream, c);
          // A session the peer keeps stays resumable once the connection
          // is freed, closed in good order or not.
          if (options_.statefulSessions) SSL_set_shutdown(stream.native_handle(), SSL_SENT_SHUTDOWN | SSL_RECEIVED_SHUTDOWN);
        }
      } else {
        exchange(socket, c);
      }
    }
  }
  // Includes the scripts' own processor time, since they run on this thread.
  servingCPU_ += threadCPUNanoseconds() - began;
  // Closing and setting `done` under one lock keeps stop() and closeIdleConnections() from
  // shutting down a number the system has already given to another socket. open_ falls last, when
  // the TLS objects are freed, which replaceKey() relies on.
  std::lock_guard lock(mutex_);
  ::close(c->fd);
  c->done = true;
  --open_;
}

}  // namespace quorvane::testing
