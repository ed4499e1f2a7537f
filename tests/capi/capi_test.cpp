// The C library through its header only: the documented status of every bad input, and samples,
// lengths, seeks and voices against what sndhtool renders of the same tunes.
#include "osme/osme.h"

#include <gtest/gtest.h>

#include "tune_files.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using tunefiles::assetTune;
using tunefiles::readFile;
using tunefiles::testTune;

fs::path scratch() {
    return tunefiles::scratch("capi_tests_");
}

constexpr int kRate = 44100;

// sndhtool's samples of one sub-tune, with extra options.
std::vector<int16_t> sndhtoolRender(const std::string& tune, const std::string& options) {
    return tunefiles::sndhtoolRender(scratch() / "ref.wav", tune, options);
}

// Everything the tune gives from where it stands, in pieces of `piece` frames.
std::vector<int16_t> renderAll(osme_tune* tune, size_t piece) {
    std::vector<int16_t> all, buffer(2 * piece);
    for (;;) {
        size_t n = 0;
        EXPECT_EQ(osme_render_s16(tune, buffer.data(), piece, &n), OSME_OK);
        all.insert(all.end(), buffer.begin(), buffer.begin() + static_cast<long>(2 * n));
        if (n < piece) break;
    }
    return all;
}

struct Opened {
    std::vector<uint8_t> bytes;
    osme_tune* tune = nullptr;
    explicit Opened(const std::string& path, int subtune = 0, int rate = kRate) {
        bytes = readFile(path);
        int status = 1;
        tune = osme_open(bytes.data(), bytes.size(), subtune, rate, &status);
        EXPECT_EQ(status, OSME_OK) << path;
    }
    ~Opened() { osme_close(tune); }
    Opened(const Opened&) = delete;
    Opened& operator=(const Opened&) = delete;
};

