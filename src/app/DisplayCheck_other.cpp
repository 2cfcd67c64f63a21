#include "app/DisplayCheck.h"

namespace qv::app {

// Windows and macOS always have their desktop.
bool HasDisplay() { return true; }

}  // namespace qv::app
