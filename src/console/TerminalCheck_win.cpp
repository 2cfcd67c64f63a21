/*
 * Uses _isatty on the C streams. The width is the visible window of standard error's console
 * buffer, whose edges are inclusive (Left 0, Right 79 gives 80 columns), and 0 without a console.
 */
#include <windows.h>

#include <io.h>
#include <stdio.h>

#include "console/TerminalCheck.h"

namespace qv::console {

bool StderrIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

bool StdoutIsTerminal() { return _isatty(_fileno(stdout)) != 0; }

int StderrColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!::GetConsoleScreenBufferInfo(::GetStdHandle(STD_ERROR_HANDLE), &info)) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

}  // namespace qv::console
