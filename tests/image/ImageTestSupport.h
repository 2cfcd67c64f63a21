// Scratch folders, S-record lines and small images for the image tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "RecordLine.h"
#include "ScratchFolder.h"
#include "SmallImage.h"
#include "image/ImageFile.h"
#include "image/ImageTransfer.h"

namespace qv::image::test {

// The smallest useful image and its lines, and the S-record writer (tests/support).
using qv::test::kS0Line;
using qv::test::kS3Line;
using qv::test::kS7Line;
using qv::test::kSmallImage;
using qv::test::RecordLine;

// A folder of its own under the system's temporary folder, removed with everything in it.
using TempFolder = qv::test::ScratchFolder;

inline std::string Lines(std::initializer_list<std::string_view> lines) {
  std::string text;
  for (std::string_view line : lines) text += line;
  return text;
}

// Writes content as the image of kind into folder; its path.
inline std::string WriteImage(const TempFolder& folder, ImageKind kind, std::string_view content) {
  return folder.Write(ImageFileNameFor(kind), content);
}

// Open and close counts of ImageFile since construction, to show that a scenario closed
// every file it opened, and closed it once.
class FileCounts {
 public:
  std::uint64_t Opened() const { return ImageFile::OpenedCount() - opened_; }
  std::uint64_t Closed() const { return ImageFile::ClosedCount() - closed_; }

 private:
  std::uint64_t opened_ = ImageFile::OpenedCount();
  std::uint64_t closed_ = ImageFile::ClosedCount();
};

}  // namespace qv::image::test
