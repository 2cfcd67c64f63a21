// Whole files and lines of text for tests. Paths are UTF-8 text; on Windows they reach the
// system by their wide name.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qv::test {

// The path of UTF-8 text, and the UTF-8 text of a path.
std::filesystem::path Utf8Path(std::string_view text);
std::string PathText(const std::filesystem::path& path);

// The file's bytes; empty when it cannot be read.
std::string ReadFile(const std::string& path);
// Replaces the file's bytes in place (the same file: its hard links see them too); throws
// std::runtime_error when that fails.
void WriteFile(const std::string& path, std::string_view bytes);
// Removes the file; nothing when there is none.
void RemoveFile(const std::string& path);

// Whether another program may change or remove a file while the utility holds it open for
// reading: yes on POSIX, where the lock binds only those who ask for it; no on Windows, whose
// sharing mode refuses them. Found out once, by trying.
bool HeldFilesCanBeChanged();
// Why a test that changes a held file does not run where HeldFilesCanBeChanged() is false.
inline constexpr const char* kHeldFilesStay =
    "this system keeps a file the utility holds from being changed (ImageFileTest_win shows it)";

// The text cut at each '\n' (which is dropped); a last line without one is kept.
std::vector<std::string> Lines(const std::string& text);
// Each line followed by '\n'.
std::string JoinLines(const std::vector<std::string>& lines);

}  // namespace qv::test
