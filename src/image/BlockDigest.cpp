#include "image/BlockDigest.h"

#include <bit>
#include <cstring>

namespace qv::image {

namespace {

// Odd numbers (xxHash64's first two primes): multiplying by one is a bijection.
constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87ULL;
constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4FULL;
constexpr std::uint64_t kSeed = 0xCBF29CE484222325ULL;

// xxHash64's round. For a fixed word it is a bijection of the state, and for a fixed state
// a different word gives a different state: one changed word changes the digest. The
// rotation carries the high bits, where the multiplications pile up differences, down to
// where the next multiplication spreads them again; without it two flipped high bits in
// neighbouring words can cancel.
std::uint64_t Step(std::uint64_t state, std::uint64_t word) {
  return std::rotl(state + word * kPrime2, 31) * kPrime1;
}

}  // namespace

std::uint64_t BlockDigest(const unsigned char* bytes, std::size_t size) {
  // Eight bytes per step keep the digest well below the cost of reading the lines.
  std::uint64_t state = kSeed ^ static_cast<std::uint64_t>(size);
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes + i, sizeof word);
    state = Step(state, word);
  }
  for (; i < size; ++i) state = Step(state, bytes[i]);
  return state;
}

}  // namespace qv::image
