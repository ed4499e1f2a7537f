// Whole frames of the headless show, pinned by a digest of the back buffer, and the promise that
// the frame loop allocates nothing. When a digest changes on purpose, look at the frame with
// tools/capture before updating it here.
#include "platform/headless/headless_platform.h"
#include "run_headless.h"
#include "shell/shell.h"

#include <gtest/gtest.h>

#include "counting_new.h"

#include <cstdio>
#include <map>

namespace {

uint64_t digest(const uint32_t* pixels, size_t count) {
    uint64_t h = 1469598103934665603ull; // FNV-1a over the pixels' bytes
    for (size_t i = 0; i < count; ++i) {
        uint32_t p = pixels[i];
        for (int b = 0; b < 4; ++b) {
            h ^= (p >> (8 * b)) & 0xFF;
            h *= 1099511628211ull;
        }
    }
    return h;
}

TEST(ShowFrames, DigestsOfChosenFramesAndNoAllocationPerFrame) {
    // The launcher takes two random numbers for its backdrop before the stars take theirs.
    const std::map<int64_t, uint64_t> expected = {
        {1, 0xaf207b5c1748e2ecull},   {2, 0x5c58abefc9b3352bull},   {316, 0x97c00546220976a8ull},
        {317, 0xbf33003555c4a55cull}, {318, 0x23e348e3e3eed503ull}, {3281, 0x64ad66962d6e83c3ull},
    };
    platform::HeadlessBackend backend;
    backend.seed = 1;
    HeadlessRun run; // the launcher left after its first frame
    run.showFrames = 3281;
    std::map<int64_t, uint64_t> seen = expected; // filled now: no allocation while frames run
    int64_t allocationsAtFrame2 = -1, allocationsAtEnd = -1;
    run.onFrame = [&](HeadlessRun::Stage stage, const uint32_t* pixels, int32_t w, int32_t h) {
        if (stage != HeadlessRun::Stage::show) return;
        const int64_t n = showState.showFrame;
        if (n == 2) allocationsAtFrame2 = allocationCount();
        if (n == 3281) allocationsAtEnd = allocationCount();
        if (expected.count(n)) seen.at(n) = digest(pixels, static_cast<size_t>(w) * h);
    };
    run.run(backend);
    EXPECT_EQ(run.exitCode, 0);
    ASSERT_EQ(showState.showFrame, 3281);
    for (const auto& [frame, value] : expected) {
        std::printf("frame %lld: 0x%016llxull\n", static_cast<long long>(frame),
                    static_cast<unsigned long long>(seen[frame]));
        EXPECT_EQ(seen[frame], value) << "frame " << frame;
    }
    EXPECT_EQ(allocationsAtEnd - allocationsAtFrame2, 0) << "the frame loop allocated";
}

} // namespace
