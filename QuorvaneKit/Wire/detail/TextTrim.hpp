#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvane::text {

// Trims Unicode white space, line breaks included, from both ends.
std::string_view trimWhitespaceAndNewlines(std::string_view s);
// Trims space separators and tabs (not line breaks) from both ends.
std::string_view trimSpacesAndTabs(std::string_view s);
// The number of Unicode scalars (ill-formed bytes count one each).
std::size_t scalarCount(std::string_view s);

}  // namespace quorvane::text
