// Sample software images of the QV/5713 as Motorola S-record text, for tests, demos and
// benchmarks of the upgrade utility.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace qv::mkimage {

enum class Kind { Application, Data };

// Where the two areas start in the instrument's memory.
inline constexpr std::uint32_t kApplicationBase = 0x00010000;
inline constexpr std::uint32_t kDataBase = 0x00400000;
// Data sections start on boundaries of this size.
inline constexpr std::uint32_t kSectionAlignment = 0x00010000;
// The count byte covers four address bytes and the checksum too.
inline constexpr std::size_t kMaxRecordBytes = 255 - 5;
// Keeps every address of a data image below 4 GiB.
inline constexpr std::size_t kMaxSize = 0x01000000;

struct SampleRecipe {
  Kind kind = Kind::Application;
  // Data bytes in all, over all sections.
  std::size_t size = 0;
  // Data bytes per S3 record; the last record of a section may hold fewer.
  std::size_t recordBytes = 32;
  std::uint64_t seed = 1;
  // Data images only: sections, each closed by its own S7 record.
  int sections = 1;
};

// About 256 KiB for the application, 64 KiB for the data.
std::size_t DefaultSize(Kind kind);

// One record line with CR LF: type ('0', '3', '7'), count, address of addressBytes bytes,
// data and checksum, upper-case hex.
std::string SRecord(char type, std::uint32_t address, int addressBytes,
                    std::span<const std::uint8_t> data);

// The whole file: an S0 header, the S3 records and S7 end records. The same recipe always
// gives the same text. Sizes beyond kMaxSize, record sizes of 0 or beyond kMaxRecordBytes
// and sections below 1 are the caller's mistake.
std::string MakeImage(const SampleRecipe& recipe);

}  // namespace qv::mkimage
