// Paths from UTF-8 text and back. On Windows a path made from a plain
// std::string goes through the ANSI code page, which loses any letter outside
// it (a user folder named "Zoë", say); these keep every letter.
#pragma once

#include <filesystem>
#include <string>

inline std::filesystem::path utf8_path(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string utf8_text(const std::filesystem::path& path) {
    const std::u8string s = path.u8string();
    return std::string(s.begin(), s.end());
}
