// Whether standard error is a terminal, so that a progress bar may be drawn on it; whether
// standard output is one, so that what it carries is read by a person; how wide it is, so
// that the bar fits on one line.
#pragma once

namespace qv::console {

bool StderrIsTerminal();
bool StdoutIsTerminal();
// The width of the terminal standard error shows on, in columns; 0 when it cannot be told.
int StderrColumns();

}  // namespace qv::console
