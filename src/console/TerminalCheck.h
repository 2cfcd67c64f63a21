// Whether standard error is a terminal, so that a progress bar may be drawn on it; whether
// standard output is one, so that what it carries is read by a person.
#pragma once

namespace qv::console {

bool StderrIsTerminal();
bool StdoutIsTerminal();

}  // namespace qv::console
