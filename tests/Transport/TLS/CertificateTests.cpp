#include <gtest/gtest.h>

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "QuorvaneKit/Errors/Errors.hpp"
#include "QuorvaneKit/Transport/TLS/Certificates.hpp"
#include "QuorvaneKit/Transport/TLS/ClientIdentity.hpp"
#include "QuorvaneKit/Wire/Coding.hpp"
#include "Transport/HTTPS/TLSSupport.hpp"
#include "support/ErrorChecks.hpp"
#include "support/TemporaryFolder.hpp"

namespace quorvane {
namespace {

using namespace testing;

std::string hex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string bytes(std::initializer_list<int> list) {
  std::string out;
  for (int b : list) out += static_cast<char>(b);
  return out;
}

std::string derOf(const std::string& pem) {
  auto blocks = pemBlocks(pem);
  EXPECT_EQ(blocks.size(), 1u);
  return blocks.empty() ? std::string() : blocks.front().der;
}

std::shared_ptr<X509> parsed(const std::string& der) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  return std::shared_ptr<X509>(d2i_X509(nullptr, &p, static_cast<long>(der.size())), X509_free);
}

std::string run(const std::string& command) {
  std::string out;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return out;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
  pclose(p);
  return out;
}

// ------------------------------------------------------------------ DER and PEM

TEST(Certificates, DERLengthsAreDefiniteAndMinimal) {
  struct Case {
    std::size_t length;
    std::string_view prefix;
  };
  const Case cases[] = {{0, "04 00"},        {127, "04 7f"},       {128, "04 81 80"},       {200, "04 81 c8"},
                        {255, "04 81 ff"},   {256, "04 82 01 00"}, {300, "04 82 01 2c"},    {65535, "04 82 ff ff"},
                        {65536, "04 83 01 00 00"}};
  for (const auto& c : cases) {
    std::string element = derElement(0x04, std::string(c.length, 'x'));
    EXPECT_EQ(hex(element.substr(0, element.size() - c.length)), c.prefix) << c.length;
  }
  EXPECT_EQ(hex(derSequence({derElement(0x02, "\x01"), derElement(0x05, "")})), "30 05 02 01 01 05 00");
  // 2024-02-29 13:14:15 UTC
  auto time = std::chrono::system_clock::from_time_t(1709212455);
  EXPECT_EQ(generalizedTime(time), "\x18\x0f" "20240229131415Z");
}

TEST(Certificates, PEMTextsAreWrittenInLinesOf64) {
  std::string der(100, '\xab');
  std::string pem = pemText("CERTIFICATE", der);
  std::string body = base64Encoded(der);
  ASSERT_EQ(body.size(), 136u);
  EXPECT_EQ(pem, "-----BEGIN CERTIFICATE-----\n" + body.substr(0, 64) + "\n" + body.substr(64, 64) + "\n" + body.substr(128) +
                     "\n-----END CERTIFICATE-----\n");
  auto blocks = pemBlocks(pem);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks.front(), (PEMBlock{"CERTIFICATE", der}));
  // A body of exactly 64 characters is one line.
  std::string one = pemText("X", std::string(48, 'a'));
  EXPECT_EQ(one.find('\n'), 17u);
  EXPECT_EQ(one.find('\n', 18), 18u + 64u);
}

