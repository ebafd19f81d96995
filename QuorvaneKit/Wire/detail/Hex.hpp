#pragma once

#include <cstddef>
#include <string>

namespace quorvane::text {

// The bytes as lower-case hexadecimal digits, two to a byte.
std::string lowerHex(const unsigned char* bytes, std::size_t n);

}  // namespace quorvane::text
