// The platform-neutral half of ImageFile; Open, Close, Read and the path separator live in
// ImageFile_posix.cpp or ImageFile_win.cpp.
#include "image/ImageFile.h"

#include <atomic>
#include <utility>

#include "image/ImageFileCount.h"

namespace qv::image {

namespace {
std::atomic<std::uint64_t> openedCount{0};
std::atomic<std::uint64_t> closedCount{0};
}  // namespace

namespace detail {
void CountOpened() { openedCount.fetch_add(1, std::memory_order_relaxed); }
void CountClosed() { closedCount.fetch_add(1, std::memory_order_relaxed); }
}  // namespace detail

ImageFile::~ImageFile() { Close(); }

ImageFile::ImageFile(ImageFile&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), size_(std::exchange(other.size_, 0)) {}

ImageFile& ImageFile::operator=(ImageFile&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = std::exchange(other.handle_, -1);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

bool ImageFile::IsOpen() const { return handle_ != -1; }

std::uint64_t ImageFile::OpenedCount() { return openedCount.load(std::memory_order_relaxed); }
std::uint64_t ImageFile::ClosedCount() { return closedCount.load(std::memory_order_relaxed); }

}  // namespace qv::image
