// One table of tunes that exercise the length rule, run through every face of the replay library:
// the rule itself (Player and Playout), sndhtool render, the C library, the GStreamer decoder in a
// gst-launch-1.0 pipeline and in gst-discoverer-1.0, and the Windows DLL's info record. Every face
// must give the same length, and where it renders, the same samples. The expected lengths come
// from the tunes' programs and tags (play calls at 50 Hz), not from the rule's code.
#include "faces.h"

#include "replay/playout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

struct Case {
    const char* what;
    std::string file;
    int subtune;
    double lowSeconds, highSeconds; // where the length must fall
    bool tagged;
    int subtunes;
};

// Untagged tunes end on the tone's last play call plus the tail of the output's high-pass filter
// (a corner of 14 Hz: well under 0.2 s from full scale down to the silence threshold).
constexpr double tailSeconds = 0.2;

std::vector<Case> cases() {
    const std::string t = PLAYOUT_TUNES;
    const std::string silent = std::string(SNDHTOOL_TUNES) + "/silent.sndh";
    const double cap = playout::untaggedSeconds;
    return {
        {"FRMS (150 calls) wins over TIME (6 s)", t + "/frms_time.sndh", 1, 3.0, 3.0, true, 1},
        {"untagged: 50 calls of tone, then a quiet tail", t + "/quiet_tail.sndh", 1, 1.0,
         1.0 + tailSeconds, false, 1},
        {"untagged: 5 s of silence before 1 s of tone", t + "/late_start.sndh", 1, 6.0,
         6.0 + tailSeconds, false, 1},
        {"'##4' in the title is no count: sub-tune 1 of 2", t + "/title_count.sndh", 1, 2.0, 2.0,
         true, 2},
        {"'##4' in the title is no count: sub-tune 2 of 2", t + "/title_count.sndh", 2, 3.0, 3.0,
         true, 2},
        {"untagged and never a sound: silence up to the cap", silent, 1, cap, cap, false, 1},
    };
}

TEST(Playout, EveryFaceGivesTheSameLengthAndSamples) {
    const std::string scratch = SCRATCH_DIR;
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> tune = faces::readFile(c.file);
        ASSERT_FALSE(tune.empty()) << c.file;
        const faces::Rendered rule = faces::library(tune, c.subtune);
        ASSERT_TRUE(rule.ok);
        const double seconds = static_cast<double>(rule.length) / faces::rate;
        EXPECT_GE(seconds, c.lowSeconds);
        EXPECT_LE(seconds, c.highSeconds);
        EXPECT_EQ(rule.subtunes, c.subtunes);

        const faces::Rendered capi = faces::cLibrary(tune, c.subtune);
        EXPECT_TRUE(capi.ok);
        EXPECT_EQ(capi.length, rule.length) << "C library's osme_length";
        EXPECT_EQ(capi.subtunes, c.subtunes) << "C library";
        EXPECT_TRUE(capi.samples == rule.samples) << "C library's samples";
        const faces::Rendered tool = faces::sndhtool(c.file, c.subtune, scratch);
        EXPECT_TRUE(tool.ok);
        EXPECT_EQ(tool.length, rule.length) << "sndhtool render";
        EXPECT_TRUE(tool.samples == rule.samples) << "sndhtool render's samples";
        const faces::Rendered gst = faces::pipeline(c.file, c.subtune, scratch);
        EXPECT_TRUE(gst.ok);
        EXPECT_EQ(gst.length, rule.length) << "gst-launch-1.0 with osmedec";
        EXPECT_TRUE(gst.samples == rule.samples) << "gst-launch-1.0's samples";
        if (c.subtune == 1) {
            EXPECT_EQ(faces::discoveredNanoseconds(c.file, scratch),
                      faces::nanosecondsOf(rule.length))
                << "gst-discoverer-1.0";
        }
        // The DLL plays until stopped: its record gives the tagged length in whole seconds.
        OsmeMusicInfo record{};
        EXPECT_TRUE(faces::dllRecord(tune, c.subtune, record));
        EXPECT_EQ(record.subTuneCount, c.subtunes) << "DLL";
        EXPECT_EQ(record.seconds, c.tagged ? std::lround(seconds) : 0) << "DLL";
    }
}

} // namespace