TEST(Certificates, ReadingPEMBlocks) {
  const std::string a = base64Encoded("first block");
  const std::string b = base64Encoded("second");
  struct Case {
    std::string name;
    std::string text;
    std::vector<PEMBlock> blocks;
  };
  const std::vector<Case> cases = {
      {"plain", "-----BEGIN A-----\n" + a + "\n-----END A-----\n", {{"A", "first block"}}},
      {"CR LF and indents", "  -----BEGIN A-----\r\n\t" + a.substr(0, 4) + " \r\n" + a.substr(4) + "\r\n-----END A-----\r\n",
       {{"A", "first block"}}},
      {"blank lines and text between blocks",
       "junk\n\n-----BEGIN A-----\n" + a + "\n-----END A-----\n\nmore junk\n\n-----BEGIN CERTIFICATE-----\n" + b +
           "\n-----END CERTIFICATE-----",
       {{"A", "first block"}, {"CERTIFICATE", "second"}}},
      {"other line breaks and a no-break space",
       "-----BEGIN A-----\v" + a.substr(0, 4) + "\f" + a.substr(4, 4) + "\u2028\u00a0" + a.substr(8) + "\u0085-----END A-----",
       {{"A", "first block"}}},
      {"an end line of another label is body", "-----BEGIN A-----\n" + a + "\n-----END B-----\n-----END A-----\n", {}},
      {"a block that never ends", "-----BEGIN A-----\n" + a + "\n", {}},
      {"a second begin line starts again", "-----BEGIN A-----\nbroken\n-----BEGIN B-----\n" + b + "\n-----END B-----\n",
       {{"B", "second"}}},
      {"a body that is not Base64", "-----BEGIN A-----\nno*base64\n-----END A-----\n-----BEGIN B-----\n" + b + "\n-----END B-----\n",
       {{"B", "second"}}},
      {"unpadded Base64", "-----BEGIN A-----\nYWJj" "ZA\n-----END A-----\n", {}},
      {"trailing bits that are not zero", "-----BEGIN A-----\nYWJjZB==\n-----END A-----\n", {{"A", "abcd"}}},
      {"an empty label and body", "-----BEGIN -----\n-----END -----\n", {{"", ""}}},
  };
  for (const auto& c : cases) EXPECT_EQ(pemBlocks(c.text), c.blocks) << c.name;
}

// ------------------------------------------------------------------ client identities

TEST(ClientIdentity, ANewIdentityIsASelfSignedVersion3CertificateAsSpecified) {
  auto before = std::chrono::system_clock::now();
  ClientIdentity identity = ClientIdentity::named("Quorvane Files");
  std::string der = derOf(identity.certificate);
  auto x = parsed(der);
  ASSERT_TRUE(x);

  EXPECT_EQ(X509_get_version(x.get()), 2);  // version 3
  EXPECT_EQ(X509_get_ext_count(x.get()), 0);
  EXPECT_EQ(X509_check_issued(x.get(), x.get()), X509_V_OK);
  EXPECT_EQ(X509_verify(x.get(), X509_get0_pubkey(x.get())), 1);
  EXPECT_EQ(X509_get_signature_nid(x.get()), NID_ecdsa_with_SHA256);
  char name[256] = {0};
  X509_NAME_get_text_by_NID(X509_get_subject_name(x.get()), NID_commonName, name, sizeof name);
  EXPECT_STREQ(name, "Quorvane Files");

  // The serial: 16 bytes, positive, the first byte never zero.
  const ASN1_INTEGER* serial = X509_get0_serialNumber(x.get());
  ASSERT_EQ(ASN1_STRING_length(serial), 16);
  unsigned char first = ASN1_STRING_get0_data(serial)[0];
  EXPECT_EQ(first & 0x81, 0x01);

  // Both times are GeneralizedTime; notBefore one day back, notAfter the end of 9999.
  const ASN1_TIME* notBefore = X509_get0_notBefore(x.get());
  const ASN1_TIME* notAfter = X509_get0_notAfter(x.get());
  EXPECT_EQ(ASN1_STRING_type(notBefore), V_ASN1_GENERALIZEDTIME);
  EXPECT_EQ(ASN1_STRING_type(notAfter), V_ASN1_GENERALIZEDTIME);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(notAfter)), 15), "99991231235959Z");
  std::tm tm{};
  ASSERT_EQ(ASN1_TIME_to_tm(notBefore, &tm), 1);
  auto start = std::chrono::system_clock::from_time_t(timegm(&tm));
  EXPECT_LE(std::chrono::abs(start - (before - std::chrono::hours(24))), std::chrono::seconds(5));

  // The fixed layout at the start of the certificate.
  EXPECT_EQ(hex(der.substr(0, 2)), "30 82");
  EXPECT_NE(hex(der).find("a0 03 02 01 02 02 10"), std::string::npos);
  EXPECT_NE(hex(der).find("30 0a 06 08 2a 86 48 ce 3d 04 03 02"), std::string::npos);

  // The key: PKCS #8, P-256, with its public key inside, and the compact
  // form (the smaller y).
  ASSERT_TRUE(identity.privateKey.starts_with("-----BEGIN PRIVATE KEY-----\n"));
  auto publicKey = certificateKey(der);
  ASSERT_TRUE(publicKey);
  std::string keyDER = derOf(identity.privateKey);
  EXPECT_NE(keyDER.find(bytes({0xa1, 0x44, 0x03, 0x42, 0x00}) + std::string(publicKey->x963Representation())), std::string::npos);
  BIGNUM* p = BN_new();
  BN_hex2bn(&p, "FFFFFFFF00000001000000000000000000000000FFFFFFFFFFFFFFFFFFFFFFFF");
  BIGNUM* y = BN_bin2bn(reinterpret_cast<const unsigned char*>(publicKey->x963Representation().data()) + 33, 32, nullptr);
  BIGNUM* other = BN_new();
  BN_sub(other, p, y);
  EXPECT_LE(BN_cmp(y, other), 0);
  BN_free(p);
  BN_free(y);
  BN_free(other);

  // It is an identity a TLS connection can present.
  TLSIdentity imported = importIdentity(identity.certificate, identity.privateKey);
  EXPECT_EQ(imported.publicKey(), *publicKey);
}

