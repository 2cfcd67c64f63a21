// A path as the people and the programs of this system read it. Inside, a path stays as it
// was given (on Windows Qt and scripts write "C:/QV", the system "C:\QV", and both open the
// same file); a path is put in this form where it is shown (messages, --help, --check,
// JSON values) or stored (the service record).
#pragma once

#include <string>

namespace qv::image {

// path with this system's separator between its components: on Windows every '/' becomes
// '\'; elsewhere path as it is. Nothing else of it changes (no folder is resolved, no case
// changed, bytes that are not UTF-8 kept).
std::string NativePath(std::string path);

}  // namespace qv::image
