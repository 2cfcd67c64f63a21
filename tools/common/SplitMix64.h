// splitmix64: the next number of a sequence fixed by its seed, the same on every platform and
// library, so that sample images and the simulator's noise repeat from the same seed.
#pragma once

#include <cstdint>

namespace qv::tools {

// Advances state and returns the next number.
inline std::uint64_t SplitMix64(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

}  // namespace qv::tools
