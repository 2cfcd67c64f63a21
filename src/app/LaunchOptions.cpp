#include "app/LaunchOptions.h"

#include <QCoreApplication>

#include <stdexcept>

namespace qv::app {

std::string ExecutableFolder() { return QCoreApplication::applicationDirPath().toStdString(); }

LaunchOptions ParseArguments(const QStringList& arguments) {
  LaunchOptions options;
  options.imageFolder = ExecutableFolder();
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    if (argument == QStringLiteral("--images")) {
      if (i + 1 == arguments.size()) throw std::invalid_argument("--images needs a folder");
      options.imageFolder = arguments[++i].toStdString();
    } else {
      throw std::invalid_argument("Unknown argument: " + argument.toStdString());
    }
  }
  return options;
}

}  // namespace qv::app
