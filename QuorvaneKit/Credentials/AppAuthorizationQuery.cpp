/*
 * Takes URLs and their queries apart and writes the pieces of new ones, with helpers for random
 * states and text length. A query from urlPieces is still percent-encoded; queryItems splits and
 * decodes it, and uniqueValue then looks up one name in that list. Malformed input comes back as
 * nullopt, while failing randomness throws. The functions share no state.
 */
#include "QuorvaneKit/Credentials/AppAuthorizationQuery.hpp"

#include <boost/url/pct_string_view.hpp>
#include <openssl/rand.h>
#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <charconv>

#include "QuorvaneKit/Errors/Errors.hpp"
#include "QuorvaneKit/Transport/HTTPS/HTTPSURL.hpp"
#include "QuorvaneKit/Transport/TLS/Certificates.hpp"

namespace quorvane::detail {

std::optional<URLPieces> urlPieces(std::string_view url) {
  auto u = parseURL(url);
  if (!u) return std::nullopt;
  URLPieces out;
  if (!u->scheme.empty()) out.scheme = u->scheme;
  if (u->hasAuthority) out.host = u->host;
  if (u->port && !u->port->empty()) {
    std::string_view p = *u->port;
    std::uint32_t n = 0;
    auto r = std::from_chars(p.data(), p.data() + p.size(), n);
    // A port too large for any number is no URL the flows can answer.
    if (r.ec != std::errc() || r.ptr != p.data() + p.size()) return std::nullopt;
    out.port = n;
  }
  out.path = u->path;
  out.query = u->query;
  out.hasFragment = u->fragment.has_value();
  return out;
}

namespace {

std::optional<std::string> decoded(std::string_view s) {
  auto pct = boost::urls::make_pct_string_view(s);
  if (!pct) return std::nullopt;
  return pct->decode();
}

}  // namespace

std::optional<std::vector<QueryItem>> queryItems(std::string_view query) {
  std::vector<QueryItem> items;
  if (query.empty()) return items;
  for (;;) {
    // Splitting comes before decoding, so an escaped separator stays data: "a=1%262&b" gives a
    // with the value "1&2" and b with no value. Only the first "=" divides a piece, so "a=b=c" has
    // the value "b=c".
    std::size_t amp = query.find('&');
    std::string_view piece = query.substr(0, amp);
    QueryItem item;
    std::size_t eq = piece.find('=');
    auto name = decoded(piece.substr(0, eq));
    if (!name) return std::nullopt;
    item.name = std::move(*name);
    if (eq != std::string_view::npos) {
      auto value = decoded(piece.substr(eq + 1));
      if (!value) return std::nullopt;
      item.value = std::move(*value);
    }
    items.push_back(std::move(item));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return items;
}

std::optional<std::string> uniqueValue(const std::vector<QueryItem>& items, std::string_view name) {
  const QueryItem* found = nullptr;
  for (const auto& item : items) {
    if (item.name != name) continue;
    // A repeated name gives nothing, even if both values are equal, so no caller depends on which
    // copy came first.
    if (found) return std::nullopt;
    found = &item;
  }
  if (!found || !found->value || found->value->empty()) return std::nullopt;
  return found->value;
}

std::string percentEncodeUnreserved(std::string_view s) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  // The bytes must be unsigned: a negative char would index outside hex. The byte 0x2F gives the
  // digits 2 and F, hence "%2F".
  for (unsigned char c : s) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                 c == '_' || c == '~';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string encodeQuery(const std::vector<std::pair<std::string, std::string>>& items) {
  std::string out;
  for (const auto& [name, value] : items) {
    if (!out.empty()) out += '&';
    // Names are written as they stand, so they must need no escaping.
    out += name;
    out += '=';
    out += percentEncodeUnreserved(value);
  }
  return out;
}

std::string base64url(const unsigned char* bytes, std::size_t n) {
  // Standard Base64 with its two URL-unsafe letters swapped and no padding.
  std::string out = base64Encoded(std::string_view(reinterpret_cast<const char*>(bytes), n));
  while (!out.empty() && out.back() == '=') out.pop_back();
  for (char& c : out) {
    if (c == '+') c = '-';
    else if (c == '/') c = '_';
  }
  return out;
}

std::string randomState() {
  unsigned char bytes[32];
  if (RAND_bytes(bytes, sizeof bytes) != 1)
    throw CredentialError(CredentialError::Reason::unavailable, "No random numbers could be drawn.");
  return base64url(bytes, sizeof bytes);
}

std::size_t graphemeCount(std::string_view s) {
  if (s.empty()) return 0;
  // ICU calls do nothing once status holds a failure, so one check covers both opens. Each
  // boundary after the start ends one cluster: "e" followed by U+0301 is three bytes but counts as
  // 1.
  UErrorCode status = U_ZERO_ERROR;
  UText* text = utext_openUTF8(nullptr, s.data(), static_cast<int64_t>(s.size()), &status);
  UBreakIterator* it = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
  std::size_t count = 0;
  if (U_SUCCESS(status)) {
    ubrk_setUText(it, text, &status);
    if (U_SUCCESS(status))
      while (ubrk_next(it) != UBRK_DONE) ++count;
  }
  if (it) ubrk_close(it);
  if (text) utext_close(text);
  // Without break rules (no ICU data) every byte counts, which only ever
  // makes a text look longer than it is.
  return U_SUCCESS(status) ? count : s.size();
}

}  // namespace quorvane::detail
