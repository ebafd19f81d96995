#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quorvane::wire {

// The hashing state that every wire value feeds. Seeded afresh for each run
// of the program: hash values serve in-memory sets and maps only.
class Hasher {
 public:
  Hasher() : state_(seed()) {}

  void combine(std::uint64_t v) {
    state_ ^= v + 0x9E3779B97F4A7C15ull + (state_ << 6) + (state_ >> 2);
    state_ *= 0xFF51AFD7ED558CCDull;
    state_ ^= state_ >> 32;
  }
  void bytes(std::string_view s);
  std::uint64_t finish() const {
    std::uint64_t z = state_ + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

  static std::uint64_t seed();

 private:
  std::uint64_t state_;
};

}  // namespace quorvane::wire
