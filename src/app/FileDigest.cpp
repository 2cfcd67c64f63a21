#include "app/FileDigest.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

namespace qv::app {

std::optional<FileDigest> DigestFile(const std::string& path) {
  QFile file(QString::fromStdString(path));
  // Only a regular file: a FIFO or a device would never end.
  if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly)) return std::nullopt;
  QCryptographicHash hash(QCryptographicHash::Sha256);
  if (!hash.addData(&file) || !file.atEnd()) return std::nullopt;
  return FileDigest{file.size(), hash.result().toHex().toStdString()};
}

}  // namespace qv::app
