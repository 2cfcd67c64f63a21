// What the window knows to be wrong with the two images, and how it says so: on the idle
// page in a line or two, and in the box that follows a message about an image, the same
// facts with what to do about them. Words for someone at the window: which files, where
// they belong and why one was refused, no command-line options.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "image/ImageFault.h"
#include "image/ImageKind.h"

namespace qv::window {

struct ImageProblem {
  // No file of that name is in the folder.
  bool missing = false;
  // The file is there and was refused: why, and where (line from 1; 0 when no line is
  // concerned).
  image::ImageFault fault = image::ImageFault::None;
  std::uint64_t line = 0;

  bool operator==(const ImageProblem&) const = default;
};

// The problem of an image from what a look at it found: whether it exists, and the fault its
// check gave (None: none). Nothing when nothing is wrong.
std::optional<ImageProblem> ProblemOf(bool exists, image::ImageFault fault, std::uint64_t line);

class ImageProblems {
 public:
  void Clear() { problems_ = {}; }
  // What the last look at the image of kind found; nothing: nothing wrong.
  void Set(image::ImageKind kind, std::optional<ImageProblem> problem);
  const std::optional<ImageProblem>& Of(image::ImageKind kind) const;
  bool Any() const { return problems_[0] || problems_[1]; }

  // What is wrong, with the folder where the images belong: "Programs.hex is missing from
  // /opt/images." "Application.hex in /opt/images is damaged at line 12: the checksum does
  // not match." Empty when nothing is.
  std::string PageText(const std::string& folder) const;
  // PageText, then what to do about it.
  std::string BoxText(const std::string& folder) const;

 private:
  std::array<std::optional<ImageProblem>, 2> problems_;
};

}  // namespace qv::window
