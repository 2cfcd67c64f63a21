// Whether the window can have a display at all, asked before Qt is: without one Qt's
// platform plugin aborts the process with advice that does not apply.
#pragma once

namespace qv::app {

bool HasDisplay();

}  // namespace qv::app
