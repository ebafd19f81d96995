#pragma once

// The two addresses of the cloud service: its API (the token and identity
// endpoints and every call made with a cloud credential) and its account
// site, which shows the sign-in pages.

#include <iosfwd>
#include <string>

namespace quorvane {

namespace wire {
class Writer;
class Hasher;
struct In;
}  // namespace wire

struct CloudEndpoints {
  std::string api;      // the absolute string of the API's base URL
  std::string account;  // the absolute string of the account site's base URL

  // The service's own pair, each an https URL of a host without a path.
  static const CloudEndpoints& quorvaneCloud();

  bool operator==(const CloudEndpoints&) const = default;
};

// JSON form {"api", "account"}, both required URLs.
void encode(wire::Writer& w, const CloudEndpoints& e);
void decode(wire::In in, CloudEndpoints& e);
void hashInto(wire::Hasher& h, const CloudEndpoints& e);
std::ostream& operator<<(std::ostream& os, const CloudEndpoints& e);

}  // namespace quorvane

template <>
struct std::hash<quorvane::CloudEndpoints> {
  std::size_t operator()(const quorvane::CloudEndpoints& e) const noexcept;
};