TEST(CApi, BadInputsGiveTheirDocumentedStatus) {
    const std::vector<uint8_t> plain = readFile(assetTune("main_tune.sndh"));
    const std::vector<uint8_t> packed = readFile(assetTune("launcher_tune.sndh"));
    ASSERT_GT(plain.size(), 1000u);
    ASSERT_GT(packed.size(), 1000u);
    std::vector<uint8_t> random(4096);
    std::mt19937 gen(12345);
    for (uint8_t& b : random) b = static_cast<uint8_t>(gen());
    std::vector<uint8_t> brokenIce = packed; // the packed stream's tail is gone
    brokenIce.resize(packed.size() / 2);
    std::vector<uint8_t> badIceLength = packed; // the header's packed length past the data
    badIceLength[4] = 0x7f;
    std::vector<uint8_t> iceHeaderOnly(packed.begin(), packed.begin() + 12);
    const std::vector<uint8_t> cutHeader(plain.begin(), plain.begin() + 14); // before "SNDH" ends
    std::vector<uint8_t> olderIce = packed; // the older packer's mark: refused by every face
    std::memcpy(olderIce.data(), "Ice!", 4);
    std::vector<uint8_t> large = plain; // past the largest tune, 3 MiB (the machine's room)
    large.resize(OSME_MAX_TUNE_BYTES + 1);
    const std::vector<uint8_t> initFault = readFile(testTune("init_fault.sndh"));
    ASSERT_FALSE(initFault.empty());
    struct Case {
        const char* what;
        const void* data;
        size_t size;
        int subtune;
        int rate;
        int status;
    } cases[] = {
        {"null data", nullptr, 100, 0, kRate, OSME_NO_DATA},
        {"empty", plain.data(), 0, 0, kRate, OSME_NO_DATA},
        {"truncated inside the magic", cutHeader.data(), cutHeader.size(), 0, kRate, OSME_NOT_SNDH},
        {"random bytes", random.data(), random.size(), 0, kRate, OSME_NOT_SNDH},
        {"ICE stream cut in half", brokenIce.data(), brokenIce.size(), 0, kRate, OSME_BROKEN_PACK},
        {"ICE length past the data", badIceLength.data(), badIceLength.size(), 0, kRate,
         OSME_BROKEN_PACK},
        {"ICE header alone", iceHeaderOnly.data(), iceHeaderOnly.size(), 0, kRate,
         OSME_BROKEN_PACK},
        {"older packer's \"Ice!\"", olderIce.data(), olderIce.size(), 0, kRate, OSME_BROKEN_PACK},
        {"larger than the largest tune", large.data(), large.size(), 0, kRate, OSME_TOO_LARGE},
        {"sub-tune past the count", plain.data(), plain.size(), 2, kRate, OSME_BAD_SUBTUNE},
        {"sub-tune 100", plain.data(), plain.size(), 100, kRate, OSME_BAD_SUBTUNE},
        {"negative sub-tune", plain.data(), plain.size(), -1, kRate, OSME_BAD_SUBTUNE},
        {"rate too low", plain.data(), plain.size(), 0, OSME_MIN_RATE - 1, OSME_BAD_RATE},
        {"rate too high", plain.data(), plain.size(), 0, OSME_MAX_RATE + 1, OSME_BAD_RATE},
        {"sub-tune whose init crashes", initFault.data(), initFault.size(), 2, kRate,
         OSME_INIT_FAULT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int status = 12345;
        osme_tune* tune = osme_open(c.data, c.size, c.subtune, c.rate, &status);
        EXPECT_EQ(tune, nullptr);
        EXPECT_EQ(status, c.status) << osme_status_text(status);
        osme_close(tune);
        if (c.status != OSME_BAD_SUBTUNE && c.status != OSME_BAD_RATE &&
            c.status != OSME_INIT_FAULT) { // the probe runs nothing
            EXPECT_EQ(osme_probe(c.data, c.size), c.status);
        }
        // A null status pointer is allowed.
        EXPECT_EQ(osme_open(c.data, c.size, c.subtune, c.rate, nullptr), nullptr);
    }
}

TEST(CApi, ProbeKnowsTunesWithoutRunningThem) {
    for (const std::string& path : {assetTune("main_tune.sndh"), assetTune("launcher_tune.sndh"),
                                    testTune("names_ice.sndh")}) {
        const std::vector<uint8_t> bytes = readFile(path);
        EXPECT_EQ(osme_probe(bytes.data(), bytes.size()), OSME_OK) << path;
    }
}

TEST(CApi, NullHandlesAndBadArgumentsAreStatuses) {
    int16_t s16[8];
    float f32[8];
    size_t n = 99;
    uint64_t frames = 0;
    double seconds = 0;
    EXPECT_EQ(osme_render_s16(nullptr, s16, 4, &n), OSME_NULL_HANDLE);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(osme_render_f32(nullptr, f32, 4, &n), OSME_NULL_HANDLE);
    EXPECT_EQ(osme_select(nullptr, 1), OSME_NULL_HANDLE);
    EXPECT_EQ(osme_seek(nullptr, 0), OSME_NULL_HANDLE);
    EXPECT_EQ(osme_position(nullptr, &frames), OSME_NULL_HANDLE);
    EXPECT_EQ(osme_length(nullptr, &frames), OSME_NULL_HANDLE);
    EXPECT_EQ(osme_set_length(nullptr, 1, 0), OSME_NULL_HANDLE);
    EXPECT_EQ(osme_subtune_count(nullptr), OSME_NULL_HANDLE);
    EXPECT_EQ(osme_subtune_seconds(nullptr, 1, &seconds), OSME_NULL_HANDLE);
    EXPECT_EQ(osme_set_voices(nullptr, OSME_VOICES_ALL), OSME_NULL_HANDLE);
    EXPECT_EQ(osme_level(nullptr, 0), OSME_NULL_HANDLE);
    EXPECT_STREQ(osme_tag(nullptr, OSME_TAG_TITLE), "");
    EXPECT_STREQ(osme_subtune_name(nullptr, 1), "");

    Opened t(testTune("names.sndh"));
    ASSERT_NE(t.tune, nullptr);
    EXPECT_EQ(osme_render_s16(t.tune, nullptr, 4, &n), OSME_NULL_POINTER);
    EXPECT_EQ(osme_render_f32(t.tune, nullptr, 4, &n), OSME_NULL_POINTER);
    EXPECT_EQ(osme_render_s16(t.tune, nullptr, 0, &n), OSME_OK);
    EXPECT_EQ(osme_position(t.tune, nullptr), OSME_NULL_POINTER);
    EXPECT_EQ(osme_length(t.tune, nullptr), OSME_NULL_POINTER);
    EXPECT_EQ(osme_subtune_seconds(t.tune, 1, nullptr), OSME_NULL_POINTER);
    EXPECT_EQ(osme_subtune_seconds(t.tune, 4, &seconds), OSME_BAD_SUBTUNE);
    EXPECT_EQ(osme_select(t.tune, 4), OSME_BAD_SUBTUNE);
    EXPECT_EQ(osme_select(t.tune, -1), OSME_BAD_SUBTUNE);
    EXPECT_EQ(osme_set_voices(t.tune, 0), OSME_BAD_ARGUMENT);
    EXPECT_EQ(osme_set_voices(t.tune, 16), OSME_BAD_ARGUMENT);
    EXPECT_EQ(osme_level(t.tune, 3), OSME_BAD_ARGUMENT);
    EXPECT_EQ(osme_level(t.tune, -1), OSME_BAD_ARGUMENT);
    EXPECT_EQ(osme_set_length(t.tune, std::nan(""), 0), OSME_BAD_ARGUMENT);
    EXPECT_EQ(osme_set_length(t.tune, -1, 0), OSME_BAD_ARGUMENT);
    EXPECT_EQ(osme_set_length(t.tune, 10, -1), OSME_BAD_ARGUMENT);
    EXPECT_STREQ(osme_tag(t.tune, 99), "");
    EXPECT_STREQ(osme_subtune_name(t.tune, 0), "");
    EXPECT_STREQ(osme_subtune_name(t.tune, 4), "");
}

// A select whose init crashes (tests/capi/tunes/init_fault.s) leaves nothing playing: not the
// sub-tune that played before it, not the crashed one. A good select afterwards plays again.
TEST(CApi, AFailedSelectLeavesNothingPlaying) {
    Opened t(testTune("init_fault.sndh"));
    ASSERT_NE(t.tune, nullptr);
    std::vector<int16_t> buffer(2 * 4410);
    size_t written = 0;
    const auto loudest = [&] {
        int peak = 0;
        for (size_t i = 0; i < 2 * written; ++i) peak = std::max(peak, std::abs(buffer[i]));
        return peak;
    };
    ASSERT_EQ(osme_render_s16(t.tune, buffer.data(), 4410, &written), OSME_OK);
    ASSERT_EQ(written, 4410u);
    ASSERT_GT(loudest(), 0); // the tone of sub-tune 1

    EXPECT_EQ(osme_select(t.tune, 2), OSME_INIT_FAULT);
    EXPECT_EQ(osme_render_s16(t.tune, buffer.data(), 4410, &written), OSME_OK);
    EXPECT_EQ(written, 0u);
    std::vector<float> floats(2 * 4410);
    EXPECT_EQ(osme_render_f32(t.tune, floats.data(), 4410, &written), OSME_OK);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(osme_seek(t.tune, 1000), OSME_OK);
    EXPECT_EQ(osme_render_s16(t.tune, buffer.data(), 4410, &written), OSME_OK);
    EXPECT_EQ(written, 0u);
    uint64_t frames = 1;
    EXPECT_EQ(osme_position(t.tune, &frames), OSME_OK);
    EXPECT_EQ(frames, 0u);
    EXPECT_EQ(osme_length(t.tune, &frames), OSME_OK);
    EXPECT_EQ(frames, 0u);

    ASSERT_EQ(osme_select(t.tune, 1), OSME_OK);
    ASSERT_EQ(osme_render_s16(t.tune, buffer.data(), 4410, &written), OSME_OK);
    EXPECT_EQ(written, 4410u);
    EXPECT_GT(loudest(), 0);
}

TEST(CApi, EveryStatusHasItsOwnText) {
    const int statuses[] = {OSME_OK,        OSME_NO_DATA,     OSME_BROKEN_PACK,  OSME_NOT_SNDH,
                            OSME_TOO_LARGE, OSME_BAD_SUBTUNE, OSME_INIT_FAULT,   OSME_INIT_TIMEOUT,
                            OSME_BAD_RATE,  OSME_NULL_HANDLE, OSME_NULL_POINTER, OSME_BAD_ARGUMENT,
                            OSME_NO_MEMORY};
    std::vector<std::string> seen;
    for (int s : statuses) {
        const std::string text = osme_status_text(s);
        EXPECT_FALSE(text.empty());
        EXPECT_NE(text, "unknown status") << s;
        for (const std::string& other : seen) EXPECT_NE(text, other) << s;
        seen.push_back(text);
    }
    EXPECT_STREQ(osme_status_text(-8), "unknown status"); // not a C library status
    EXPECT_STREQ(osme_status_text(1), "unknown status");
    EXPECT_STREQ(osme_version(), "1.0.0");
}

// Tags and sub-tunes as tests/capi/tunes/names.s writes them.
TEST(CApi, TagsSubtunesAndLengthsOfPlainAndPackedTunes) {
    for (const char* file : {"names.sndh", "names_ice.sndh"}) {
        SCOPED_TRACE(file);
        Opened t(testTune(file));
        ASSERT_NE(t.tune, nullptr);
        EXPECT_STREQ(osme_tag(t.tune, OSME_TAG_TITLE), "Named Steps");
        EXPECT_STREQ(osme_tag(t.tune, OSME_TAG_COMPOSER), "Test Composer");
        EXPECT_STREQ(osme_tag(t.tune, OSME_TAG_YEAR), "1991");
        EXPECT_EQ(osme_subtune_count(t.tune), 3);
        EXPECT_EQ(osme_default_subtune(t.tune), 1);
        EXPECT_EQ(osme_current_subtune(t.tune), 1);
        EXPECT_STREQ(osme_subtune_name(t.tune, 1), "First Step");
        EXPECT_STREQ(osme_subtune_name(t.tune, 2), "Second Step");
        EXPECT_STREQ(osme_subtune_name(t.tune, 3), "Third Step");
        const double tagged[] = {2.0, 35.0, 0.0}; // 100 play calls at 50 Hz; TIME 35; none
        for (int s = 1; s <= 3; ++s) {
            double seconds = -1;
            EXPECT_EQ(osme_subtune_seconds(t.tune, s, &seconds), OSME_OK);
            EXPECT_DOUBLE_EQ(seconds, tagged[s - 1]) << s;
        }
        EXPECT_EQ(osme_play_rate(t.tune), 50);
        EXPECT_EQ(osme_is_packed(t.tune), std::string(file) == "names_ice.sndh" ? 1 : 0);
        EXPECT_EQ(osme_output_rate(t.tune), kRate);
    }
}

// The C library against sndhtool: each sub-tune whole (tagged lengths with their fade, the
// silence rule), at two rates, in pieces that do not match the renderer's blocks.
TEST(CApi, RendersTheSamplesOfSndhtool) {
    struct Case {
        std::string tune;
        int subtune;
        int rate;
        size_t piece;
    } cases[] = {
        {assetTune("main_tune.sndh"), 1, kRate, 1000},
        {assetTune("launcher_tune.sndh"), 1, kRate, 4096},
        {testTune("names.sndh"), 1, kRate, 333},
        {testTune("names.sndh"), 3, kRate, 5000},
        {testTune("names_ice.sndh"), 3, 48000, 4097},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tune + " sub-tune " + std::to_string(c.subtune) + " at " +
                     std::to_string(c.rate));
        const std::vector<int16_t> reference = sndhtoolRender(
            c.tune, "--subtune " + std::to_string(c.subtune) + " --rate " + std::to_string(c.rate));
        ASSERT_GT(reference.size(), 0u);
        Opened t(c.tune, c.subtune, c.rate);
        ASSERT_NE(t.tune, nullptr);
        uint64_t length = 0;
        EXPECT_EQ(osme_length(t.tune, &length), OSME_OK);
        EXPECT_EQ(length, reference.size() / 2);
        const std::vector<int16_t> got = renderAll(t.tune, c.piece);
        ASSERT_EQ(got.size(), reference.size());
        EXPECT_TRUE(got == reference);
        size_t n = 99;
        int16_t after[8];
        EXPECT_EQ(osme_render_s16(t.tune, after, 4, &n), OSME_OK);
        EXPECT_EQ(n, 0u) << "nothing after the end";
    }
}

