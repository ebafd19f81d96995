#pragma once

#include <string>
#include <string_view>

namespace quorvane::text {

// Percent-encodes every byte but the unreserved characters of RFC 3986
// (ASCII letters and digits, "-", ".", "_", "~"), with upper-case
// hexadecimal digits.
std::string percentEncodeUnreserved(std::string_view s);

}  // namespace quorvane::text
