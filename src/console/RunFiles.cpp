/*
 * Lists the files a run must not write over: the application and data images in the image folder,
 * each with a label for messages, and the port's device when one is given.
 */
#include "console/RunFiles.h"

#include "image/ImageTransfer.h"

namespace qv::console {

std::vector<GuardedFile> RunFiles(const std::string& imageFolder, const std::string& device) {
  std::vector<GuardedFile> files;
  for (const image::ImageKind kind : {image::ImageKind::Application, image::ImageKind::Data}) {
    files.push_back({image::ImagePath(imageFolder, kind),
                     std::string("the image ") + image::ImageFileNameFor(kind)});
  }
  if (!device.empty()) files.push_back({device, "the port's device"});
  return files;
}

}  // namespace qv::console
