// The window's launch options: parsed as the console's are, a bad argument said in a box.
#pragma once

#include <QStringList>

#include <optional>

#include "console/LaunchOptions.h"
#include "window/MessageBoxes.h"

namespace qv::app {

// The options of arguments; nothing when one is bad (an empty --images, a folder that is
// not one), which has been shown in a box then: the program ends with kExitUsage, as the
// console does.
std::optional<console::LaunchOptions> WindowOptions(const QStringList& arguments, window::MessageBoxes& boxes);

}  // namespace qv::app
