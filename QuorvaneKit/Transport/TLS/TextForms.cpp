#include "QuorvaneKit/Transport/TLS/TextForms.hpp"

#include <ostream>

#include "QuorvaneKit/Transport/TLS/MutualTLS.hpp"

namespace quorvane {

void textform::strings(std::ostream& os, const std::vector<std::string>& list) {
  os << '[';
  for (std::size_t i = 0; i < list.size(); ++i) os << (i ? ", \"" : "\"") << list[i] << '"';
  os << ']';
}

// The certificate is long and not secret: left out here, kept in the listing.
std::ostream& operator<<(std::ostream& os, const MutualTLS& m) {
  os << "MutualTLS(privateKey: <redacted>, servers: ";
  std::vector<std::string> servers;
  for (const auto& s : m.serverFingerprints) servers.push_back(s.str());
  textform::strings(os, servers);
  return os << ')';
}

}  // namespace quorvane
