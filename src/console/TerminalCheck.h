// Whether standard error is a terminal, so that a progress bar may be drawn on it.
#pragma once

namespace qv::app {

bool StderrIsTerminal();

}  // namespace qv::app
