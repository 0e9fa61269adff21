#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>

#include "output/Utf8Path.h"

// A folder of its own under the temporary directory, removed with all it holds. Names are UTF-8,
// as the program's paths are.
class TempFolder {
public:
    TempFolder() {
#ifdef _WIN32
        // Windows has no mkdtemp; a folder made anew is ours alone all the same.
        std::random_device draws;
        do {
            m_path =
                std::filesystem::temp_directory_path() / ("trevano-" + std::to_string(draws()));
        } while (!std::filesystem::create_directory(m_path));
#else
        std::string pattern = (std::filesystem::temp_directory_path() / "trevano-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("no temporary folder: " + pattern);
        }
        m_path = pattern;
#endif
    }
    ~TempFolder() { std::filesystem::remove_all(m_path); }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    std::string File(const std::string& name) const {
        return Utf8OfPath(m_path / PathFromUtf8(name));
    }

private:
    std::filesystem::path m_path;
};

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::string ReadFile(const std::string& utf8) { return ReadFile(PathFromUtf8(utf8)); }
