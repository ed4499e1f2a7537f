// The machine against small tunes written for it: each one sounds in a way the analysis of the
// rendered PCM can pin down. Where an expected figure is "the reference's", it was measured by
// rendering the same tune through the comparison harness that the bus notes
// (replay/machine/bus.cpp) describe, with how to run it again.
#include "../replay_chips/spectrum.h"
#include "ice/ice.h"
#include "machine/machine.h"
#include "replay/replay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

using replay::machine::Machine;
using replay::machine::State;

constexpr int kRate = 48000;
constexpr double kYmClock = 8010613.0 / 4.0;

std::vector<uint8_t> tune(const std::string& name) {
    std::ifstream in(std::filesystem::path(INTRO_TEST_TUNES_DIR) / (name + ".sndh"),
                     std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

#define LOAD_TUNE(var, name)                                                                       \
    std::vector<uint8_t> var = tune(name);                                                         \
    if (var.empty()) GTEST_SKIP() << "test tunes not assembled (no m68k-linux-gnu-as)"

struct Rendered {
    std::vector<float> left, right;
};

Rendered render(Machine& m, double seconds) {
    const size_t frames = static_cast<size_t>(seconds * kRate);
    std::vector<int16_t> pcm(2 * frames);
    m.render(pcm.data(), frames);
    Rendered r;
    for (size_t i = 0; i < frames; ++i) {
        r.left.push_back(pcm[2 * i]);
        r.right.push_back(pcm[2 * i + 1]);
    }
    return r;
}

// Plays a tune and returns its left channel after the first half second.
// Sets the test's output rate and loads the tune; false (with the failure reported) if either
// is refused.
bool start(Machine& m, const std::vector<uint8_t>& file, int subtune = 1) {
    const int rate = m.setOutputRate(kRate);
    const int loaded = m.load(file.data(), file.size(), subtune);
    EXPECT_EQ(rate, replay::machine::kOk);
    EXPECT_EQ(loaded, replay::machine::kOk);
    return rate == replay::machine::kOk && loaded == replay::machine::kOk;
}

std::vector<float> play(const std::vector<uint8_t>& file, double seconds, Machine& m,
                        int subtune = 1) {
    start(m, file, subtune);
    Rendered r = render(m, seconds);
    EXPECT_EQ(m.state(), State::kPlaying);
    return std::vector<float>(r.left.begin() + kRate / 2, r.left.end());
}

double hz(const std::vector<float>& x) {
    return spectrum::crossingFrequency(x, 0, x.size()) * kRate;
}

TEST(TestTunes, ToneFrequency) {
    LOAD_TUNE(file, "tone");
    Machine m;
    auto x = play(file, 2.0, m);
    EXPECT_NEAR(hz(x), kYmClock / (16.0 * 284), 0.05);
    EXPECT_GT(spectrum::rms(x, 0, x.size()), 3000.0);
    EXPECT_EQ(m.voiceLevel(0), 15);
    EXPECT_EQ(m.voiceLevel(1), 0);
}

// The OS leaves the mixer with every tone and noise on and all volumes at 0: a driver that only
// switches noise off and sets a period and a volume is heard as a clean tone (voice B).
TEST(TestTunes, OsMixerLeavesTonesOn) {
    LOAD_TUNE(file, "mixer");
    Machine m;
    auto x = play(file, 1.0, m);
    EXPECT_EQ(m.voiceLevel(1), 15);
    EXPECT_NEAR(hz(x), kYmClock / (16.0 * 284), 0.1);
}

// The STE's treble control (LMC1992 data sheet: up to +12 dB in 2 dB steps) reaches the output:
// the same noise with the treble at +12 dB is about 12 dB stronger at the top of the band and as
// strong at the bottom (the shelf's corner lies in between).
TEST(TestTunes, TrebleCommandBrightensTheOutput) {
    LOAD_TUNE(file, "treble");
    Machine flat, bright;
    const auto a = play(file, 2.0, flat, 1);
    const auto b = play(file, 2.0, bright, 2);
    constexpr size_t n = 32768;
    const auto da = spectrum::magnitudesDb(a, n), db = spectrum::magnitudesDb(b, n);
    auto bandGainDb = [&](double lowHz, double highHz) {
        double pa = 0.0, pb = 0.0;
        for (size_t k = static_cast<size_t>(lowHz * n / kRate); k < highHz * n / kRate; ++k) {
            pa += std::pow(10.0, da[k] / 10.0);
            pb += std::pow(10.0, db[k] / 10.0);
        }
        return 10.0 * std::log10(pb / pa);
    };
    EXPECT_NEAR(bandGainDb(60.0, 200.0), 0.0, 0.5);
    const double top = bandGainDb(12000.0, 16000.0);
    EXPECT_GT(top, 9.0);
    EXPECT_LT(top, 12.5);
}

TEST(TestTunes, EnvelopePeriod) {
    LOAD_TUNE(file, "envelope");
    Machine m;
    auto x = play(file, 2.0, m);
    EXPECT_NEAR(hz(x), kYmClock / (256.0 * 100), 0.05); // one saw-tooth per 32 steps of 8 x 100
}

TEST(TestTunes, NoiseHasNoPitch) {
    LOAD_TUNE(file, "noise");
    Machine m;
    auto x = play(file, 1.5, m);
    EXPECT_GT(spectrum::rms(x, 0, x.size()), 2000.0);
    // Energy spread over the band: no line holds more than a sliver of it.
    auto db = spectrum::magnitudesDb(x, 32768);
    double total = 0.0, peak = 0.0;
    for (double d : db) {
        const double p = std::pow(10.0, d / 10.0);
        total += p;
        peak = std::max(peak, p);
    }
    EXPECT_LT(peak / total, 0.002);
    EXPECT_EQ(m.voiceLevel(1), 15);
}

TEST(TestTunes, TimerASidVoice) {
    LOAD_TUNE(file, "sid");
    Machine m;
    auto x = play(file, 2.0, m);
    const double interrupts = 2457600.0 / (4 * 123);
    EXPECT_NEAR(hz(x), interrupts / 2, 0.5);
    EXPECT_GT(m.stats().timerTimeouts[0], 9000u);
}

// The voices' outputs only pull the shared output up; the load lets it down. A tone too fast
// for the load to follow therefore sounds above half its level. Expected: the reference's
// output for the same tune (its mix is built on measurements of a real machine),
// relative to the voice's full level: 0.81 for tone periods 0 and 1, 0.69 for 2, 0.60 for 4,
// 0.54 for 8.
TEST(TestTunes, FastTonesHoldTheOutputUp) {
    LOAD_TUNE(file, "fasttone");
    Machine m;
    // Three output samples to a period of the only tone that stays in the band (period 8,
    // 15.6 kHz), so that the averages below take whole periods of it.
    constexpr int kToneRate = 46875;
    ASSERT_EQ(m.setOutputRate(kToneRate), replay::machine::kOk);
    ASSERT_EQ(m.load(file.data(), file.size(), 1), replay::machine::kOk);
    std::vector<int16_t> pcm(2 * 3 * kToneRate);
    m.render(pcm.data(), pcm.size() / 2);
    std::vector<float> x;
    for (size_t i = 0; i < pcm.size(); i += 2) x.push_back(pcm[i]);
    // Each sound ends with a step down into silence: the step's height is the sound's level.
    constexpr size_t kSpread = 6, kGap = kToneRate / 10;
    std::vector<double> steps;
    for (size_t i = 40; i + 40 < x.size() && steps.size() < 6; ++i) {
        // Far below the rate converter's ringing after a step up (under a tenth of the step).
        if (x[i + kSpread] - x[i] > -4000.0f) continue;
        size_t at = i;
        for (size_t j = i; j < i + 20; ++j)
            if (x[j + kSpread] - x[j] < x[at + kSpread] - x[at]) at = j;
        double before = 0, after = 0;
        for (size_t k = 0; k < 30; ++k) {
            before += x[at - 40 + k];
            after += x[at + kSpread + 10 + k];
        }
        steps.push_back((before - after) / 30);
        i = at + kGap;
    }
    ASSERT_EQ(steps.size(), 6u);
    const double expected[] = {1.0, 0.81, 0.81, 0.69, 0.60, 0.54};
    for (size_t s = 1; s < 6; ++s)
        EXPECT_NEAR(steps[s] / steps[0], expected[s], 0.025) << "sound " << s;
}

// Timer B counting displayed lines: 200 a frame of 313 lines (50.05 Hz), from line 63, so an
// interrupt every 100 lines comes twice a frame and the voice it switches sounds a 50.05 Hz
// pulse, on for the 100 lines from line 162 to line 262.
TEST(TestTunes, TimerBCountsDisplayedLines) {
    LOAD_TUNE(file, "timerb");
    Machine m;
    auto x = play(file, 4.5, m);
    const double frameHz = 8010613.0 / (313 * 512);
    EXPECT_NEAR(hz(x), frameHz, 0.05);
    EXPECT_NEAR(static_cast<double>(m.stats().timerTimeouts[1]), 2 * frameHz * 4.5, 2.0);
    EXPECT_GT(spectrum::rms(x, 0, x.size()), 3000.0);
}

TEST(TestTunes, AutomaticEndOfInterruptReleasesAChannelInService) {
    LOAD_TUNE(file, "eoi");
    Machine m;
    auto x = play(file, 2.5, m);
    // Timer A at 2457600 / (50 x 96) Hz flips the voice: a square at half that rate.
    EXPECT_NEAR(hz(x), 2457600.0 / (50 * 96) / 2, 0.05);
    EXPECT_GT(spectrum::rms(x, 0, x.size()), 3000.0);
}

TEST(TestTunes, ByteWritesToTheSoundChipsOddAddressesReachIt) {
    LOAD_TUNE(file, "oddym");
    Machine m;
    auto x = play(file, 1.5, m);
    EXPECT_NEAR(hz(x), kYmClock / (16 * 284), 0.05);
    EXPECT_GT(spectrum::rms(x, 0, x.size()), 3000.0);
}

TEST(TestTunes, TimerDDigidrum) {
    LOAD_TUNE(file, "digidrum");
    Machine m;
    auto x = play(file, 2.5, m);
    const double samples = 2457600.0 / (4 * 77);
    // The triangle through the logarithmic levels is peaky: take the spectrum's main line.
    EXPECT_NEAR(spectrum::peakFrequency(x, 65536, 100.0 / kRate, 1000.0 / kRate) * kRate,
                samples / 32, 0.2);
    EXPECT_GT(spectrum::rms(x, 0, x.size()), 1000.0);
}

TEST(TestTunes, SteDmaSample) {
    LOAD_TUNE(file, "dma");
    Machine m;
    ASSERT_TRUE(start(m, file));
    Rendered r = render(m, 2.0);
    std::vector<float> x(r.left.begin() + kRate / 2, r.left.end());
    EXPECT_NEAR(hz(x), 8010613.0 / 160 / 200, 0.05);
    EXPECT_GT(spectrum::rms(x, 0, x.size()), 3000.0);
    EXPECT_EQ(r.left, r.right);
    EXPECT_TRUE(m.stats().dmaUsed);
    EXPECT_EQ(m.voiceLevel(0) + m.voiceLevel(1) + m.voiceLevel(2), 0);
}

TEST(TestTunes, SteDmaAtEachRate) {
    // The four rates are the CPU clock / 160, 320, 640 and 1280; a 100-byte square at each,
    // two seconds per rate from the fastest down (play counts the seconds).
    LOAD_TUNE(file, "dmarates");
    Machine m;
    ASSERT_TRUE(start(m, file));
    Rendered r = render(m, 8.0);
    for (int k = 0; k < 4; ++k) {
        const size_t from = static_cast<size_t>((2 * k + 0.3) * kRate);
        const size_t to = static_cast<size_t>((2 * k + 1.7) * kRate);
        const double rate = 8010613.0 / (160 << k);
        EXPECT_NEAR(spectrum::crossingFrequency(r.left, from, to) * kRate, rate / 100,
                    rate / 100 * 1e-4)
            << "rate " << rate;
    }
}

TEST(TestTunes, SteDmaRateChangeActsInTheMiddleOfAFrame) {
    // A 1.6 s frame of a 100-byte square at 12517 Hz; play switches to 25033 Hz at 0.5 s and to
    // 6258 Hz at 1.5 s, both while the frame runs. In the reference's render the pitch (the
    // rate / 100) follows each switch within the 50 ms it was measured in, not at the frame's
    // end (1.05 s, or 1.6 s had the first switch waited for it).
    LOAD_TUNE(file, "dmaswitch");
    Machine m;
    ASSERT_TRUE(start(m, file));
    Rendered r = render(m, 3.5);
    struct Span {
        double from, to; // seconds
        int divisor;     // the rate is the CPU clock / divisor
    } spans[] = {{0.05, 0.45, 640}, {0.55, 1.0, 320}, {1.55, 2.95, 1280}};
    for (const Span& s : spans) {
        const double rate = 8010613.0 / s.divisor;
        const size_t from = static_cast<size_t>(s.from * kRate);
        const size_t to = static_cast<size_t>(s.to * kRate);
        EXPECT_NEAR(spectrum::crossingFrequency(r.left, from, to) * kRate, rate / 100,
                    rate / 100 * 1e-3)
            << s.from << " s to " << s.to << " s";
    }
    // Call 150 stops the sound.
    EXPECT_LT(spectrum::rms(r.left, static_cast<size_t>(3.1 * kRate), r.left.size()), 1.0);
}

TEST(TestTunes, IcePackedTunePlaysLikeThePlainOne) {
    LOAD_TUNE(file, "tone");
    std::vector<uint8_t> packed = replay::ice::pack(file.data(), file.size());
    ASSERT_FALSE(packed.empty());
    Machine plain, ice;
    auto a = play(file, 1.0, plain);
    auto b = play(packed, 1.0, ice);
    EXPECT_EQ(a, b);
}

// Tunes that go wrong are cut off; nothing hangs and the machine keeps producing silence.
TEST(TestTunes, BadTunesStopCleanly) {
    LOAD_TUNE(file, "bad");
    using replay::machine::FaultCause;
    constexpr uint32_t kOddAddress = 0x30001, kNoMemory = 0x500000; // where bad.s reaches
    constexpr int kTimerAVector = 0x4d; // vector base $40 (as the OS sets it) + channel 13
    struct Case {
        int subtune;
        int loadStatus;
        FaultCause cause;
        int faultVector;
        uint32_t address;
    } cases[] = {
        {1, replay::machine::kErrInitTimeout, FaultCause::kTimeout, 0, 0},
        {2, replay::machine::kErrInitFault, FaultCause::kException, 2, kNoMemory},
        {3, replay::machine::kErrInitFault, FaultCause::kException, 4, 0},
        {4, replay::machine::kOk, FaultCause::kTimeout, 0, 0},
        {5, replay::machine::kErrInitFault, FaultCause::kException, 3, kOddAddress},
        {6, replay::machine::kOk, FaultCause::kInterrupts, kTimerAVector, 0},
    };
    for (const Case& c : cases) {
        replay::machine::Budgets budgets;
        budgets.init = 2'000'000;
        budgets.play = 400'000;
        Machine m(budgets);
        ASSERT_EQ(m.load(file.data(), file.size(), c.subtune), c.loadStatus) << c.subtune;
        Rendered r = render(m, 0.5);
        EXPECT_EQ(m.state(), State::kFaulted) << c.subtune;
        EXPECT_EQ(m.stats().faultCause, c.cause) << c.subtune;
        EXPECT_EQ(m.stats().faultVector, c.faultVector) << c.subtune;
        EXPECT_EQ(m.stats().faultAddress, c.address) << c.subtune;
        EXPECT_LT(spectrum::rms(r.left, kRate / 4, r.left.size()), 1.0) << c.subtune;
    }
    Machine m;
    EXPECT_EQ(m.load(file.data(), file.size(), 7), replay::machine::kErrBadSubtune);
}

// What the public fault report says about a tune that writes to an odd address in its init.
TEST(TestTunes, FaultTextNamesTheOddAddress) {
    LOAD_TUNE(file, "bad");
    replay::Player player;
    ASSERT_EQ(player.start(file.data(), file.size(), 5), replay::statusInitFault);
    char text[160];
    const std::string said = replay::faultText(player.faultReport(), text, sizeof text);
    EXPECT_NE(said.find("address error"), std::string::npos) << said;
    EXPECT_NE(said.find("written to the odd address $030001"), std::string::npos) << said;
}

// Tunes that need what a player and a loaded program find on an ST: the play entry's branch
// followed where init wrote a byte over its opcode, and a load address on no 512-byte boundary.
// Both sound voice A at full volume once they play. A tune that gives its entry a new
// displacement in init is called where that leads (entry's sub-tune 2: volume 7).
TEST(TestTunes, TunesThatRelyOnWhereTheyAreLoadedPlay) {
    struct Case {
        const char* name;
        int subtune;
        int level;
    } cases[] = {{"entry", 1, 15}, {"aligned", 1, 15}, {"entry", 2, 7}};
    for (const Case& c : cases) {
        LOAD_TUNE(file, c.name);
        Machine m;
        auto x = play(file, 1.0, m, c.subtune);
        EXPECT_EQ(m.state(), State::kPlaying) << c.name << c.subtune;
        EXPECT_EQ(m.voiceLevel(0), c.level) << c.name << c.subtune;
        EXPECT_NEAR(hz(x), kYmClock / 16 / 284, 5) << c.name << c.subtune;
    }
}

// A play entry that branches 32 KiB below the tune, where nothing is, stops the tune before its
// first play call and says where the entry leads.
TEST(TestTunes, PlayEntryIntoEmptyMemory) {
    LOAD_TUNE(file, "farentry");
    Machine m;
    ASSERT_EQ(m.load(file.data(), file.size(), 1), replay::machine::kOk);
    EXPECT_EQ(m.state(), State::kFaulted);
    EXPECT_EQ(m.stats().faultCause, replay::machine::FaultCause::kEmptyEntry);
    constexpr uint32_t kBranchBack = 0x8000; // the displacement, taken as -32768
    const uint32_t entry = replay::machine::kTuneBase + replay::machine::kPlayOffset;
    EXPECT_EQ(m.stats().faultPc, entry);
    EXPECT_EQ(m.stats().faultAddress, entry + 2 - kBranchBack);
    EXPECT_EQ(m.stats().playCalls, 0u);
}

TEST(TestTunes, BadFiles) {
    LOAD_TUNE(file, "tone");
    std::vector<uint8_t> wrongMagic = file;
    wrongMagic[13] = 'X';
    const std::vector<uint8_t> packed = replay::ice::pack(file.data(), file.size());
    ASSERT_GT(packed.size(), 16u);
    const std::vector<uint8_t> iceCut(packed.begin(), packed.end() - 3);
    std::vector<uint8_t> garbage(5000);
    for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>(i * 7919 >> 3);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int status;
    } cases[] = {
        {"empty", {}, replay::machine::kErrNoData},
        {"truncated header", std::vector<uint8_t>(file.begin(), file.begin() + 10),
         replay::machine::kErrNotSndh},
        {"wrong magic", wrongMagic, replay::machine::kErrNotSndh},
        {"garbage", garbage, replay::machine::kErrNotSndh},
        {"cut ICE file", iceCut, replay::machine::kErrDepack},
    };
    for (const Case& c : cases) {
        Machine m;
        EXPECT_EQ(m.load(c.bytes.data(), c.bytes.size(), 1), c.status) << c.what;
        std::vector<int16_t> pcm(2 * 1000, 123);
        m.render(pcm.data(), 1000);
        EXPECT_EQ(*std::max_element(pcm.begin(), pcm.end()), 0) << c.what;
    }
}

TEST(TestTunes, VolumeAndStop) {
    LOAD_TUNE(file, "tone");
    Machine full, half;
    auto a = play(file, 1.0, full);
    half.setVolume(50);
    auto b = play(file, 1.0, half);
    EXPECT_NEAR(spectrum::rms(b, 0, b.size()) / spectrum::rms(a, 0, a.size()), 0.5, 0.01);
    full.stop();
    EXPECT_EQ(full.state(), State::kStopped);
    EXPECT_EQ(full.voiceLevel(0), 0);
    Rendered r = render(full, 0.5);
    EXPECT_LT(spectrum::rms(r.left, kRate / 4, r.left.size()), 1.0);
}

// Cookie jar, 50 Hz, Super, Sversion, Setexc, Supexec, Giaccess, an unknown call and Dosound:
// the tune itself checks the answers and says so with the voice it sounds.
TEST(TestTunes, OperatingSystemCalls) {
    LOAD_TUNE(file, "os");
    Machine m;
    auto x = play(file, 1.0, m);
    EXPECT_EQ(m.voiceLevel(1), 0) << "a call answered wrongly";
    EXPECT_EQ(m.voiceLevel(0), 15) << "the Dosound script did not run";
    EXPECT_EQ(m.voiceLevel(2), 15) << "the VBL queue did not run the tune's routine";
}

// The loop the tune times is 200 x (10 EXG + DBF taken), the last DBF falling through. The
// processor's manual gives EXG 6 cycles, DBF 10 taken and 14 falling through: 14004 cycles
// on a bare 68000. On the ST every instruction takes whole 4-cycle bus slots: 8, 12 and 16,
// so 18404 cycles, plus the few of the two timer writes around it. At 38400 counts per
// second of an 8010613 Hz processor that is 88 counts (67 on a bare 68000).
TEST(TestTunes, BusSlotsAsAnStProgramMeasuresThem) {
    LOAD_TUNE(file, "bustime");
    Machine m;
    auto x = play(file, 1.0, m);
    const double counts = kYmClock / (16.0 * hz(x));
    // A pass: nine EXG of 6 cycles in 8, then the last EXG and the DBF (6 + 10) sharing a slot
    // in 16: 88 cycles, 17600 for the loop. The reference's render of the same tune gives 84
    // counts as well; rounding each instruction alone (92 a pass) gives 88.
    EXPECT_NEAR(counts, 17600.0 * 38400.0 / 8010613.0, 1.0);
}

// The tone period one voice of a tune holds once its init has set it: the voice alone.
double voicePeriod(const std::vector<uint8_t>& file, int voice) {
    Machine m;
    start(m, file);
    m.setVoiceMask(1u << voice);
    Rendered r = render(m, 1.5);
    std::vector<float> x(r.left.begin() + kRate / 2, r.left.end());
    return kYmClock / (16.0 * hz(x));
}

// 50 passes of ten MFP register reads (then writes) and a DBF, timed by timer A at 38400 Hz.
// Without wait states a pass takes 92 cycles (ten of 8 and a DBF of 12), 22 counts in all.
// Expected, the reference's renders at three start frames: 31 counts for the reads
// and for the writes, as with a bus slot more (4 cycles) for every MFP access: 132 a pass.
TEST(TestTunes, MfpRegisterAccessesWaitABusSlot) {
    LOAD_TUNE(file, "mfpbus");
    EXPECT_NEAR(voicePeriod(file, 0) / 16.0, 31.0, 0.5) << "reads";
    EXPECT_NEAR(voicePeriod(file, 1) / 16.0, 31.0, 0.5) << "writes";
}

// Timer A (prescaler 4, data 4) started 13 times, its data register read 12 + 4k cycles after
// each start (k = 0..15). Expected, the reference's renders at three start frames
// (all three alike): the reload shows first at k = 10 after every start (130 in all), the
// first count at k = 0 (0 in all). The data sheet: after 01 the next count reloads, so no
// read returns 0 (the reference reads 0 once per start, just before the reload).
TEST(TestTunes, TimerStartAndReloadAsTheDataRegisterShowsThem) {
    LOAD_TUNE(file, "timerstart");
    EXPECT_NEAR(voicePeriod(file, 0), 130.0, 3.0) << "the reload, summed over the starts";
    EXPECT_NEAR(voicePeriod(file, 1), 64.0, 0.5) << "64 + the reads that returned 0";
    EXPECT_NEAR(voicePeriod(file, 2), 64.0, 3.0) << "64 + the first counts, summed";
}

// Timer A (prescaler 4, data 8: 104.3 CPU cycles a period) interrupts a slide of 4-cycle
// instructions twice; the handler notes the count and returns. Expected, the reference's
// renders at three start frames (all three alike): 338 slide steps before the
// first interrupts of the 13 runs (26 each: the timer's start, the write's wait state and the
// interrupt's recognition) and 65 between the two (5 each: the period less a 56-cycle
// exception and the handler). Without the acknowledge's wait states: 8 each, 104.
TEST(TestTunes, InterruptLatencyOfAnMfpTimer) {
    LOAD_TUNE(file, "irqtime");
    EXPECT_NEAR(voicePeriod(file, 0), 338.0, 6.0) << "slide steps before the first interrupt";
    EXPECT_NEAR(voicePeriod(file, 1), 65.0, 3.0) << "slide steps between the two interrupts";
}

// A play call that overruns its period delays the next one, which then runs as soon as it
// returns (one request stays pending, as a timer's would): a tune whose work grows with the
// time since its last call gets back onto its period instead of being called every other one.
TEST(TestTunes, OverrunPlayCallRunsLateNotSkipped) {
    LOAD_TUNE(file, "catchup");
    Machine m;
    ASSERT_TRUE(start(m, file));
    render(m, 2.0);
    const auto& st = m.stats();
    EXPECT_EQ(m.state(), State::kPlaying);
    EXPECT_GT(st.maxPlayCycles, m.playPeriod()); // the first call did overrun
    EXPECT_LE(st.longPlays, 4u);    // a few calls to catch up (each requests lost while one
    EXPECT_LE(st.skippedPlays, 3u); // waits), then every one on time: 200 Hz for two seconds
    EXPECT_GE(st.playCalls, 396u);
    EXPECT_GT(st.timerTimeouts[0], 32000u);
}

// The machine's output does not depend on how a host slices its requests: one frame at a time
// gives the same samples as 4096 at a time, for tunes driven by timers and by the DMA.
TEST(TestTunes, ChunkSizeDoesNotChangeTheSamples) {
    for (const char* name : {"digidrum", "dma", "sid", "catchup"}) {
        LOAD_TUNE(file, name);
        const size_t frames = kRate * 3 / 2;
        std::vector<int16_t> whole(2 * frames), single(2 * frames);
        Machine a, b;
        ASSERT_TRUE(start(a, file));
        ASSERT_TRUE(start(b, file));
        for (size_t done = 0; done < frames; done += 4096)
            a.render(whole.data() + 2 * done, std::min<size_t>(4096, frames - done));
        for (size_t done = 0; done < frames; ++done) b.render(single.data() + 2 * done, 1);
        EXPECT_EQ(whole, single) << name;
        EXPECT_EQ(a.stats().playCalls, b.stats().playCalls) << name;
    }
}

// The plain API: start, volume, levels, render and stop in the order a host uses them.
TEST(Player, Lifecycle) {
    LOAD_TUNE(file, "tone");
    replay::Player p(48000);
    EXPECT_EQ(p.outputRate(), 48000);
    EXPECT_LT(p.start(nullptr, 0, 1), 0);
    EXPECT_LT(p.start(file.data(), file.size(), 2), 0); // one sub-tune only
    ASSERT_EQ(p.start(file.data(), file.size(), 1), 0);
    p.setVolume(100);
    std::vector<int16_t> pcm(2 * 4800);
    p.render(pcm.data(), 4800);
    EXPECT_EQ(p.channelLevel(0), 15);
    EXPECT_EQ(p.channelLevel(1), 0);
    EXPECT_EQ(p.channelLevel(3), 0);
    EXPECT_GT(*std::max_element(pcm.begin(), pcm.end()), 1000);
    p.stop();
    EXPECT_EQ(p.channelLevel(0), 0);
    ASSERT_EQ(p.start(file.data(), file.size(), 0), 0); // again, default sub-tune
    p.render(pcm.data(), 4800);
    EXPECT_EQ(p.channelLevel(0), 15);
}

} // namespace
