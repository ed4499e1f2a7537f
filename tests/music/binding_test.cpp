// The music binding with the real replay library DLL mapped from the program's data, playing real
// tunes through the Windows-services layer (SDL's dummy audio driver: a device that takes the
// sound in real time and keeps nothing).
#include "music/music.h"
#include "music/music_inspect.h"
#include "music/replay_image.h"
#include "replay/library_exports.h"
#include "replay_status.h"
#include "winsvc/winsvc.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<uint8_t> readTune(const std::string& name) {
    std::ifstream in(std::string(INTRO_SHARED_DIR) + "/sndh/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A plain-SNDH tune whose three voices play at once, and an ICE-packed one.
const char* const kPlainTune = "ym__Whittaker_David__Xenon_2.sndh";
const char* const kPackedTune = "ice__Demos__Jinks_Digi.sndh";
const char* const kSubtuneTune = "subtunes__Davies_Mike__Mercs.sndh";
// ImageBase in the library's optional header (the build links it there).
constexpr uintptr_t kPreferredBase = 0x10000000;

template <typename F> F entry(int index) {
    return reinterpret_cast<F>(replayEntry(index));
}

void sleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The highest level each voice reaches while polling for `ms`.
std::vector<int> peakLevels(osme::ChannelVuFunction vu, int ms) {
    std::vector<int> peak(3, 0);
    for (int t = 0; t < ms; t += 5) {
        for (int c = 0; c < 3; ++c) peak[c] = std::max(peak[c], vu(c));
        sleepMs(5);
    }
    return peak;
}

// Whether the tune started, as playTune answers and as the library's record of the tune started
// last says.
::testing::AssertionResult startsPlaying(const std::vector<uint8_t>& tune) {
    const int32_t played = playTune(tune.data(), static_cast<int32_t>(tune.size()), 1);
    if (played != 0) return ::testing::AssertionFailure() << "playTune answered " << played;
    auto info = entry<osme::MusicInfoFunction>(7);
    if (info == nullptr) return ::testing::AssertionFailure() << "no copy mapped";
    OsmeMusicInfo record;
    const int32_t result = info(&record);
    if (result != 0 || record.status != 0)
        return ::testing::AssertionFailure() << "record " << result << ", status " << record.status;
    return ::testing::AssertionSuccess();
}

class Binding : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { setenv("SDL_AUDIODRIVER", "dummy", 1); }
};

TEST_F(Binding, EachPlayMapsAFreshRelocatedCopyAndTheOperationsActOnTheLastOne) {
    const auto plain = readTune(kPlainTune);
    const auto packed = readTune(kPackedTune);
    ASSERT_FALSE(plain.empty());
    ASSERT_FALSE(packed.empty());
    // Before any play the operations do nothing.
    EXPECT_EQ(channelLevel(0), 0);
    EXPECT_EQ(setTuneVolume(100), 0);
    EXPECT_EQ(stopTune(), 0);

    const size_t reservations = winsvc::liveReservationCount();
    EXPECT_TRUE(startsPlaying(packed));
    EXPECT_EQ(winsvc::liveReservationCount(), reservations + 1);
    void* firstPlay = replayEntry(0);
    auto firstVu = entry<osme::ChannelVuFunction>(1);
    auto firstStop = entry<osme::NoArgumentFunction>(2);
    void* firstSetVolume = replayEntry(5);
    for (int i = 0; i < 8; ++i) EXPECT_NE(replayEntry(i), nullptr) << i;
    setTuneVolume(100);

    EXPECT_TRUE(startsPlaying(plain));
    EXPECT_EQ(winsvc::liveReservationCount(), reservations + 2);
    void* secondPlay = replayEntry(0);
    EXPECT_NE(secondPlay, firstPlay);
    // The same code at another base: the distance between two exports is the same in both copies.
    const auto distance = [](void* a, void* b) {
        return reinterpret_cast<intptr_t>(b) - reinterpret_cast<intptr_t>(a);
    };
    EXPECT_EQ(distance(secondPlay, replayEntry(5)), distance(firstPlay, firstSetVolume));
    // The first copy sits at the library's preferred base, the second was moved elsewhere.
    const uintptr_t base = kPreferredBase;
    EXPECT_LT(reinterpret_cast<uintptr_t>(firstPlay) - base, replayLibraryImageSize * 4);
    EXPECT_GE(reinterpret_cast<uintptr_t>(secondPlay) - base, replayLibraryImageSize * 4);
    setTuneVolume(100);

    // Both copies play; the binding reads the second.
    auto peak = peakLevels(reinterpret_cast<osme::ChannelVuFunction>(replayEntry(1)), 1500);
    EXPECT_GT(peak[0] + peak[1] + peak[2], 20);
    auto firstPeak = peakLevels(firstVu, 500);
    EXPECT_GT(firstPeak[0] + firstPeak[1] + firstPeak[2], 0);

    // stopTune stops the second copy only.
    EXPECT_EQ(stopTune(), 0);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(channelLevel(c), 0);
    firstPeak = peakLevels(firstVu, 500);
    EXPECT_GT(firstPeak[0] + firstPeak[1] + firstPeak[2], 0);
    firstStop();
    for (int c = 0; c < 3; ++c) EXPECT_EQ(firstVu(c), 0);

    // Stop, then play again: a third copy.
    EXPECT_TRUE(startsPlaying(plain));
    EXPECT_EQ(winsvc::liveReservationCount(), reservations + 3);
    EXPECT_NE(replayEntry(0), secondPlay);
    EXPECT_NE(replayEntry(0), firstPlay);
    stopTune();
}

