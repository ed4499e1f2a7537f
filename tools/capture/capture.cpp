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

// A whole positive number, or 0 when the text is anything else.
int64_t parseCount(const std::string& text) {
    if (text.empty() || text.size() > 12 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    return std::strtoll(text.c_str(), nullptr, 10);
}

} // namespace

int main(int argc, char** argv) {
    uint64_t seed = 1;
    std::string outDir;
    std::set<int64_t> showFrames, launcherFrames, splashFrames;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--seed") {
            if (i + 1 >= argc) return usage("--seed needs a number", "");
            std::string v = argv[++i];
            if (v.empty() || v.size() > 19 ||
                !std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; }))
                return usage("not a seed: ", v);
            seed = std::strtoull(v.c_str(), nullptr, 10);
        } else if (outDir.empty()) {
            outDir = a;
        } else if (a.rfind("launcher-", 0) == 0) {
            int64_t n = parseCount(a.substr(9));
            if (n <= 0) return usage("not a frame: ", a);
            launcherFrames.insert(n);
        } else if (a.rfind("splash-", 0) == 0) {
            int64_t n = parseCount(a.substr(7));
            if (n <= 0) return usage("not a frame: ", a);
            splashFrames.insert(n);
        } else {
            int64_t n = parseCount(a);
            if (n <= 0) return usage("not a frame: ", a);
            showFrames.insert(n);
        }
    }
    if (outDir.empty() || (showFrames.empty() && launcherFrames.empty() && splashFrames.empty()))
        return usage("no output folder or no frames given", "");
    struct stat st {};
    if (stat(outDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return usage("not a folder: ", outDir);

    const int64_t lastLauncherFrame = launcherFrames.empty() ? 1 : *launcherFrames.rbegin();
    const int64_t lastShowFrame = showFrames.empty() ? 1 : *showFrames.rbegin();
    int64_t launcherFrame = 0, splashFrame = 0;

    platform::HeadlessBackend backend;
    backend.seed = seed;
    backend.keyScript = [&](int32_t key) -> int16_t {
        if (key == platform::keyF2 && launcherFrame >= lastLauncherFrame) return 1;
        if (key == platform::keyEscape && showState.showFrame >= lastShowFrame) return 1;
        return 0;
    };
    fakemusic::setLevels([&](int32_t channel) { return scriptedLevel(launcherFrame, channel); });

    int failures = 0;
    auto write = [&](const char* kind, int64_t n, const uint32_t* pixels, int32_t w, int32_t h) {
        std::string path = outDir + "/" + kind + std::to_string(n) + ".png";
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
            if (launcherFrames.count(launcherFrame))
                write("launcher-", launcherFrame, pixels, w, h);
        } else if (showState.showFrame == 0) {
            ++splashFrame;
            if (splashFrames.count(splashFrame)) write("splash-", splashFrame, pixels, w, h);
        } else if (showFrames.count(showState.showFrame)) {
            write("frame-", showState.showFrame, pixels, w, h);
        }
    };
    platform::setBackend(&backend);
    runIntro();
    platform::setBackend(nullptr);
    for (int64_t n : splashFrames)
        if (n > splashFrame) {
            std::fprintf(stderr, "capture: the splash has only %lld frames\n",
                         static_cast<long long>(splashFrame));
            ++failures;
        }
    return failures == 0 ? 0 : 1;
}
