// A stand-in for qv5713-upgrade, built the same way (a GUI .exe and a console .com beside
// it), for the test that shows which of the two a console runs and what it gets back.
//   companion_probe --exit N        says how it runs, writes a line to stderr, exits with N
//   companion_probe --subsystem F   says whether the program file F is a GUI or console one
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

const char* SubsystemName(WORD subsystem) {
  switch (subsystem) {
    case IMAGE_SUBSYSTEM_WINDOWS_GUI: return "gui";
    case IMAGE_SUBSYSTEM_WINDOWS_CUI: return "console";
    default: return "other";
  }
}

// The subsystem field of a PE file's optional header.
WORD SubsystemOf(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  IMAGE_DOS_HEADER dos{};
  IMAGE_NT_HEADERS nt{};
  file.read(reinterpret_cast<char*>(&dos), sizeof dos);
  file.seekg(dos.e_lfanew);
  file.read(reinterpret_cast<char*>(&nt), sizeof nt);
  return file ? nt.OptionalHeader.Subsystem : 0;
}

WORD OwnSubsystem() {
  const auto* base = reinterpret_cast<const unsigned char*>(::GetModuleHandleW(nullptr));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  return nt->OptionalHeader.Subsystem;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--subsystem") == 0) {
    std::printf("%s: %s\n", argv[2], SubsystemName(SubsystemOf(argv[2])));
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "--exit") == 0) {
    std::printf("running as a %s program\n", SubsystemName(OwnSubsystem()));
    std::fprintf(stderr, "note: exiting with %s\n", argv[2]);
    return std::atoi(argv[2]);
  }
  std::fputs("usage: companion_probe --exit N | --subsystem FILE\n", stderr);
  return 2;
}
