/*
 * Writes and reads `Access` as JSON, hashes it and prints it. Encoding and decoding use the same
 * three member names, so a change to one side needs the same change on the other. Hashing walks
 * the same fields that equality compares.
 */
#include "QuorvaneKit/Transport/HTTPS/Access.hpp"

#include <boost/url/parse.hpp>

#include <ostream>

#include "QuorvaneKit/Transport/HTTPS/HTTPSURL.hpp"
#include "QuorvaneKit/Transport/TLS/TextForms.hpp"
#include "QuorvaneKit/Wire/Coding.hpp"

namespace quorvane {

void encode(wire::Writer& w, const Access& a) {
  std::size_t level = w.beginObject();
  w.key("baseURL");
  w.string(a.baseURL);
  w.key("headers");
  std::size_t headers = w.beginObject();
  for (const auto& [name, value] : a.headers) {
    w.key(name);
    w.secret(value);
  }
  w.endObject(headers);
  if (a.tls) {
    w.key("tls");
    encode(w, *a.tls);
  }
  w.endObject(level);
}

// Fills a local first and moves it into `a` last, so a throw on the way leaves `a` as it was.
void decode(wire::In in, Access& a) {
  static constexpr std::string_view keys[] = {"baseURL", "headers", "tls"};
  const boost::json::value* m[3];
  wire::collect(in, keys, m);
  qstring baseURL;
  std::map<qstring, qstring> headers;
  Access out;
  wire::required(in, m[0], keys[0], baseURL);
  // Empty text is itself a valid URI reference, so the parser alone would let it through.
  if (baseURL.empty() || !boost::urls::parse_uri_reference(baseURL.view()))
    wire::fail(DecodingError::Kind::dataCorrupted, in.path, keys[0], "the text isn’t a URL");
  wire::required(in, m[1], keys[1], headers);
  wire::optional(in, m[2], keys[2], out.tls);
  out.baseURL = std::move(baseURL).str();
  for (auto& [name, value] : headers) out.headers.insert_or_assign(name.str(), value.str());
  a = std::move(out);
}

void hashInto(wire::Hasher& h, const Access& a) {
  h.bytes(a.baseURL);
  // The header count goes in before the pairs, and a 1 or 0 before the TLS material, to mark where
  // the headers end and whether more follows.
  h.combine(a.headers.size());
  for (const auto& [name, value] : a.headers) {
    h.bytes(name);
    h.bytes(value);
  }
  h.combine(a.tls ? 1 : 0);
  if (a.tls) hashInto(h, *a.tls);
}

// Header values may carry a bearer token: only the names show; a user and
// password in the base URL are hidden too.
std::ostream& operator<<(std::ostream& os, const Access& a) {
  os << "Access(" << redactingUserInfo(a.baseURL) << ", headers: ";
  std::vector<std::string> names;
  for (const auto& entry : a.headers) names.push_back(entry.first);
  textform::strings(os, names);
  return os << ", tls: " << (a.tls ? "<redacted>" : "none") << ')';
}

}  // namespace quorvane

std::size_t std::hash<quorvane::Access>::operator()(const quorvane::Access& a) const noexcept {
  return quorvane::wire::hashOf(a);
}
