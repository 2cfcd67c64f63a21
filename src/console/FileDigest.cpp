#include "console/FileDigest.h"

#include <QCryptographicHash>

#include <memory>

#include "image/ImageFile.h"

namespace qv::console {

std::optional<FileDigest> DigestFile(const std::string& path, const std::function<bool()>& stopped) {
  // After a stop the file is not even opened.
  if (stopped && stopped()) return std::nullopt;
  // The image layer's file: only a regular file (a FIFO or a device would never end), and
  // the path as the system names it.
  image::ImageFile file;
  if (!file.Open(path)) return std::nullopt;
  QCryptographicHash hash(QCryptographicHash::Sha256);
  constexpr std::size_t kBlock = 64 * 1024;
  const std::unique_ptr<char[]> buffer(new char[kBlock]);
  std::int64_t total = 0;
  for (;;) {
    if (stopped && stopped()) return std::nullopt;
    const std::int64_t got = file.Read(buffer.get(), kBlock);
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    hash.addData(QByteArrayView(buffer.get(), static_cast<qsizetype>(got)));
    total += got;
  }
  return FileDigest{total, hash.result().toHex().toStdString()};
}

}  // namespace qv::console
