#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

#include "image/BlockDigest.h"

namespace qv::image {
namespace {

// Any one changed byte, wherever it lies (in a whole word or in the tail behind the last
// one), gives another digest; so does another length of the same bytes.
TEST(BlockDigestTest, EveryBitFlippedAndEveryLengthGivesItsOwnDigest) {
  std::vector<unsigned char> block(61);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<unsigned char>(i * 167 + 13);
  std::set<std::uint64_t> digests = {BlockDigest(block.data(), block.size())};
  std::size_t made = 1;
  for (std::size_t at = 0; at < block.size(); ++at) {
    for (int bit = 0; bit < 8; ++bit) {
      block[at] ^= static_cast<unsigned char>(1 << bit);
      digests.insert(BlockDigest(block.data(), block.size()));
      ++made;
      block[at] ^= static_cast<unsigned char>(1 << bit);
    }
  }
  for (std::size_t length = 0; length < block.size(); ++length) {
    digests.insert(BlockDigest(block.data(), length));
    ++made;
  }
  EXPECT_EQ(digests.size(), made);
}

}  // namespace
}  // namespace qv::image
