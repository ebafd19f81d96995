#pragma once

// UTF-8 by the strict table of the Unicode standard: no overlong forms, no
// surrogates, nothing past U+10FFFF. Inline, as the direct reader checks text
// with it byte by byte; include it only where it is used.

#include <cstddef>
#include <cstdint>
#include <string>

namespace quorvane::wire::utf8 {

// The sequence that starts at a byte: how many bytes it takes and whether it
// is well formed. An ill-formed one takes its maximal ill-formed subpart (at
// least the byte itself), the unit that one U+FFFD replaces.
struct Sequence {
  std::size_t length;
  bool wellFormed;
};

// The sequence at p, which is before end.
inline Sequence sequenceAt(const char* p, const char* end) noexcept {
  const auto at = [p](std::size_t k) { return static_cast<unsigned char>(p[k]); };
  const unsigned char c = at(0);
  if (c < 0x80) return {1, true};
  std::size_t need;
  unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
  if (c >= 0xC2 && c <= 0xDF) need = 1;
  else if (c == 0xE0) need = 2, lo = 0xA0;
  else if (c >= 0xE1 && c <= 0xEC) need = 2;
  else if (c == 0xED) need = 2, hi = 0x9F;
  else if (c >= 0xEE && c <= 0xEF) need = 2;
  else if (c == 0xF0) need = 3, lo = 0x90;
  else if (c >= 0xF1 && c <= 0xF3) need = 3;
  else if (c == 0xF4) need = 3, hi = 0x8F;
  else return {1, false};
  const auto available = static_cast<std::size_t>(end - p);
  for (std::size_t k = 1; k <= need; ++k) {
    if (k >= available || at(k) < lo || at(k) > hi) return {k, false};
    lo = 0x80, hi = 0xBF;
  }
  return {need + 1, true};
}

// The length of the well-formed sequence at p (before end), or 0 where the
// text is ill-formed.
inline std::size_t lengthAt(const char* p, const char* end) noexcept {
  const Sequence s = sequenceAt(p, end);
  return s.wellFormed ? s.length : 0;
}

// Writes a Unicode scalar value (not a surrogate, at most U+10FFFF) at out,
// which has room for four bytes; gives the end of what it wrote.
inline char* put(char* out, std::uint32_t cp) {
  if (cp < 0x80) {
    *out++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out++ = static_cast<char>(0xC0 | (cp >> 6));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (cp >> 12));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (cp >> 18));
    *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

// Appends a Unicode scalar value (not a surrogate, at most U+10FFFF).
inline void append(std::string& out, std::uint32_t cp) {
  char bytes[4];
  out.append(bytes, put(bytes, cp));
}

}  // namespace quorvane::wire::utf8
