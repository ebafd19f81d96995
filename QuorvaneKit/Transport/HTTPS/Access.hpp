#pragma once

// Where a server is, the headers every request to it carries, and the
// mutual-TLS material, if any: what every credential turns into before a
// request goes out.

#include <iosfwd>
#include <map>
#include <optional>
#include <string>

#include "QuorvaneKit/Transport/TLS/MutualTLS.hpp"

namespace quorvane {

struct Access {
  std::string baseURL;                         // the absolute string of the server's base URL
  std::map<std::string, std::string> headers;  // values are secrets (bearer tokens)
  std::optional<MutualTLS> tls;
  bool operator==(const Access&) const = default;
};

// JSON form {"baseURL", "headers", "tls"?}; a "baseURL" that is no URL does
// not read. Printing shows header names only.
void encode(wire::Writer& w, const Access& a);
void decode(wire::In in, Access& a);
void hashInto(wire::Hasher& h, const Access& a);
std::ostream& operator<<(std::ostream& os, const Access& a);

}  // namespace quorvane

template <>
struct std::hash<quorvane::Access> {
  std::size_t operator()(const quorvane::Access& a) const noexcept;
};
