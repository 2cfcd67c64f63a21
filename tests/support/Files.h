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
// Replaces the file with bytes; throws std::runtime_error when that fails.
void WriteFile(const std::string& path, std::string_view bytes);

// The text cut at each '\n' (which is dropped); a last line without one is kept.
std::vector<std::string> Lines(const std::string& text);
// Each line followed by '\n'.
std::string JoinLines(const std::vector<std::string>& lines);

}  // namespace qv::test
