// The program's arguments as the parser takes them, with the bytes of each kept.
//
// On POSIX an argument is bytes, and a path among them need not be UTF-8. Each argument is
// read as UTF-8 where it is valid; a byte that is not part of a valid sequence becomes the
// lone UTF-16 unit U+DC00 + byte, which valid UTF-8 never yields. ArgumentBytes undoes it,
// so a path reaches the system call with the bytes the user gave.
#pragma once

#include <QString>
#include <QStringList>

#include <string>
#include <string_view>

namespace qv::app {

// The arguments of main(), the program first: argv's bytes kept as above on POSIX; the
// system's own UTF-16 command line on Windows (QCoreApplication must exist there).
QStringList CommandLineArguments(int argc, char* argv[]);

// bytes as UTF-8 where valid, every other byte as U+DC00 + byte.
QString ArgumentFromBytes(std::string_view bytes);

// The bytes of an argument ArgumentFromBytes gave; UTF-8 for any other text.
std::string ArgumentBytes(const QString& argument);

}  // namespace qv::app
