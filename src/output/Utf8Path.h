#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// Paths are UTF-8 text in the program. A path's own narrow conversions take the ANSI code page on
// Windows, where a Chinese name would not survive them.
inline std::filesystem::path PathFromUtf8(std::string_view utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string Utf8OfPath(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}
