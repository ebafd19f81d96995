#pragma once

// What the two authorization flows (app authorization and cloud sign-in)
// share: taking a URL apart, query items read and written, random states and
// the user-perceived length of a text. Included by sources only.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::detail {

// The components of a URL reference, as written (percent-encoded).
struct URLPieces {
  std::optional<std::string> scheme;
  std::optional<std::string> host;      // absent without an authority
  std::optional<std::uint32_t> port;    // absent when there is none or it is empty
  std::string path;
  std::optional<std::string> query;     // present even when empty ("x:?")
  bool hasFragment = false;
};

// None when the text is no URL reference.
std::optional<URLPieces> urlPieces(std::string_view url);

struct QueryItem {
  std::string name;                  // percent-decoded
  std::optional<std::string> value;  // percent-decoded; none without "="
};

// The items of an encoded query: "" has none; every piece between "&"s is
// one item, an empty piece an item with an empty name. None when an escape
// is broken.
std::optional<std::vector<QueryItem>> queryItems(std::string_view encodedQuery);

// The value of the one item named `name` when there is exactly one, and its
// value is present and not empty.
std::optional<std::string> uniqueValue(const std::vector<QueryItem>& items, std::string_view name);

// "name=value" pairs, values encoded by text::percentEncodeUnreserved
// (QuorvaneKit/Wire/detail/PercentEncoding.hpp), joined by "&".
std::string encodeQuery(const std::vector<std::pair<std::string, std::string>>& items);

// URL-safe base64 without padding.
std::string base64url(const unsigned char* bytes, std::size_t n);

// 32 bytes of the system's secure random generator in URL-safe base64
// without padding: 43 characters. Throws CredentialError when there is no
// randomness to be had.
std::string randomState();

// User-perceived characters (extended grapheme clusters).
std::size_t graphemeCount(std::string_view s);

}  // namespace quorvane::detail
