// With no sound device at all (the audio driver named here does not exist), the tune still runs
// in real time inside the library: its levels move while it plays and stop when it is stopped.
#include "music/music.h"
#include "music/music_inspect.h"
#include "replay/library_exports.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(NoSoundDevice, TheTuneRunsSilentlyInRealTimeAndItsLevelsMove) {
    std::ifstream in(std::string(INTRO_SHARED_DIR) + "/sndh/ym__Whittaker_David__Xenon_2.sndh",
                     std::ios::binary);
    const std::vector<uint8_t> tune{std::istreambuf_iterator<char>(in), {}};
    ASSERT_FALSE(tune.empty());
    playTune(tune.data(), static_cast<int32_t>(tune.size()), 1);
    // The library's own answer (playTune passes none on): started all the same.
    auto play = reinterpret_cast<osme::PlayMemFunction>(replayEntry(0));
    ASSERT_NE(play, nullptr);
    EXPECT_EQ(play(tune.data(), static_cast<int32_t>(tune.size()), 1), 0);

    // Sampled every 20 ms for 1.5 s: the levels take many different values...
    std::set<int> seen;
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(1500)) {
        seen.insert(channelLevel(0) * 256 + channelLevel(1) * 16 + channelLevel(2));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_GE(seen.size(), 5u);
    OsmeMusicInfo info;
    ASSERT_EQ(reinterpret_cast<osme::MusicInfoFunction>(replayEntry(7))(&info), 0);
    EXPECT_EQ(info.status, 0);

    stopTune();
    for (int i = 0; i < 10; ++i) {
        for (int c = 0; c < 3; ++c) EXPECT_EQ(channelLevel(c), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

} // namespace
