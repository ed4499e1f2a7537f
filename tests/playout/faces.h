// Each face of the replay library asked for one sub-tune's length and samples, as a user reaches
// it: the length rule itself, the C library, sndhtool render, a gst-launch-1.0 pipeline with the
// decoder, gst-discoverer-1.0, and the Windows DLL's info record (the real image, mapped as the
// intro maps it). Shared by the table test and the lengths tool.
#pragma once

#include "replay/library_exports.h"

#include <cstdint>
#include <string>
#include <vector>

namespace faces {

inline constexpr int rate = 44100;

// A face's answer: whether it gave one, its sub-tune count and its samples (interleaved stereo).
struct Rendered {
    bool ok = false;
    int subtunes = 0;
    uint64_t length = 0; // frames the face says the sub-tune has (where it says so)
    std::vector<int16_t> samples;
};

std::vector<uint8_t> readFile(const std::string& path);

Rendered library(const std::vector<uint8_t>& tune, int subtune);
Rendered cLibrary(const std::vector<uint8_t>& tune, int subtune);
// The programs write into `scratch`, a folder made if missing.
Rendered sndhtool(const std::string& file, int subtune, const std::string& scratch);
Rendered pipeline(const std::string& file, int subtune, const std::string& scratch);
// gst-discoverer-1.0's duration of the file's default sub-tune in nanoseconds; -1 if none.
long long discoveredNanoseconds(const std::string& file, const std::string& scratch);
// The DLL's record while it plays the sub-tune; ok false when it does not start.
bool dllRecord(const std::vector<uint8_t>& tune, int subtune, OsmeMusicInfo& record);

// The decoder's duration of `frames`: their time cut to whole nanoseconds.
long long nanosecondsOf(uint64_t frames);

} // namespace faces
