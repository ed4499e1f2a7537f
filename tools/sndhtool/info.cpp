// The info command: a tune's tags and every sub-tune with its length.
#include "sndhtool.h"

#include <cstdio>

namespace sndhtool {

namespace {

const char* timerName(char timer) {
    switch (timer) {
    case 'A':
        return "timer A";
    case 'B':
        return "timer B";
    case 'C':
        return "timer C";
    case 'D':
        return "timer D";
    case 'V':
        return "vertical blank";
    default:
        return "not given";
    }
}

void printTune(const Tune& tune) {
    const replay::TuneInfo& i = tune.info;
    std::printf("file       %s\n", tune.path.c_str());
    std::printf("title      %s\ncomposer   %s\n", i.title, i.composer);
    if (i.ripper[0]) std::printf("ripper     %s\n", i.ripper);
    if (i.converter[0]) std::printf("converter  %s\n", i.converter);
    if (i.year[0]) std::printf("year       %s\n", i.year);
    if (i.packed)
        std::printf("packed     ICE, %zu -> %u bytes\n", tune.bytes.size(),
                    static_cast<unsigned>(i.unpackedSize));
    std::printf("replay     %d Hz (%s)\n", i.rate, timerName(i.timer));
    std::printf("sub-tunes  %d (default %d)\n", i.subtuneCount, i.defaultSubtune);
    for (int s = 1; s <= i.subtuneCount; ++s) {
        const double seconds = taggedSeconds(i, s);
        if (seconds > maxSeconds) {
            std::printf("  %2d  %9s  (tagged %s, cut to the most any sub-tune plays)\n", s,
                        clockText(maxSeconds).c_str(), clockText(seconds).c_str());
        } else if (seconds > 0) {
            std::printf("  %2d  %9s\n", s, clockText(seconds).c_str());
        } else {
            std::printf(
                "  %2d  %9s  (not tagged: up to %s, ends on silence after its first sound)\n", s,
                "-", clockText(untaggedSeconds).c_str());
        }
    }
}

} // namespace

int runInfo(const Options& o) {
    int result = exitOk;
    bool first = true;
    for (const std::string& path : o.files) {
        Tune tune;
        std::string error;
        if (const int code = loadTune(path, tune, error); code != exitOk) {
            std::fflush(stdout);
            std::fprintf(stderr, "sndhtool: %s\n", error.c_str());
            if (result == exitOk) result = code;
            continue;
        }
        if (!first) std::printf("\n");
        first = false;
        printTune(tune);
    }
    if (result != exitOk && o.files.size() > 1) return exitSomeFailed;
    return result;
}

} // namespace sndhtool
