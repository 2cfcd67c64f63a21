#include "record/MoveIntoPlace.h"

#include <windows.h>

#include <QString>

namespace qv::record {

// Without MOVEFILE_REPLACE_EXISTING, MoveFileExW fails rather than replace the file at to.
bool MoveIntoPlace(const std::string& from, const std::string& to) {
  const std::wstring source = QString::fromStdString(from).toStdWString();
  const std::wstring target = QString::fromStdString(to).toStdWString();
  return MoveFileExW(source.c_str(), target.c_str(), 0) != 0;
}

}  // namespace qv::record
