// Whether a private key's bytes are left behind in freed memory. This
// program replaces the global allocation functions, so it holds these tests
// alone: every block the C++ side frees while a check watches is searched
// for the key's DER.

#include <gtest/gtest.h>

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include "QuorvaneKit/Errors/Errors.hpp"
#include "QuorvaneKit/Transport/TLS/ClientIdentity.hpp"
#include "support/TlsPeer.hpp"

namespace {

std::atomic<bool> watching{false};
const char* secret = nullptr;
std::size_t secretSize = 0;
std::atomic<int> leftBehind{0};

void search(void* p, std::size_t n) {
  if (!p || !watching.load(std::memory_order_relaxed) || n < secretSize) return;
  if (::memmem(p, n, secret, secretSize)) leftBehind.fetch_add(1);
}

void* allocate(std::size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  return p;
}

void release(void* p) {
  if (p) search(p, ::malloc_usable_size(p));
  std::free(p);
}

// Watches what is freed while `f` runs for copies of `bytes`; gives their count.
template <class F>
int copiesLeftBy(std::string_view bytes, F f) {
  secret = bytes.data();
  secretSize = bytes.size();
  leftBehind = 0;
  watching = true;
  try {
    f();
  } catch (...) {
    watching = false;
    throw;
  }
  watching = false;
  return leftBehind.load();
}

}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return std::malloc(n ? n : 1); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return std::malloc(n ? n : 1); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }

namespace quorvane {
namespace {

using testing::TestCertificate;
using testing::TestKey;
using testing::CertificateShape;

TEST(KeyWipe, TheSearchFindsAFreedCopy) {
  std::string key = TestKey::p256().privateKeyDER();
  EXPECT_EQ(copiesLeftBy(key, [&] { std::string copy = key; }), 1);
}

TEST(KeyWipe, AKeyBundleLeavesNoCopyOfItsPrivateKey) {
  TestKey key = TestKey::p256(), serverKey = TestKey::p256();
  TestCertificate server = TestCertificate::make(serverKey, CertificateShape{});
  TestCertificate client = TestCertificate::make(key, CertificateShape{}, &server, &serverKey);
  std::string der = key.privateKeyDER();
  std::string bundle = key.privateKeyPEM() + client.pem() + server.pem();
  EXPECT_EQ(copiesLeftBy(der, [&] { MutualTLS tls = parseKeyBundle(bundle); }), 0);
  // Refused bundles too: here the server certificate is missing.
  std::string refused = key.privateKeyPEM() + client.pem();
  EXPECT_EQ(copiesLeftBy(der, [&] { EXPECT_THROW(parseKeyBundle(refused), CredentialError); }), 0);
}

TEST(KeyWipe, AnImportedIdentityLeavesNoCopyOfItsPrivateKey) {
  TestKey key = TestKey::p256();
  TestCertificate certificate = TestCertificate::make(key, CertificateShape{});
  std::string der = key.privateKeyDER();
  EXPECT_EQ(copiesLeftBy(der, [&] { importIdentity(certificate.pem(), key.privateKeyPEM()); }), 0);
}

}  // namespace
}  // namespace quorvane
