/*
 * Keeps ASCII letters, digits and "-._~" and escapes other bytes one by one, so a space becomes
 * %20.
 */
#include "QuorvaneKit/Wire/detail/PercentEncoding.hpp"

namespace quorvane::text {

std::string percentEncodeUnreserved(std::string_view s) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  // Unsigned, so bytes from 0x80 up index the table within range: 0xC3 gives %C3.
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

}  // namespace quorvane::text
