/*
 * Stores either kind of credential as one value and picks the matching encoder, decoder or
 * printer. Writing adds no wrapper, because each form's own "type" member tells them apart on
 * reading.
 */
#include "QuorvaneKit/Credentials/SavedCredential.hpp"

#include <ostream>

#include "QuorvaneKit/Wire/Coding.hpp"

namespace quorvane {

SavedCredential::SavedCredential(std::shared_ptr<CloudCredential> cloud) : value_(std::move(cloud)) {
  // Refusing null here lets encoding and printing dereference the cloud credential without a
  // check.
  if (!std::get<std::shared_ptr<CloudCredential>>(value_)) throw UsageError("A saved cloud credential needs its credential.");
}

std::shared_ptr<CloudCredential> SavedCredential::cloud() const {
  const auto* c = std::get_if<std::shared_ptr<CloudCredential>>(&value_);
  return c ? *c : nullptr;
}

std::shared_ptr<APICredential> SavedCredential::credential() const {
  // The key credential is copied, but the cloud one is shared, so a renewal made through the
  // returned pointer also shows in what is saved later.
  if (const auto* key = std::get_if<KeyCredential>(&value_)) return std::make_shared<KeyCredential>(*key);
  return std::get<std::shared_ptr<CloudCredential>>(value_);
}

void encode(wire::Writer& w, const SavedCredential& c) {
  if (const KeyCredential* key = c.key())
    encode(w, *key);
  else
    encode(w, *c.cloud());
}

void decode(wire::In in, SavedCredential& c) {
  const auto& object = wire::expectObject(in);
  static constexpr std::string_view typeKey = "type";
  qstring type;
  // Only looks at the type; the chosen decoder then reads the same object again from the start.
  wire::required(in, wire::member(object, typeKey), typeKey, type);
  if (type.view() == "key") {
    KeyCredential key;
    decode(in, key);
    c = SavedCredential(std::move(key));
  } else if (type.view() == "cloud") {
    c = SavedCredential(decodeCloudCredential(in));
  } else {
    throw CredentialError(CredentialError::Reason::invalid, "That isn’t an API credential.");
  }
}

std::ostream& operator<<(std::ostream& os, const SavedCredential& c) {
  if (const KeyCredential* key = c.key()) return os << *key;
  return os << *c.cloud();
}

}  // namespace quorvane
