// capture [--seed N] OUTDIR FRAME...
// Runs the whole program over the headless backend and writes the chosen frames as PNG files:
//   N           frame N of the show's loop (counted from 1)   -> OUTDIR/frame-N.png
//   launcher-N  frame N of the launcher                       -> OUTDIR/launcher-N.png
//   splash-N    frame N of the splash                         -> OUTDIR/splash-N.png
// The launcher is left with F2 after its last chosen frame, the show with Escape after its last.
// The clock and the random start are fixed and the level bars follow a fixed script, so the same
// seed gives the same pictures.
#include "platform/headless/headless_platform.h"
#include "platform/platform.h"
#include "shell/level_script.h"
#include "shell/shell.h"
#include "support/png/png_writer.h"
#include "tests/doubles/fake_music.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <sys/stat.h>

namespace {

int usage(const char* problem, const std::string& what) {
    std::fprintf(stderr, "capture: %s%s\n", problem, what.c_str());
    std::fprintf(stderr, "usage: capture [--seed N] OUTDIR FRAME...\n"
                         "  FRAME: N (show), launcher-N or splash-N, N from 1\n");
    return 2;
}

// A whole number of at most `digits` digits; false for anything else.
bool parseDigits(const std::string& text, size_t digits, uint64_t& value) {
    if (text.empty() || text.size() > digits ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    value = std::strtoull(text.c_str(), nullptr, 10);
    return true;
}

constexpr size_t maxFrameDigits = 12;
constexpr size_t maxSeedDigits = 19; // every such number fits 64 bits

struct Options {
    uint64_t seed = 1;
    std::string outDir;
    std::set<int64_t> showFrames, launcherFrames, splashFrames;
};

// Files a frame argument (N, launcher-N or splash-N) in its set; false when N is not a frame.
bool addFrame(Options& o, const std::string& a) {
    static const struct {
        const char* prefix;
        std::set<int64_t> Options::*frames;
    } kinds[] = {{"launcher-", &Options::launcherFrames}, {"splash-", &Options::splashFrames}};
    std::set<int64_t> Options::*frames = &Options::showFrames;
    std::string number = a;
    for (const auto& k : kinds)
        if (a.rfind(k.prefix, 0) == 0) {
            frames = k.frames;
            number = a.substr(std::string(k.prefix).size());
        }
    uint64_t n = 0;
    if (!parseDigits(number, maxFrameDigits, n) || n == 0) return false;
    (o.*frames).insert(static_cast<int64_t>(n));
    return true;
}

// 0 when the options are good, else the exit code of the usage message printed.
int parseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--seed") {
            if (i + 1 >= argc) return usage("--seed needs a number", "");
            const std::string v = argv[++i];
            if (!parseDigits(v, maxSeedDigits, o.seed)) return usage("not a seed: ", v);
        } else if (o.outDir.empty()) {
            o.outDir = a;
        } else if (!addFrame(o, a)) {
            return usage("not a frame: ", a);
        }
    }
    if (o.outDir.empty() ||
        (o.showFrames.empty() && o.launcherFrames.empty() && o.splashFrames.empty()))
        return usage("no output folder or no frames given", "");
    struct stat st {};
    if (stat(o.outDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return usage("not a folder: ", o.outDir);
    return 0;
}

// Runs the program once and writes the chosen frames; returns how many could not be written or
// were never shown.
int captureFrames(const Options& o) {
    const int64_t lastLauncherFrame = o.launcherFrames.empty() ? 1 : *o.launcherFrames.rbegin();
    const int64_t lastShowFrame = o.showFrames.empty() ? 1 : *o.showFrames.rbegin();
    int64_t launcherFrame = 0, splashFrame = 0;
    int failures = 0;

    platform::HeadlessBackend backend;
    backend.seed = o.seed;
    backend.keyScript = [&](int32_t key) -> int16_t {
        if (key == platform::keyF2 && launcherFrame >= lastLauncherFrame) return 1;
        if (key == platform::keyEscape && showState.showFrame >= lastShowFrame) return 1;
        return 0;
    };
    fakemusic::setLevels([&](int32_t channel) { return scriptedLevel(launcherFrame, channel); });
    auto write = [&](const char* kind, int64_t n, const uint32_t* pixels, int32_t w, int32_t h) {
        std::string path = o.outDir + "/" + kind + std::to_string(n) + ".png";
        if (intro::png::writePngFile(path, w, h, pixels)) {
            std::printf("%s\n", path.c_str());
        } else {
            std::fprintf(stderr, "capture: cannot write %s\n", path.c_str());
            ++failures;
        }
    };
    backend.onPresent = [&](int64_t, const uint32_t* pixels, int32_t w, int32_t h) {
        if (w != mainWidth) {
            ++launcherFrame;
            if (o.launcherFrames.count(launcherFrame))
                write("launcher-", launcherFrame, pixels, w, h);
        } else if (showState.showFrame == 0) {
            ++splashFrame;
            if (o.splashFrames.count(splashFrame)) write("splash-", splashFrame, pixels, w, h);
        } else if (o.showFrames.count(showState.showFrame)) {
            write("frame-", showState.showFrame, pixels, w, h);
        }
    };
    platform::setBackend(&backend);
    runIntro();
    platform::setBackend(nullptr);
    if (!o.splashFrames.empty() && *o.splashFrames.rbegin() > splashFrame) {
        std::fprintf(stderr, "capture: the splash has only %lld frames\n",
                     static_cast<long long>(splashFrame));
        ++failures;
    }
    return failures;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (int code = parseOptions(argc, argv, options)) return code;
    return captureFrames(options) == 0 ? 0 : 1;
}
