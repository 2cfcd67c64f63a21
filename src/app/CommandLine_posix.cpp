/*
 * Decodes every argv entry, program name first, through ArgumentFromBytes so stray bytes stay
 * recoverable.
 */
#include "app/CommandLine.h"

namespace qv::app {

QStringList CommandLineArguments(int argc, char* argv[]) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments.append(ArgumentFromBytes(argv[i]));
  return arguments;
}

}  // namespace qv::app
