// What the sound device receives from the replay library DLL, mapped and driven through the
// binding: SDL's disk driver writes every sample the device takes to a file, and that file is held
// against the same tune rendered by the replay library in this process.
#include "music/music.h"
#include "music/music_inspect.h"
#include "replay/library_exports.h"
#include "replay/replay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr size_t kBlock = 441 * 2; // 10 ms of interleaved stereo samples
const char* const kTune = "ym__Whittaker_David__Xenon_2.sndh";

std::vector<uint8_t> readTune() {
    std::ifstream in(std::string(INTRO_SHARED_DIR) + "/sndh/" + kTune, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<int16_t> readSamples(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    std::vector<int16_t> s(bytes.size() / 2);
    std::memcpy(s.data(), bytes.data(), s.size() * 2);
    return s;
}

std::vector<int16_t> render(const std::vector<uint8_t>& tune, double seconds, int volume) {
    replay::Player p(kRate);
    EXPECT_EQ(p.start(tune.data(), tune.size(), 1), 0);
    p.setVolume(volume);
    std::vector<int16_t> out(2 * static_cast<size_t>(seconds * kRate));
    p.render(out.data(), out.size() / 2);
    return out;
}

void sleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Plays the tune through the binding into a fresh disk file; `during` runs while it plays.
template <typename F> std::vector<int16_t> record(const char* name, int volume, F during) {
    const std::string path = std::string(TEST_OUTPUT_DIR) + "/" + name + ".raw";
    std::remove(path.c_str());
    setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
    const auto tune = readTune();
    playTune(tune.data(), static_cast<int32_t>(tune.size()), 1);
    // playTune answers 0 whatever happened; the library's record says whether the tune started.
    OsmeMusicInfo info{};
    const auto get = reinterpret_cast<osme::MusicInfoFunction>(replayEntry(7));
    EXPECT_TRUE(get != nullptr && get(&info) == 0 && info.status == 0) << info.status;
    setTuneVolume(volume);
    during();
    stopTune();
    return readSamples(path);
}

bool sameBlock(const int16_t* a, const int16_t* b) {
    return std::memcmp(a, b, kBlock * sizeof(int16_t)) == 0;
}

struct Match {
    size_t blocksMatched = 0; // blocks of the rendering found, in order
    size_t framesSkipped = 0; // frames of the recording between them (silence, repeats)
    size_t longestGap = 0;    // frames of the longest such run
    size_t blocksSplit = 0;   // blocks not found whole (a pause cut them in two)
};

// Finds the rendering's 10 ms blocks, whole and in order, in the recording. Where the two part (the
// device played silence during a pause, or repeated a block while the stream was held up), the
// next block of the rendering is looked for further on: every block of the tune must still come,
// in its order, and nothing else may come between them but what the gaps count.
Match follow(const std::vector<int16_t>& got, const std::vector<int16_t>& want,
             size_t fromBlock = 0) {
    Match m;
    size_t w = fromBlock * kBlock;
    while (w + kBlock <= want.size() &&
           std::all_of(&want[w], &want[w] + kBlock, [](int16_t v) { return v == 0; }))
        w += kBlock; // silent blocks at the start prove nothing
    auto findFrom = [&](size_t g) {
        while (g + kBlock <= got.size() && !sameBlock(&got[g], &want[w])) g += 2;
        return g;
    };
    size_t g = findFrom(0);
    bool started = false;
    while (g + kBlock <= got.size() && w + kBlock <= want.size()) {
        if (!sameBlock(&got[g], &want[w])) {
            size_t next = findFrom(g);
            if (next + kBlock > got.size() && started && m.blocksSplit == 0) {
                // A pause may cut one block in two: look for the block after it.
                ++m.blocksSplit;
                w += kBlock;
                if (w + kBlock > want.size()) break;
                next = findFrom(g);
            }
            if (next + kBlock > got.size()) break;
            if (started) {
                m.framesSkipped += (next - g) / 2;
                m.longestGap = std::max(m.longestGap, (next - g) / 2);
            }
            g = next;
        }
        started = true;
        ++m.blocksMatched;
        w += kBlock;
        g += kBlock;
    }
    return m;
}

TEST(Sound, TheDeviceReceivesExactlyTheLibrarysRenderingAndVolume50HalvesIt) {
    const auto tune = readTune();
    ASSERT_FALSE(tune.empty());
    const auto full = record("full", 100, [] { sleepMs(1500); });
    const auto want = render(tune, 3.0, 100);
    const Match m = follow(full, want);
    // About 1.5 s were heard: every block of the tune came whole and in order. (On a machine too
    // busy for the stream's thread or the disk driver to keep time, fewer come, and a stale block
    // may come between two: those are counted as skipped, not judged.)
    EXPECT_GE(m.blocksMatched, 50u);
    EXPECT_EQ(m.blocksSplit, 0u);
    EXPECT_GE(m.blocksMatched * 441, (full.size() / 2 - m.framesSkipped) * 9 / 10);

    const auto half = record("half", 50, [] { sleepMs(1500); });
    const auto wantHalf = render(tune, 3.0, 50);
    // The first blocks were made before the volume was set; from the tenth on all is at 50.
    const Match h = follow(half, wantHalf, 10);
    EXPECT_GE(h.blocksMatched, 50u);
    EXPECT_EQ(h.blocksSplit, 0u);
    // What was heard at volume 50 is the full rendering halved, to the rounding.
    size_t off = 0;
    for (size_t i = 0; i < want.size(); ++i)
        if (std::abs(wantHalf[i] - want[i] / 2.0) > 1.0) ++off;
    EXPECT_EQ(off, 0u);
}

TEST(Sound, PauseHoldsTheStreamAndResumeGoesOnWhereItWas) {
    const auto tune = readTune();
    const auto got = record("pause", 100, [] {
        sleepMs(600);
        reinterpret_cast<osme::NoArgumentFunction>(replayEntry(3))();
        sleepMs(400);
        reinterpret_cast<osme::NoArgumentFunction>(replayEntry(4))();
        sleepMs(600);
    });
    const Match m = follow(got, render(tune, 3.0, 100));
    // Both stretches of music, with nothing of the tune lost or repeated across the pause...
    EXPECT_GE(m.blocksMatched, 60u);
    EXPECT_LE(m.blocksSplit, 1u);
    // ...and the pause itself as one gap of about 0.4 s in which the tune did not go on.
    EXPECT_GE(m.longestGap, kRate * 3 / 10);
    EXPECT_LE(m.longestGap, kRate * 12 / 10);
}

TEST(Sound, APauseBeforeTheDeviceIsOpenHoldsTheTuneUntilResume) {
    // The device is opened by the library's thread after playTune has returned: a pause at once
    // must still hold the first block back, and resume must start the tune from its beginning.
    const auto tune = readTune();
    const auto got = record("early_pause", 100, [] {
        reinterpret_cast<osme::NoArgumentFunction>(replayEntry(3))();
        sleepMs(500);
        reinterpret_cast<osme::NoArgumentFunction>(replayEntry(4))();
        sleepMs(600);
    });
    const auto want = render(tune, 3.0, 100);
    const Match m = follow(got, want);
    EXPECT_GE(m.blocksMatched, 40u);
    EXPECT_EQ(m.blocksSplit, 0u);
    // Nothing of the tune was heard in the first 0.4 s: the device played silence or nothing.
    const auto firstSound = std::find_if(got.begin(), got.end(), [](int16_t v) { return v != 0; });
    const size_t quietFrames = static_cast<size_t>(firstSound - got.begin()) / 2;
    const auto firstWanted =
        std::find_if(want.begin(), want.end(), [](int16_t v) { return v != 0; });
    const size_t tuneLead = static_cast<size_t>(firstWanted - want.begin()) / 2;
    EXPECT_GE(quietFrames, tuneLead + kRate * 4 / 10);
}

} // namespace
