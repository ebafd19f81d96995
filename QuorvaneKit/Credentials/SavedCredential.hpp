#pragma once

// The one stored form of an API credential: an API key or a cloud sign-in,
// told apart by the stored object's "type".

#include <iosfwd>
#include <memory>
#include <string_view>
#include <variant>

#include "QuorvaneKit/Credentials/CloudCredential.hpp"
#include "QuorvaneKit/Credentials/KeyCredential.hpp"

namespace quorvane {

class SavedCredential {
 public:
  // An empty key credential, to be read into.
  SavedCredential() = default;
  SavedCredential(KeyCredential key) : value_(std::move(key)) {}
  // Never empty: a null credential throws UsageError.
  SavedCredential(std::shared_ptr<CloudCredential> cloud);

  bool isKey() const { return std::holds_alternative<KeyCredential>(value_); }
  bool isCloud() const { return !isKey(); }
  const KeyCredential* key() const { return std::get_if<KeyCredential>(&value_); }
  // The same object every holder of this saved credential shares.
  std::shared_ptr<CloudCredential> cloud() const;

  // The payload as the credential of requests: the cloud credential itself
  // (its renewals are seen by every holder), or a copy of the key.
  std::shared_ptr<APICredential> credential() const;

 private:
  std::variant<KeyCredential, std::shared_ptr<CloudCredential>> value_;
};

// Exactly the payload's own stored form. Reading throws CredentialError
// "That isn’t an API credential." for a "type" other than "key" and
// "cloud", and the payload reader's errors unchanged.
void encode(wire::Writer& w, const SavedCredential& c);
void decode(wire::In in, SavedCredential& c);
// The payload's own redacted text.
std::ostream& operator<<(std::ostream& os, const SavedCredential& c);

}  // namespace quorvane
