#include "app/CommandLine.h"

#include <QCoreApplication>

namespace qv::app {

// argv holds the command line in the ANSI code page, which may not hold every name;
// Qt reads the system's UTF-16 command line.
QStringList CommandLineArguments(int, char*[]) { return QCoreApplication::arguments(); }

}  // namespace qv::app
