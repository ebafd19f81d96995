/*
 * Compares and orders text by canonical equivalence and checks its UTF-8. Comparisons try the
 * cheap answers first, equal bytes and then two ASCII texts, and build NFC copies only when
 * neither settles it. Where ICU reports a failure, nfc gives the input bytes back.
 */
#include "QuorvaneKit/Wire/Text.hpp"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/bytestream.h>

#include <cstring>
#include <ostream>

namespace quorvane {

std::ostream& operator<<(std::ostream& os, const qstring& s) { return os << s.view(); }

bool isASCII(std::string_view s) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data());
  std::size_t n = s.size();
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    // A byte outside ASCII has its top bit set, so one mask tests eight bytes, whatever the byte
    // order.
    if (w & 0x8080808080808080ull) return false;
  }
  for (; i < n; ++i)
    if (p[i] & 0x80) return false;
  return true;
}

bool isValidUTF8(std::string_view s) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data());
  std::size_t n = s.size(), i = 0;
  while (i < n) {
    unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    std::uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > n) return false;
    for (std::size_t k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    // Refuses overlong forms and surrogates: E0 80 80 gives 0, below 0x800, and ED A0 80 gives
    // 0xD800. Two-byte forms need no such test, as lead bytes start at C2.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  return true;
}

std::string nfc(std::string_view s) {
  if (isASCII(s)) return std::string(s);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return std::string(s);
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  if (n->isNormalized(u, status) && U_SUCCESS(status)) return std::string(s);
  // ICU calls do nothing when handed a failed status, so one left by isNormalized must be cleared
  // before normalize.
  status = U_ZERO_ERROR;
  icu::UnicodeString out = n->normalize(u, status);
  if (U_FAILURE(status)) return std::string(s);
  std::string bytes;
  out.toUTF8String(bytes);
  return bytes;
}

std::string qstring::normalized() const { return nfc(bytes_); }

bool qstring::canonicallyEqual(std::string_view a, std::string_view b) {
  if (a == b) return true;
  if (isASCII(a) && isASCII(b)) return false;
  return nfc(a) == nfc(b);
}

std::weak_ordering qstring::canonicalCompare(std::string_view a, std::string_view b) {
  if (a == b) return std::weak_ordering::equivalent;
  // NFC leaves ASCII unchanged, so byte order here agrees with the order of the normalized forms
  // below.
  if (isASCII(a) && isASCII(b)) return a <=> b;
  std::string na = nfc(a), nb = nfc(b);
  return std::string_view(na) <=> std::string_view(nb);
}

}  // namespace quorvane
