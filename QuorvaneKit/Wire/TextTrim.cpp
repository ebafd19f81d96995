/*
 * Trims UTF-8 text at both ends by Unicode character properties, and counts its code points.
 * Trimmed results are views of the caller's bytes and copy nothing.
 */
#include "QuorvaneKit/Wire/detail/TextTrim.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace quorvane::text {

namespace {

template <class Pred>
std::string_view trim(std::string_view s, Pred trimmed) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  int32_t n = static_cast<int32_t>(s.size());
  int32_t start = 0;
  while (start < n) {
    int32_t i = start;
    UChar32 c;
    U8_NEXT(p, i, n, c);
    // An ill-formed sequence gives a negative c and ends the trimming, so its bytes are kept.
    if (c < 0 || !trimmed(c)) break;
    start = i;
  }
  int32_t end = n;
  while (end > start) {
    int32_t i = end;
    UChar32 c;
    // Stepping back stops at start, so text trimmed away entirely gives an empty view.
    U8_PREV(p, start, i, c);
    if (c < 0 || !trimmed(c)) break;
    end = i;
  }
  return s.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

}  // namespace

std::string_view trimWhitespaceAndNewlines(std::string_view s) {
  return trim(s, [](UChar32 c) { return u_hasBinaryProperty(c, UCHAR_WHITE_SPACE) != 0; });
}

std::string_view trimSpacesAndTabs(std::string_view s) {
  return trim(s, [](UChar32 c) { return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR; });
}

std::size_t scalarCount(std::string_view s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  int32_t n = static_cast<int32_t>(s.size());
  std::size_t count = 0;
  for (int32_t i = 0; i < n; ++count) {
    UChar32 c;
    // An ill-formed sequence also advances i, and each such step counts as one.
    U8_NEXT(p, i, n, c);
  }
  return count;
}

}  // namespace quorvane::text
