#pragma once

// What the fuzz targets share: the input as text, and a check that stops
// the run with what broke.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace quorvane::fuzz {

inline std::string_view textOf(const std::uint8_t* data, std::size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

inline void require(bool holds, const char* what, std::string_view input) {
  if (holds) return;
  std::fprintf(stderr, "%s\n  input: %.*s\n", what, int(input.size()), input.data());
  std::abort();
}

}  // namespace quorvane::fuzz
