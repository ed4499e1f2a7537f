// Files for the C library's and the plug-in's tests: our tunes, whole files, a scratch folder,
// and what sndhtool renders of a tune.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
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
// A folder of this process's own, removed with what it holds when the process ends.
inline std::filesystem::path scratch(const std::string& prefix) {
    struct Removed {
        std::filesystem::path dir;
        ~Removed() {
            std::error_code ignored;
            std::filesystem::remove_all(dir, ignored);
        }
    };
    static const Removed folder{std::filesystem::temp_directory_path() /
                                (prefix + std::to_string(::getpid()))};
    std::filesystem::create_directories(folder.dir);
    return folder.dir;
}

inline constexpr size_t kWavHeader = 44; // sndhtool's WAV files: RIFF, fmt and data headers

// sndhtool's samples of one sub-tune, with extra options, rendered through the file `wav`.
inline std::vector<int16_t> sndhtoolRender(const std::filesystem::path& wav,
                                           const std::string& tune, const std::string& options) {
    const std::string command = std::string(SNDHTOOL_EXE) + " render " + tune + " --quiet " +
                                options + " --out " + wav.string();
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    const std::vector<uint8_t> bytes = readFile(wav.string());
    if (bytes.size() < kWavHeader) return {};
    std::vector<int16_t> samples((bytes.size() - kWavHeader) / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] =
            static_cast<int16_t>(bytes[kWavHeader + 2 * i] | bytes[kWavHeader + 2 * i + 1] << 8);
    return samples;
}

} // namespace tunefiles
