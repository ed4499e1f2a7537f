// Files for the C library's and the plug-in's tests: our tunes, whole files, a scratch folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace tunefiles {

inline std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The program's own tunes, and the ones the tests assemble.
inline std::string assetTune(const char* name) {
    return std::string(INTRO_ASSETS_DIR) + "/tunes/" + name;
}
inline std::string testTune(const char* name) {
    return std::string(OSME_TEST_TUNES) + "/" + name;
}

// A folder of this test process's own under the system's temporary folder.
inline std::filesystem::path scratch(const std::string& prefix) {
    const auto dir = std::filesystem::temp_directory_path() / (prefix + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir;
}

} // namespace tunefiles