TEST(ClientIdentity, LongAndEmptyNames) {
  std::string longName;
  for (int i = 0; i < 200; ++i) longName += "é";
  ClientIdentity identity = ClientIdentity::named(longName);
  auto x = parsed(derOf(identity.certificate));
  ASSERT_TRUE(x);
  char name[1024] = {0};
  X509_NAME_get_text_by_NID(X509_get_subject_name(x.get()), NID_commonName, name, sizeof name);
  EXPECT_EQ(name, longName);
  // The UTF8String of 400 bytes has a two-byte long-form length.
  EXPECT_NE(hex(derOf(identity.certificate)).find("0c 82 01 90"), std::string::npos);

  std::string empty = derOf(ClientIdentity::named("").certificate);
  EXPECT_GT(empty.size(), 255u);
  EXPECT_EQ(hex(empty.substr(0, 2)), "30 82");
}

TEST(ClientIdentity, EveryIdentityIsNew) {
  ClientIdentity a = ClientIdentity::named("Same");
  ClientIdentity b = ClientIdentity::named("Same");
  auto xa = parsed(derOf(a.certificate)), xb = parsed(derOf(b.certificate));
  EXPECT_NE(*certificateKey(derOf(a.certificate)), *certificateKey(derOf(b.certificate)));
  EXPECT_NE(ASN1_INTEGER_cmp(X509_get0_serialNumber(xa.get()), X509_get0_serialNumber(xb.get())), 0);
  EXPECT_NE(a.privateKey, b.privateKey);
}

