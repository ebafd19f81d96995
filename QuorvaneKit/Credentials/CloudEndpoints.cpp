/*
 * Holds the cloud service's default address pair and converts such pairs to JSON, hashes and text.
 * Decoding only establishes that each address is non-empty and parses as a URL; whether a token
 * may be sent there is decided separately, as the sign-in does before it builds its authorization.
 */
#include "QuorvaneKit/Credentials/CloudEndpoints.hpp"

#include "QuorvaneKit/Transport/HTTPS/HTTPSURL.hpp"

#include "QuorvaneKit/Wire/Coding.hpp"

namespace quorvane {

const CloudEndpoints& CloudEndpoints::quorvaneCloud() {
  static const CloudEndpoints endpoints{"https://api.quorvane.cloud", "https://account.quorvane.cloud"};
  return endpoints;
}

void encode(wire::Writer& w, const CloudEndpoints& e) {
  std::size_t level = w.beginObject();
  w.key("api");
  w.string(e.api);
  w.key("account");
  w.string(e.account);
  w.endObject(level);
}

void decode(wire::In in, CloudEndpoints& e) {
  static constexpr std::string_view keys[] = {"api", "account"};
  const boost::json::value* m[2];
  wire::collect(in, keys, m);
  qstring read[2];
  for (int i = 0; i < 2; ++i) {
    wire::required(in, m[i], keys[i], read[i]);
    if (read[i].empty() || !parseURL(read[i].view()))
      wire::fail(DecodingError::Kind::dataCorrupted, in.path, keys[i], "the text isn’t a URL");
  }
  // Assigned only after both members have passed, so a failed decode leaves the caller's value as
  // it was.
  e = CloudEndpoints{std::move(read[0]).str(), std::move(read[1]).str()};
}

// Covers the same two members that equality compares, so equal pairs hash alike.
void hashInto(wire::Hasher& h, const CloudEndpoints& e) {
  h.bytes(e.api);
  h.bytes(e.account);
}

std::ostream& operator<<(std::ostream& os, const CloudEndpoints& e) {
  return os << "CloudEndpoints(api: " << e.api << ", account: " << e.account << ')';
}

}  // namespace quorvane

std::size_t std::hash<quorvane::CloudEndpoints>::operator()(const quorvane::CloudEndpoints& e) const noexcept {
  return quorvane::wire::hashOf(e);
}