TEST_F(Binding, BadTunesAreRefusedWithNothingLeftRunning) {
    const auto plain = readTune(kPlainTune);
    const auto packed = readTune(kPackedTune);
    const auto subtunes = readTune(kSubtuneTune);
    ASSERT_FALSE(subtunes.empty());
    ASSERT_TRUE(startsPlaying(plain));
    stopTune();
    auto play = entry<osme::PlayMemFunction>(0);
    auto vu = entry<osme::ChannelVuFunction>(1);
    auto playFile = entry<osme::PlayFileFunction>(6);
    auto info = entry<osme::MusicInfoFunction>(7);

    std::vector<uint8_t> random(5000);
    std::mt19937 rng(7);
    for (auto& b : random) b = static_cast<uint8_t>(rng());
    std::vector<uint8_t> brokenIce = packed;
    for (size_t i = 12; i < brokenIce.size(); i += 3) brokenIce[i] ^= 0x5A;
    std::vector<uint8_t> truncatedIce(packed.begin(), packed.begin() + packed.size() / 2);
    std::ifstream faultFile(std::string(OSME_TEST_TUNES) + "/init_fault.sndh", std::ios::binary);
    const std::vector<uint8_t> initFault{std::istreambuf_iterator<char>(faultFile), {}};
    ASSERT_FALSE(initFault.empty());

    namespace status = replay::status;
    // What each start answers: the reason a user should see.
    struct Case {
        const char* what;
        const uint8_t* data;
        int32_t length;
        int32_t subTune;
        int32_t status;
    } cases[] = {
        {"null", nullptr, 100, 1, status::noData},
        {"empty", plain.data(), 0, 1, status::noData},
        {"negative length", plain.data(), -5, 1, status::noData},
        {"truncated header", plain.data(), 10, 1, status::notSndh},
        {"random bytes", random.data(), static_cast<int32_t>(random.size()), 1, status::notSndh},
        {"broken ICE stream", brokenIce.data(), static_cast<int32_t>(brokenIce.size()), 1,
         status::brokenPack},
        {"truncated ICE file", truncatedIce.data(), static_cast<int32_t>(truncatedIce.size()), 1,
         status::brokenPack},
        {"sub-tune beyond the count", subtunes.data(), static_cast<int32_t>(subtunes.size()), 99,
         status::badSubtune},
        {"negative sub-tune", plain.data(), static_cast<int32_t>(plain.size()), -1,
         status::badSubtune},
        {"sub-tune whose init crashes", initFault.data(), static_cast<int32_t>(initFault.size()), 2,
         status::initFault},
    };
    const size_t heapBlocks = winsvc::liveHeapBlockCount();
    for (const auto& c : cases) {
        EXPECT_EQ(play(c.data, c.length, c.subTune), c.status) << c.what;
        sleepMs(30);
        for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(vu(ch), 0) << c.what;
        OsmeMusicInfo record;
        EXPECT_EQ(info(&record), c.status) << c.what;
    }
    EXPECT_EQ(playFile("/nonexistent/tune.sndh", 1), status::unreadableFile);
    EXPECT_EQ(playFile(INTRO_SHARED_DIR, 1), status::unreadableFile); // a folder
    EXPECT_EQ(playFile(nullptr, 1), status::unreadableFile);
    EXPECT_EQ(info(nullptr), status::nullPointer);
    EXPECT_LE(winsvc::liveHeapBlockCount(), heapBlocks);

    // A good start after all that still plays, and a file plays as well as bytes.
    const std::string path = std::string(INTRO_SHARED_DIR) + "/sndh/" + kSubtuneTune;
    ASSERT_EQ(playFile(path.c_str(), 2), 0);
    OsmeMusicInfo record;
    ASSERT_EQ(info(&record), 0);
    EXPECT_EQ(record.subTune, 2);
    EXPECT_GE(record.subTuneCount, 2);
    EXPECT_EQ(record.status, 0);
    EXPECT_EQ(record.outputRate, 44100);
    auto peak = peakLevels(vu, 1000);
    EXPECT_GT(peak[0] + peak[1] + peak[2], 0);
    stopTune();
    stopTune(); // again: harmless
}

