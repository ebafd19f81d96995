/*
 * Splits a URL into its written parts, and offers helpers that read, check or mask those parts.
 * parseURL consumes a shrinking view from the left for scheme and authority, then cuts fragment
 * and query off what remains, leaving the path. Each part passes a character check before it is
 * stored, and the first failure discards the whole result. Escapes are checked but kept, so
 * decoding waits until hostName is called, and portNumber relies on the digit check made during
 * parsing.
 */
#include "QuorvaneKit/Transport/HTTPS/HTTPSURL.hpp"

#include <arpa/inet.h>

namespace quorvane {

namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Needs a character that passed isHex. Setting bit 0x20 lowers a letter's case, so 'F' becomes 'f'
// and gives 5 + 10 = 15.
int hexValue(char c) { return isDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }

bool isUnreserved(char c) { return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool isSubDelim(char c) {
  switch (c) {
    case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',': case ';': case '=': return true;
    default: return false;
  }
}

// Whether every character is of the set `extra` adds to the unreserved and
// sub-delimiter characters, percent escapes being well formed.
bool wellFormed(std::string_view s, std::string_view extra) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '%') {
      // Both digits must lie inside the text: "%4" has size 2, so i + 2 reaches the end and it is
      // refused.
      if (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2])) return false;
      i += 2;
      continue;
    }
    if (isUnreserved(c) || isSubDelim(c) || extra.find(c) != std::string_view::npos) continue;
    return false;
  }
  return true;
}

}  // namespace

std::string redactingUserInfo(std::string_view text) {
  std::size_t slashes = text.find("//");
  if (slashes == std::string_view::npos) return std::string(text);
  std::size_t start = slashes + 2;
  std::size_t end = text.find_first_of("/?#", start);
  std::string_view authority = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
  // The last "@" ends the user information, as in parseURL, so a password holding a raw "@" is
  // masked whole.
  std::size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(text);
  std::string out(text.substr(0, start));
  out += "<redacted>";
  out += text.substr(start + at);
  return out;
}

bool isPathCharacter(char c) { return isUnreserved(c) || isSubDelim(c) || c == ':' || c == '@'; }

std::string URLComponents::hostName() const {
  std::string_view h = host;
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') return std::string(h.substr(1, h.size() - 2));
  std::string out;
  for (std::size_t i = 0; i < h.size(); ++i) {
    if (h[i] == '%' && i + 2 < h.size() && isHex(h[i + 1]) && isHex(h[i + 2])) {
      // One pass only: "%41" gives 4 * 16 + 1 = 65, 'A', while "%2541" gives "%41" and is not
      // decoded again.
      out += static_cast<char>(hexValue(h[i + 1]) * 16 + hexValue(h[i + 2]));
      i += 2;
    } else {
      out += h[i];
    }
  }
  return out;
}

std::optional<unsigned> URLComponents::portNumber() const {
  // At most five digits reach the loop, so n cannot pass 99999 and the sum never overflows.
  if (!port || port->empty() || port->size() > 5) return std::nullopt;
  unsigned n = 0;
  for (char c : *port) n = n * 10 + static_cast<unsigned>(c - '0');
  if (n > 65535) return std::nullopt;
  return n;
}

std::optional<URLComponents> parseURL(std::string_view text) {
  URLComponents u;
  std::string_view rest = text;

  // scheme ":"
  std::size_t colon = rest.find(':');
  if (colon != std::string_view::npos && colon > 0 && isAlpha(rest[0])) {
    bool scheme = true;
    for (std::size_t i = 1; i < colon; ++i) {
      char c = rest[i];
      if (!(isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.')) scheme = false;
    }
    std::size_t stop = rest.find_first_of("/?#");
    // A colon after the first "/", "?" or "#" belongs to a later part: "a/b:c" has no scheme and
    // is all path.
    if (scheme && (stop == std::string_view::npos || colon < stop)) {
      u.scheme = std::string(rest.substr(0, colon));
      rest.remove_prefix(colon + 1);
    }
  }

  // "//" authority
  if (rest.starts_with("//")) {
    u.hasAuthority = true;
    rest.remove_prefix(2);
    std::size_t end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
      std::string_view info = authority.substr(0, at);
      // Splitting at the last "@" leaves earlier ones in info, where they are refused: "a@b@c"
      // fails.
      if (!wellFormed(info, ":")) return std::nullopt;
      u.userinfo = std::string(info);
      authority.remove_prefix(at + 1);
    }
    std::string_view host = authority;
    std::optional<std::string_view> port;
    if (authority.starts_with('[')) {
      std::size_t close = authority.find(']');
      if (close == std::string_view::npos) return std::nullopt;
      host = authority.substr(0, close + 1);
      std::string_view after = authority.substr(close + 1);
      if (!after.empty()) {
        if (after.front() != ':') return std::nullopt;
        port = after.substr(1);
      }
      std::string address(host.substr(1, host.size() - 2));
      in6_addr ignored{};
      // Only the validity of the address matters; the parsed bytes are dropped and the host is
      // stored as written.
      if (inet_pton(AF_INET6, address.c_str(), &ignored) != 1) return std::nullopt;
    } else {
      if (auto c = authority.rfind(':'); c != std::string_view::npos) {
        host = authority.substr(0, c);
        port = authority.substr(c + 1);
      }
      // No colon is allowed here, so an IPv6 address without brackets fails: "::1" splits into
      // host ":" and port "1".
      if (!wellFormed(host, "")) return std::nullopt;
    }
    if (port) {
      for (char c : *port)
        if (!isDigit(c)) return std::nullopt;
      u.port = std::string(*port);
    }
    u.host = std::string(host);
  }

  // path, "?" query, "#" fragment
  std::size_t hash = rest.find('#');
  if (hash != std::string_view::npos) {
    std::string_view fragment = rest.substr(hash + 1);
    if (!wellFormed(fragment, ":@/?")) return std::nullopt;
    u.fragment = std::string(fragment);
    rest = rest.substr(0, hash);
  }
  std::size_t question = rest.find('?');
  if (question != std::string_view::npos) {
    std::string_view query = rest.substr(question + 1);
    if (!wellFormed(query, ":@/?")) return std::nullopt;
    u.query = std::string(query);
    rest = rest.substr(0, question);
  }
  if (!wellFormed(rest, ":@/")) return std::nullopt;
  u.path = std::string(rest);
  return u;
}

}  // namespace quorvane