TEST(ClientIdentity, JSONFormAndPrinting) {
  ClientIdentity identity = testIdentity();
  std::string json = toJSON(identity);
  EXPECT_TRUE(json.starts_with(R"({"certificate":"-----BEGIN CERTIFICATE-----\n)")) << json;
  EXPECT_NE(json.find(R"(,"private_key":"-----BEGIN PRIVATE KEY-----\n)"), std::string::npos);
  EXPECT_EQ(fromJSON<ClientIdentity>(json), identity);
  EXPECT_THROW(fromJSON<ClientIdentity>(R"({"certificate":"c"})"), DecodingError);
  std::ostringstream printed;
  printed << identity;
  EXPECT_EQ(printed.str(), "ClientIdentity(privateKey: <redacted>)");
  EXPECT_EQ(describe(identity).find("PRIVATE KEY"), std::string::npos);
}

TEST(ClientIdentity, TheOpenSSLCommandReadsItTheSameWay) {
  ClientIdentity identity = ClientIdentity::named("Cross check");
  TemporaryFolder folder("quorvane-tls");
  std::string certificate = folder.write("cert.pem", identity.certificate);
  std::string key = folder.write("key.pem", identity.privateKey);

  std::string text = run("openssl x509 -in " + certificate + " -noout -text");
  EXPECT_NE(text.find("Version: 3 (0x2)"), std::string::npos) << text;
  EXPECT_NE(text.find("ecdsa-with-SHA256"), std::string::npos);
  EXPECT_NE(text.find("prime256v1"), std::string::npos);
  EXPECT_NE(text.find("CN = Cross check"), std::string::npos);
  EXPECT_NE(text.find("Not After : Dec 31 23:59:59 9999 GMT"), std::string::npos);
  EXPECT_EQ(run("openssl verify -CAfile " + certificate + " " + certificate), certificate + ": OK\n");
  // The key is the certificate's, and PKCS #8.
  EXPECT_EQ(run("openssl pkey -in " + key + " -pubout"), run("openssl x509 -in " + certificate + " -noout -pubkey"));
  EXPECT_NE(run("openssl asn1parse -in " + key).find("id-ecPublicKey"), std::string::npos);

  // The fingerprint is the SHA-256 of the key's SubjectPublicKeyInfo.
  std::string digest =
      run("openssl x509 -in " + certificate + " -noout -pubkey | openssl pkey -pubin -outform DER | openssl dgst -sha256 -r");
  EXPECT_EQ(digest.substr(0, 64), keyFingerprint(*certificateKey(derOf(identity.certificate)))) << digest;
}

TEST(Certificates, ServerKeyFingerprints) {
  // The peer's fingerprint is OpenSSL's own SubjectPublicKeyInfo digest.
  TlsPeer peer;
  auto key = certificateKey(peer.certificate().der());
  ASSERT_TRUE(key);
  EXPECT_EQ(key->derRepresentation(), peer.key().publicKeyDER());
  EXPECT_EQ(keyFingerprint(*key), peer.fingerprint());
  EXPECT_EQ(keyFingerprint(*key).size(), 64u);

  TemporaryFolder folder("quorvane-tls");
  std::string certificate = folder.write("server.pem", peer.certificate().pem());
  std::string digest =
      run("openssl x509 -in " + certificate + " -noout -pubkey | openssl pkey -pubin -outform DER | openssl dgst -sha256 -r");
  EXPECT_EQ(digest.substr(0, 64), peer.fingerprint());

  // Keys of other kinds have no P-256 key.
  for (const TestKey& other : {TestKey::rsa(), TestKey::p384()}) {
    TestCertificate c = TestCertificate::make(other, CertificateShape{});
    EXPECT_FALSE(certificateKey(c.der()));
  }
  EXPECT_FALSE(certificateKey("not a certificate"));
  EXPECT_FALSE(certificateKey(peer.certificate().der() + "trailing"));
}

// ------------------------------------------------------------------ importing identities

TEST(ClientIdentity, ImportTakesTheFirstBlockOfEachText) {
  TestKey key = TestKey::p256();
  TestCertificate certificate = TestCertificate::make(key, CertificateShape{});
  auto relabel = [](std::string pem, std::string_view from, std::string_view to) {
    for (std::size_t at; (at = pem.find(from)) != std::string::npos;) pem.replace(at, from.size(), to);
    return pem;
  };
  const std::string keyTexts[] = {
      key.privateKeyPEM(),
      key.sec1PEM(),
      relabel(key.privateKeyPEM(), "PRIVATE KEY", "SOMETHING ELSE"),
      key.privateKeyPEM() + TestKey::p256().privateKeyPEM(),
  };
  for (const auto& text : keyTexts) EXPECT_NO_THROW(importIdentity(certificate.pem(), text)) << text;

  constexpr std::string_view unusable = "The certificate and private key can’t be used.";
  const std::pair<std::string, std::string> refused[] = {
      {"no PEM at all", key.privateKeyPEM()},
      {certificate.pem(), "no PEM at all"},
      {pemText("CERTIFICATE", "garbage"), key.privateKeyPEM()},
      {certificate.pem(), TestKey::rsa().privateKeyPEM()},
      {certificate.pem(), TestKey::p384().privateKeyPEM()},
      {certificate.pem(), TestKey::p256().privateKeyPEM()},  // another key than the certificate's
      {certificate.pem(), pemText("PRIVATE KEY", "garbage")},
  };
  // Named copies: clang 14 does not capture structured bindings in a lambda.
  for (const auto& pair : refused) {
    const std::string& c = pair.first;
    const std::string& k = pair.second;
    expectCredentialError([&] { importIdentity(c, k); }, unusable);
  }
}

// ------------------------------------------------------------------ API-key bundles

struct Bundle {
  TestKey key = TestKey::p256();
  TestKey serverKey = TestKey::p256();
  TestCertificate server = TestCertificate::make(serverKey, CertificateShape{});
  TestCertificate client = TestCertificate::make(key, [] {
    CertificateShape s;
    s.commonName = "API key";
    return s;
  }(), &server, &serverKey);
  std::string keyPEM() const { return key.privateKeyPEM() + client.pem(); }
};

TEST(KeyBundle, ReadsTheKeyItsCertificateAndTheServers) {
  Bundle b;
  MutualTLS tls = parseKeyBundle(b.keyPEM() + "\n" + b.server.pem());
  EXPECT_EQ(tls.certificate.str(), pemText("CERTIFICATE", b.client.der()));
  EXPECT_EQ(tls.privateKey.str(), pemText("PRIVATE KEY", b.key.privateKeyDER()));
  ASSERT_EQ(tls.serverFingerprints.size(), 1u);
  EXPECT_EQ(tls.serverFingerprints.front().str(), b.serverKey.fingerprint());
  // Either order gives the same.
  EXPECT_EQ(parseKeyBundle(b.server.pem() + "\n" + b.keyPEM()), tls);
  // The client certificate twice keeps the first; two server certificates are both pinned, in order.
  TestKey secondKey = TestKey::p256();
  TestCertificate second = TestCertificate::make(secondKey, CertificateShape{});
  MutualTLS two = parseKeyBundle(b.keyPEM() + b.client.pem() + second.pem() + b.server.pem() + b.server.pem());
  EXPECT_EQ(two.certificate, tls.certificate);
  ASSERT_EQ(two.serverFingerprints.size(), 3u);
  EXPECT_EQ(two.serverFingerprints[0].str(), secondKey.fingerprint());
  EXPECT_EQ(two.serverFingerprints[1].str(), b.serverKey.fingerprint());
  EXPECT_EQ(two.serverFingerprints[2].str(), b.serverKey.fingerprint());
}

TEST(KeyBundle, RefusalsComeInTheOrderOfTheChecks) {
  Bundle b;
  TestCertificate rsaCertificate = TestCertificate::make(TestKey::rsa(), CertificateShape{});
  const std::pair<std::string, std::string_view> cases[] = {
      {"/Users/me/key.pem", "The API key has no private key: pass the text of key.pem, not its path."},
      {b.key.sec1PEM() + b.client.pem() + b.server.pem(), "The API key has no private key: pass the text of key.pem, not its path."},
      {b.keyPEM() + TestKey::p256().privateKeyPEM() + b.server.pem(), "The API key has more than one private key."},
      {TestKey::rsa().privateKeyPEM() + b.client.pem() + b.server.pem(), "The API key has a private key that can’t be read."},
      {b.keyPEM() + rsaCertificate.pem() + b.server.pem(), "The API key has a certificate that can’t be read."},
      {b.key.privateKeyPEM() + b.server.pem(), "The API key has no certificate for its private key: pass all of key.pem."},
      {b.keyPEM(), "The API key has no server certificate: pass the text of server.pem."},
  };
  for (const auto& one : cases) {
    const std::string& text = one.first;
    expectCredentialError([&] { parseKeyBundle(text); }, one.second);
  }
}

}  // namespace
}  // namespace quorvane
