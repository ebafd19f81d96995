// Setup codes and API-key bundles, as a user pastes them. The first byte
// picks the reader.

#include <sstream>

#include "QuorvaneKit/Credentials/SetupCode.hpp"
#include "QuorvaneKit/Errors/Errors.hpp"
#include "QuorvaneKit/Transport/TLS/Certificates.hpp"
#include "QuorvaneKit/Transport/TLS/ClientIdentity.hpp"
#include "QuorvaneKit/Transport/detail/TextTrim.hpp"
#include "fuzz/Fuzz.hpp"

using namespace quorvane;

namespace {

void setupCode(std::string_view text) {
  try {
    SetupCode code(text);
    std::ostringstream printed;
    printed << code;
    // The printed form may show the host and port, which may well contain the
    // key's letters; so the proof is that the same code under another key
    // (the text before its first bar) prints the same.
    std::string decoded = *base64Decoded(text::trimWhitespaceAndNewlines(text));
    std::string rekeyed = (code.key() == "x" ? "y" : "x") + decoded.substr(decoded.find('|'));
    std::ostringstream printedAgain;
    printedAgain << SetupCode(base64Encoded(rekeyed));
    fuzz::require(printed.str() == printedAgain.str(), "a setup code printed its key", text);
  } catch (const CredentialError&) {
  }
  (void)detail::hostAndPort(text);
  (void)detail::isIPv6Address(text);
}

void keyBundle(std::string_view text) {
  try {
    MutualTLS tls = parseKeyBundle(text);
    // What the bundle gives reads again as an identity.
    (void)importIdentity(tls.certificate.view(), tls.privateKey.view());
  } catch (const CredentialError&) {
  }
  // Every block read is written back as PEM that reads as the same block.
  for (const PEMBlock& block : pemBlocks(text)) {
    auto again = pemBlocks(pemText(block.label, block.der));
    fuzz::require(again.size() == 1 && again.front() == block, "a PEM block doesn't read back", text);
  }
}

void identity(std::string_view text) {
  std::size_t cut = text.find('\0');
  std::string_view certificate = text.substr(0, cut);
  std::string_view key = cut == std::string_view::npos ? std::string_view() : text.substr(cut + 1);
  try {
    (void)importIdentity(certificate, key);
  } catch (const CredentialError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view text = fuzz::textOf(data + 1, size - 1);
  switch (data[0] % 3) {
    case 0: setupCode(text); break;
    case 1: keyBundle(text); break;
    default: identity(text); break;
  }
  return 0;
}
