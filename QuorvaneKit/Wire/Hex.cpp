/*
 * Writes bytes as lowercase hex, high half first, so 0x0A gives "0a" and no bytes give an empty
 * string.
 */
#include "QuorvaneKit/Wire/detail/Hex.hpp"

namespace quorvane::text {

std::string lowerHex(const unsigned char* bytes, std::size_t n) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * n);
  for (std::size_t i = 0; i < n; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

}  // namespace quorvane::text
