// playout_lengths FILE...: the default sub-tune's length from every face of the replay library,
// side by side, and whether they agree (the rendering faces sample for sample). Exits 1 when any
// face differs or fails. The DLL plays until stopped: its column is the tagged length ("-" when
// the tune has none), compared with the rule's length rounded to whole seconds.
#include "faces.h"

#include "replay/playout.h"
#include "replay/replay.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

double secondsOf(uint64_t frames) {
    return static_cast<double>(frames) / faces::rate;
}

// One file's row; returns whether every face agrees.
bool row(const std::string& file, const std::string& scratch, double& ruleSeconds) {
    const std::vector<uint8_t> tune = faces::readFile(file);
    const auto start = std::chrono::steady_clock::now();
    const faces::Rendered rule = faces::library(tune, 0);
    ruleSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::string name = file.substr(file.rfind('/') + 1);
    if (!rule.ok) {
        std::printf("%-60s does not start\n", name.c_str());
        return false;
    }
    replay::TuneInfo info{};
    replay::readTuneInfo(tune.data(), tune.size(), info);
    const bool tagged = playout::planLength(info, info.defaultSubtune, 0).tagged;
    const faces::Rendered capi = faces::cLibrary(tune, info.defaultSubtune);
    const faces::Rendered tool = faces::sndhtool(file, info.defaultSubtune, scratch);
    const faces::Rendered gst = faces::pipeline(file, info.defaultSubtune, scratch);
    const long long discovered = faces::discoveredNanoseconds(file, scratch);
    OsmeMusicInfo record{};
    const bool dll = faces::dllRecord(tune, info.defaultSubtune, record);
    const bool same = capi.length == rule.length && capi.samples == rule.samples &&
                      tool.samples == rule.samples && gst.samples == rule.samples &&
                      discovered == faces::nanosecondsOf(rule.length) && dll &&
                      record.seconds == (tagged ? std::lround(secondsOf(rule.length)) : 0);
    char dllText[16];
    std::snprintf(dllText, sizeof dllText, tagged ? "%d" : "-", record.seconds);
    std::printf("%-60s %8.3f %8.3f %8.3f %8.3f %8.3f %5s  %s\n", name.c_str(),
                secondsOf(rule.length), secondsOf(capi.length), secondsOf(tool.length),
                secondsOf(gst.length), static_cast<double>(discovered) / 1e9, dllText,
                same ? "same" : "DIFFER");
    return same;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: playout_lengths FILE...\n");
        return 2;
    }
    const std::string scratch = SCRATCH_DIR "/lengths";
    std::printf("%-60s %8s %8s %8s %8s %8s %5s\n", "tune (default sub-tune), seconds", "rule",
                "C lib", "sndhtool", "gst", "discover", "DLL");
    bool all = true;
    double work = 0;
    for (int i = 1; i < argc; ++i) {
        double seconds = 0;
        all = row(argv[i], scratch, seconds) && all;
        work += seconds;
    }
    std::printf("the rule's own rendering of all of them took %.2f s\n", work);
    return all ? 0 : 1;
}
