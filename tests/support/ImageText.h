// Readings of an image file's text that tests compare with what the instrument received:
// its lines, its S3 lines, a shorter image cut from it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qv::test {

// The complete lines of an image text (those that end in CR LF), each with its CR LF.
std::vector<std::string> ImageLines(const std::string& image);
// The S3 lines of an image, each with its CR LF, as the simulator writes what it received.
std::string S3Lines(const std::string& image);
// The image cut to its S0 line and its first `records` S3 lines, then its first S7 line
// when withEnd: a shorter image that is still valid when withEnd is set.
std::string FirstRecords(const std::string& image, std::size_t records, bool withEnd);

}  // namespace qv::test
