// What one reading of an image file saw, block by block, so that a later reading of the same
// file can tell, before it uses a block, whether the file still holds what the first one read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qv::image {

// The digest of one block of a file. Any two blocks of the same length that differ within
// one aligned eight-byte word (any single changed byte, say) always get different digests;
// other differences go unseen with a chance of about 2^-64. Words are taken in the
// machine's byte order: digests are compared within one process, never stored.
std::uint64_t BlockDigest(const unsigned char* bytes, std::size_t size);

// The blocks a reading took from a file, in order: every block but the last is
// ImageReader::kBufferSize bytes long.
struct BlockDigests {
  std::vector<std::uint64_t> digests;
  std::int64_t bytes = 0;  // read in all
};

}  // namespace qv::image