// playTune's answer: the library's reason when it refuses the tune, its own when the copy cannot
// be mapped (the services layer refuses the loader's commits), 0 when the tune plays. Every call
// maps a new copy and overwrites the entries, a failed mapping too.
TEST_F(Binding, PlayTuneAnswersARefusedTuneAndAFailedMappingWithErrors) {
    const auto plain = readTune(kPlainTune);
    ASSERT_FALSE(plain.empty());
    const std::vector<uint8_t> notATune(64, 0x4E);
    EXPECT_EQ(playTune(notATune.data(), static_cast<int32_t>(notATune.size()), 1),
              replay::status::notSndh);
    EXPECT_NE(replayEntry(0), nullptr); // mapped, the tune refused
    EXPECT_EQ(playTune(plain.data(), 0, 1), replay::status::noData);

    const size_t reservations = winsvc::liveReservationCount();
    winsvc::failCommitsAfter(0);
    const int32_t unmapped = playTune(plain.data(), static_cast<int32_t>(plain.size()), 1);
    winsvc::failCommitsAfter(-1);
    EXPECT_EQ(unmapped, replay::status::libraryUnmapped);
    EXPECT_EQ(winsvc::liveReservationCount(), reservations); // nothing left of the failed copy
    for (int i = 0; i < 8; ++i) EXPECT_EQ(replayEntry(i), nullptr) << i;
    EXPECT_EQ(setTuneVolume(100), 0);
    EXPECT_EQ(channelLevel(0), 0);

    EXPECT_TRUE(startsPlaying(plain));
    stopTune();
}

TEST_F(Binding, CallsInAnyOrderAreHarmless) {
    const auto plain = readTune(kPlainTune);
    ASSERT_TRUE(startsPlaying(plain));
    auto pause = entry<osme::NoArgumentFunction>(3);
    auto resume = entry<osme::NoArgumentFunction>(4);
    auto info = entry<osme::MusicInfoFunction>(7);
    OsmeMusicInfo record;
    pause();
    pause();
    ASSERT_EQ(info(&record), 0);
    EXPECT_EQ(record.status, 1);
    resume();
    resume();
    ASSERT_EQ(info(&record), 0);
    EXPECT_EQ(record.status, 0);
    EXPECT_LT(info(nullptr), 0);
    EXPECT_EQ(setTuneVolume(-50), 0);
    EXPECT_EQ(setTuneVolume(1000), 0);
    EXPECT_EQ(channelLevel(-1), 0);
    EXPECT_EQ(channelLevel(3), 0);
    stopTune();
    pause();
    resume();
    stopTune();
    ASSERT_EQ(info(&record), 0);
    EXPECT_EQ(record.status, 2);
    // Many starts in a row, each ending the one before.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(
            entry<osme::PlayMemFunction>(0)(plain.data(), static_cast<int32_t>(plain.size()), 1),
            0);
    stopTune();
}

} // namespace

namespace {

// Waits up to two seconds for the library's thread to open (or close) its sound stream.
bool streamsBecome(std::size_t count) {
    for (int i = 0; i < 200; ++i) {
        if (winsvc::openSoundStreamCount() == count) return true;
        sleepMs(10);
    }
    return winsvc::openSoundStreamCount() == count;
}

// The launcher's copy is stopped before the show's starts and stays mapped; it gives its sound
// stream back, so that only the show's copy holds one.
TEST_F(Binding, AStoppedCopyHoldsNoSoundStream) {
    const auto packed = readTune(kPackedTune);
    const auto plain = readTune(kPlainTune);
    ASSERT_TRUE(streamsBecome(0));
    playTune(packed.data(), static_cast<int32_t>(packed.size()), 1);
    setTuneVolume(100);
    EXPECT_TRUE(streamsBecome(1));
    const size_t reservations = winsvc::liveReservationCount();
    stopTune();
    EXPECT_EQ(winsvc::openSoundStreamCount(), 0u); // at once: the stop has ended playback
    playTune(plain.data(), static_cast<int32_t>(plain.size()), 1);
    setTuneVolume(100);
    EXPECT_TRUE(streamsBecome(1));
    EXPECT_EQ(winsvc::liveReservationCount(), reservations + 1); // the first copy is still there
    sleepMs(200);
    EXPECT_EQ(winsvc::openSoundStreamCount(), 1u);
    stopTune();
    EXPECT_EQ(winsvc::openSoundStreamCount(), 0u);
}

} // namespace