TEST(CApi, SelectingASubtuneStartsItAgain) {
    const std::vector<int16_t> second = sndhtoolRender(testTune("names.sndh"), "--subtune 2");
    Opened t(testTune("names.sndh"));
    ASSERT_NE(t.tune, nullptr);
    std::vector<int16_t> some(2 * 10000);
    size_t n = 0;
    EXPECT_EQ(osme_render_s16(t.tune, some.data(), 10000, &n), OSME_OK);
    EXPECT_EQ(osme_select(t.tune, 2), OSME_OK);
    EXPECT_EQ(osme_current_subtune(t.tune), 2);
    uint64_t length = 0;
    EXPECT_EQ(osme_length(t.tune, &length), OSME_OK);
    EXPECT_EQ(length, 35u * kRate);
    EXPECT_TRUE(renderAll(t.tune, 4096) == second);
}

TEST(CApi, SeeksForwardAndBackGiveTheSamplesFromThere) {
    const std::vector<int16_t> reference = sndhtoolRender(assetTune("main_tune.sndh"), "");
    Opened t(assetTune("main_tune.sndh"));
    ASSERT_NE(t.tune, nullptr);
    const size_t check = 3 * kRate;
    std::vector<int16_t> got(2 * check);
    for (const uint64_t at : {30u * kRate, 10u * kRate + 17, 10u * kRate + 17, 95u * kRate}) {
        SCOPED_TRACE(at);
        EXPECT_EQ(osme_seek(t.tune, at), OSME_OK);
        uint64_t position = 0;
        EXPECT_EQ(osme_position(t.tune, &position), OSME_OK);
        EXPECT_EQ(position, at);
        size_t n = 0;
        EXPECT_EQ(osme_render_s16(t.tune, got.data(), check, &n), OSME_OK);
        ASSERT_EQ(n, check);
        EXPECT_TRUE(
            std::equal(got.begin(), got.end(), reference.begin() + static_cast<long>(2 * at)));
    }
    // Past the end: at the end, nothing more.
    EXPECT_EQ(osme_seek(t.tune, reference.size()), OSME_OK);
    uint64_t position = 0;
    EXPECT_EQ(osme_position(t.tune, &position), OSME_OK);
    EXPECT_EQ(position, reference.size() / 2);
    size_t n = 99;
    EXPECT_EQ(osme_render_s16(t.tune, got.data(), 10, &n), OSME_OK);
    EXPECT_EQ(n, 0u);
}

