// One image file opened for a check and the transfer after it: read-only, shared with other
// readers and not with writers, so that several upgrades can read one image folder at once
// while nobody who asks may change a file in use (on POSIX a shared advisory lock taken
// without waiting; on Windows a share mode of reading alone). Closed by Close() or the
// destructor, exactly once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qv::image {

class ImageFile {
 public:
  ImageFile() = default;
  ~ImageFile();
  ImageFile(const ImageFile&) = delete;
  ImageFile& operator=(const ImageFile&) = delete;
  ImageFile(ImageFile&& other) noexcept;
  ImageFile& operator=(ImageFile&& other) noexcept;

  // Opens path, takes its size (seek to the end) and moves back to the start. False when
  // it cannot be opened: missing, no access, not a regular file, or held by a writer.
  bool Open(const std::string& path);
  // Moves back to the start of the file. False when not open or the system refuses.
  bool Rewind();
  bool IsOpen() const;
  // Does nothing when not open.
  void Close();
  // Size in bytes taken when it was opened.
  std::int64_t Size() const { return size_; }
  // Reads up to n bytes: the count read, 0 at the end of the file, -1 on a read error.
  std::int64_t Read(void* buffer, std::size_t n);

  // Process-wide counts of successful opens and of closes, for invariants in tests.
  static std::uint64_t OpenedCount();
  static std::uint64_t ClosedCount();

  // The operating system's handle (a file descriptor on POSIX, a HANDLE on Windows), -1
  // when not open. For tests that need to make the system fail underneath a reader.
  std::intptr_t NativeHandle() const { return handle_; }

  // The separator put between a folder and a file name: '\\' on Windows, '/' elsewhere.
  static char PathSeparator();
  // Whether c already ends a folder name (on Windows '/' does as well as '\\').
  static bool IsPathSeparator(char c);

 private:
  std::intptr_t handle_ = -1;
  std::int64_t size_ = 0;
};

}  // namespace qv::image
