/*
 * Seeds the hasher once per run and feeds it text in eight-byte words.
 */
#include "QuorvaneKit/Wire/Hash.hpp"

#include <cstring>
#include <random>

namespace quorvane::wire {

std::uint64_t Hasher::seed() {
  static const std::uint64_t value = [] {
    std::random_device rd;
    return (std::uint64_t(rd()) << 32) ^ rd();
  }();
  return value;
}

void Hasher::bytes(std::string_view s) {
  const char* p = s.data();
  std::size_t n = s.size();
  while (n >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    combine(w);
    p += 8;
    n -= 8;
  }
  std::uint64_t tail = 0;
  std::memcpy(&tail, p, n);
  // The length tells zero-padded tails apart: "a" and "a\0" load alike but mix in 1 and 2.
  combine(tail ^ (std::uint64_t(s.size()) << 56));
}

}  // namespace quorvane::wire