TEST(CApi, FloatOutputIsTheSixteenBitOutputScaled) {
    Opened a(assetTune("launcher_tune.sndh"));
    Opened b(assetTune("launcher_tune.sndh"));
    ASSERT_TRUE(a.tune && b.tune);
    const size_t frames = 3 * kRate;
    std::vector<int16_t> s16(2 * frames);
    std::vector<float> f32(2 * frames);
    size_t na = 0, nb = 0;
    EXPECT_EQ(osme_render_s16(a.tune, s16.data(), frames, &na), OSME_OK);
    EXPECT_EQ(osme_render_f32(b.tune, f32.data(), frames, &nb), OSME_OK);
    ASSERT_EQ(na, frames);
    ASSERT_EQ(nb, frames);
    for (size_t i = 0; i < 2 * frames; ++i) ASSERT_EQ(f32[i], s16[i] / 32768.0f) << i;
}

TEST(CApi, VoiceMaskAndLevels) {
    // Voice A alone of the main tune is what sndhtool renders with --voices A.
    const std::vector<int16_t> voiceA = sndhtoolRender(assetTune("main_tune.sndh"), "--voices A");
    Opened t(assetTune("main_tune.sndh"));
    ASSERT_NE(t.tune, nullptr);
    EXPECT_EQ(osme_set_voices(t.tune, OSME_VOICE_A), OSME_OK);
    EXPECT_EQ(osme_select(t.tune, 1), OSME_OK);
    EXPECT_TRUE(renderAll(t.tune, 4096) == voiceA);

    // names.s holds voice A at volume 15 and leaves B and C off.
    Opened n(testTune("names.sndh"));
    ASSERT_NE(n.tune, nullptr);
    std::vector<int16_t> some(2 * 4410);
    size_t got = 0;
    EXPECT_EQ(osme_render_s16(n.tune, some.data(), 4410, &got), OSME_OK);
    EXPECT_EQ(osme_level(n.tune, 0), 15);
    EXPECT_EQ(osme_level(n.tune, 1), 0);
    EXPECT_EQ(osme_level(n.tune, 2), 0);
}

TEST(CApi, AFixedLengthReplacesTheTags) {
    const std::vector<int16_t> reference =
        sndhtoolRender(testTune("names.sndh"), "--seconds 5 --fade 1");
    Opened t(testTune("names.sndh"));
    ASSERT_NE(t.tune, nullptr);
    EXPECT_EQ(osme_set_length(t.tune, 5, 1), OSME_OK);
    EXPECT_EQ(osme_select(t.tune, 1), OSME_OK);
    uint64_t length = 0;
    EXPECT_EQ(osme_length(t.tune, &length), OSME_OK);
    EXPECT_EQ(length, 5u * kRate);
    EXPECT_TRUE(renderAll(t.tune, 4096) == reference);
}

} // namespace
