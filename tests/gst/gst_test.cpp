// The plug-in inside the real framework: the type finder on our tunes and on a WAV file, samples
// through decodebin against sndhtool's after a seek, sub-tunes as a property and as tracks of the
// table of contents, and broken files that must end on the bus with an error within a second.
#include <gst/app/gstappsink.h>
#include <gst/base/gsttypefindhelper.h>
#include <gst/gst.h>

#include <gtest/gtest.h>
#include <osme/osme.h>

#include "../capi/tune_files.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// GStreamer and GLib keep their registry, types, plug-ins and per-thread data for the process's
// life; everything the tests make is released.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libgstreamer-1.0.so\nleak:libglib-2.0.so\nleak:libgobject-2.0.so\n"
           "leak:libgstbase-1.0.so\nleak:libgstaudio-1.0.so\nleak:libgstpbutils-1.0.so\n"
           "leak:libgsttag-1.0.so\nleak:libgstapp-1.0.so\nleak:libgstcoreelements.so\n"
           "leak:libgstplayback.so\nleak:libgsttypefindfunctions.so\n"
           "leak:libgstaudioconvert.so\nleak:libgstapp.so\nleak:libgstaudioresample.so\n";
}
#endif

namespace {

namespace fs = std::filesystem;
using tunefiles::assetTune;
using tunefiles::readFile;
using tunefiles::testTune;

fs::path scratch() {
    return tunefiles::scratch("gst_tests_");
}

constexpr int kRate = 44100;
using tunefiles::kWavHeader;
constexpr GstClockTime kErrorWithin = GST_SECOND;
constexpr GstClockTime kRunLimit = 120 * GST_SECOND;
const char* const kRawCaps = "audio/x-raw,format=S16LE,rate=44100,channels=2";

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
}

std::vector<int16_t> sndhtoolRender(const std::string& tune, const std::string& options,
                                    const std::string& name = "ref.wav") {
    return tunefiles::sndhtoolRender(scratch() / name, tune, options);
}

class Gst : public ::testing::Test {
  protected:
    // Only this build's plug-in and the system's, in a registry of the tests' own, scanned in
    // this process (under the sanitizers GStreamer's scanning helper cannot load the
    // instrumented plug-in).
    static void SetUpTestSuite() {
        g_setenv("GST_PLUGIN_PATH", PLUGIN_DIR, TRUE);
        g_setenv("GST_REGISTRY", REGISTRY_FILE, TRUE);
        g_setenv("GST_REGISTRY_FORK", "no", TRUE);
        gst_init(nullptr, nullptr);
    }
};

// A pipeline from a launch line, its bus and its appsink named "sink" (if any).
struct Pipeline {
    GstElement* pipeline = nullptr;
    GstBus* bus = nullptr;
    GstAppSink* sink = nullptr;

    explicit Pipeline(const std::string& line) {
        GError* error = nullptr;
        pipeline = gst_parse_launch(line.c_str(), &error);
        EXPECT_EQ(error, nullptr) << (error ? error->message : "");
        if (error) g_error_free(error);
        bus = gst_element_get_bus(pipeline);
        GstElement* s = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
        sink = s ? GST_APP_SINK(s) : nullptr;
    }
    ~Pipeline() {
        gst_element_set_state(pipeline, GST_STATE_NULL);
        if (sink) gst_object_unref(sink);
        gst_object_unref(bus);
        gst_object_unref(pipeline);
    }
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    // Waits for the pipeline to settle in `state`; false on an error.
    bool settle(GstState state) {
        gst_element_set_state(pipeline, state);
        return gst_element_get_state(pipeline, nullptr, nullptr, kRunLimit) ==
               GST_STATE_CHANGE_SUCCESS;
    }
    // Pulls samples until `frames` have come (0: until the end of the stream).
    std::vector<int16_t> pull(size_t frames = 0) {
        std::vector<int16_t> out;
        while (frames == 0 || out.size() < 2 * frames) {
            GstSample* sample = gst_app_sink_try_pull_sample(sink, kRunLimit);
            if (!sample) break;
            GstBuffer* buffer = gst_sample_get_buffer(sample);
            GstMapInfo map;
            gst_buffer_map(buffer, &map, GST_MAP_READ);
            const auto* s = reinterpret_cast<const int16_t*>(map.data);
            out.insert(out.end(), s, s + map.size / 2);
            gst_buffer_unmap(buffer, &map);
            gst_sample_unref(sample);
        }
        if (frames && out.size() > 2 * frames) out.resize(2 * frames);
        return out;
    }
    bool seek(GstFormat format, gint64 to) {
        return gst_element_seek_simple(
            pipeline, format,
            static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), to);
    }
};

std::string decodeLine(const std::string& tune, const std::string& decoder = "decodebin") {
    return "filesrc location=\"" + tune + "\" ! " + decoder + " ! audioconvert ! " + kRawCaps +
           " ! appsink name=sink sync=false";
}

std::string typeOf(const std::vector<uint8_t>& bytes) {
    GstTypeFindProbability probability = GST_TYPE_FIND_NONE;
    GstCaps* caps =
        gst_type_find_helper_for_data(nullptr, bytes.data(), bytes.size(), &probability);
    if (!caps) return "";
    const std::string name = gst_structure_get_name(gst_caps_get_structure(caps, 0));
    gst_caps_unref(caps);
    return name;
}

TEST_F(Gst, TypeFinderKnowsSndhPlainAndPackedAndRefusesOthers) {
    for (const std::string& tune : {assetTune("main_tune.sndh"), assetTune("launcher_tune.sndh"),
                                    testTune("names.sndh"), testTune("names_ice.sndh")}) {
        EXPECT_EQ(typeOf(readFile(tune)), "audio/x-sndh") << tune;
    }
    sndhtoolRender(testTune("names.sndh"), "", "names.wav");
    const std::vector<uint8_t> wav = readFile((scratch() / "names.wav").string());
    ASSERT_GT(wav.size(), kWavHeader);
    EXPECT_EQ(typeOf(wav), "audio/x-wav");
    // ICE-packed bytes that are not a tune, and a packed tune whose stream is cut short.
    const std::vector<uint8_t> packed = readFile(assetTune("launcher_tune.sndh"));
    std::vector<uint8_t> cut(packed.begin(), packed.begin() + static_cast<long>(packed.size() / 2));
    EXPECT_NE(typeOf(cut), "audio/x-sndh");
    // The older packer's files: the library refuses them, and so does the type finder.
    std::vector<uint8_t> older = packed;
    std::memcpy(older.data(), "Ice!", 4);
    EXPECT_NE(typeOf(older), "audio/x-sndh");
    std::vector<uint8_t> random(2000);
    std::mt19937 gen(7);
    for (uint8_t& b : random) b = static_cast<uint8_t>(gen());
    EXPECT_NE(typeOf(random), "audio/x-sndh");
}

TEST_F(Gst, SeeksGiveSndhtoolsSamplesFromThere) {
    const std::vector<int16_t> reference = sndhtoolRender(assetTune("main_tune.sndh"), "");
    ASSERT_GT(reference.size(), 2u * 100 * kRate);
    Pipeline p(decodeLine(assetTune("main_tune.sndh")));
    ASSERT_TRUE(p.settle(GST_STATE_PAUSED));
    gint64 duration = 0;
    EXPECT_TRUE(gst_element_query_duration(p.pipeline, GST_FORMAT_TIME, &duration));
    EXPECT_EQ(duration, static_cast<gint64>(reference.size() / 2 * GST_SECOND / kRate));
    const size_t check = 3 * kRate;
    // Forward to 30 s, back to 5 s, then forward to 170 s and on to the end.
    for (const int seconds : {30, 5}) {
        SCOPED_TRACE(seconds);
        ASSERT_TRUE(p.seek(GST_FORMAT_TIME, seconds * static_cast<gint64>(GST_SECOND)));
        ASSERT_TRUE(p.settle(GST_STATE_PLAYING));
        const std::vector<int16_t> got = p.pull(check);
        ASSERT_EQ(got.size(), 2 * check);
        EXPECT_TRUE(std::equal(got.begin(), got.end(), reference.begin() + 2L * seconds * kRate));
    }
    ASSERT_TRUE(p.seek(GST_FORMAT_TIME, 170 * static_cast<gint64>(GST_SECOND)));
    const std::vector<int16_t> tail = p.pull();
    ASSERT_EQ(tail.size(), reference.size() - 2L * 170 * kRate);
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), reference.begin() + 2L * 170 * kRate));
    EXPECT_TRUE(gst_app_sink_is_eos(p.sink));
}

TEST_F(Gst, SubtuneByPropertyAndByTableOfContents) {
    const std::string tune = testTune("names_ice.sndh");
    const std::vector<int16_t> second = sndhtoolRender(tune, "--subtune 2", "second.wav");
    const std::vector<int16_t> third = sndhtoolRender(tune, "--subtune 3", "third.wav");
    {
        Pipeline p(decodeLine(tune, "osmedec subtune=2"));
        ASSERT_TRUE(p.settle(GST_STATE_PLAYING));
        EXPECT_TRUE(p.pull() == second);
    }
    Pipeline p(decodeLine(tune));
    ASSERT_TRUE(p.settle(GST_STATE_PAUSED));
    // The table of contents: one track per sub-tune, named by the tune's "!#SN" tag.
    GstMessage* message =
        gst_bus_timed_pop_filtered(p.bus, 0, static_cast<GstMessageType>(GST_MESSAGE_TOC));
    ASSERT_NE(message, nullptr);
    GstToc* toc = nullptr;
    gst_message_parse_toc(message, &toc, nullptr);
    GList* entries = gst_toc_get_entries(toc);
    ASSERT_EQ(g_list_length(entries), 3u);
    const char* names[] = {"First Step", "Second Step", "Third Step"};
    int n = 0;
    for (GList* e = entries; e; e = e->next, ++n) {
        GstTocEntry* entry = static_cast<GstTocEntry*>(e->data);
        EXPECT_EQ(gst_toc_entry_get_entry_type(entry), GST_TOC_ENTRY_TYPE_TRACK);
        gchar* title = nullptr;
        EXPECT_TRUE(gst_tag_list_get_string(gst_toc_entry_get_tags(entry), GST_TAG_TITLE, &title));
        EXPECT_STREQ(title, names[n]);
        g_free(title);
    }
    gst_toc_unref(toc);
    gst_message_unref(message);
    // Selecting the third track plays the third sub-tune from its start.
    GstElement* decoder = gst_bin_get_by_name(GST_BIN(p.pipeline), "osmedec0");
    if (!decoder) {
        GstIterator* it = gst_bin_iterate_recurse(GST_BIN(p.pipeline));
        GValue item = G_VALUE_INIT;
        while (!decoder && gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
            GstElement* element = GST_ELEMENT(g_value_get_object(&item));
            GstElementFactory* factory = gst_element_get_factory(element);
            if (factory && std::string(GST_OBJECT_NAME(factory)) == "osmedec")
                decoder = GST_ELEMENT(gst_object_ref(element));
            g_value_reset(&item);
        }
        g_value_unset(&item);
        gst_iterator_free(it);
    }
    ASSERT_NE(decoder, nullptr);
    gint count = 0;
    g_object_get(decoder, "subtune-count", &count, nullptr);
    EXPECT_EQ(count, 3);
    EXPECT_TRUE(gst_element_send_event(decoder, gst_event_new_toc_select("subtune-3")));
    ASSERT_TRUE(p.settle(GST_STATE_PLAYING));
    EXPECT_TRUE(p.pull() == third);
    gint current = 0;
    g_object_get(decoder, "subtune", &current, nullptr);
    EXPECT_EQ(current, 3);
    // A seek in the "track" format to track 1 (counted from 0) plays the second sub-tune.
    const GstFormat track = gst_format_get_by_nick("track");
    ASSERT_NE(track, GST_FORMAT_UNDEFINED);
    ASSERT_TRUE(p.settle(GST_STATE_PAUSED));
    ASSERT_TRUE(p.seek(track, 1));
    ASSERT_TRUE(p.settle(GST_STATE_PLAYING));
    EXPECT_TRUE(p.pull() == second);
    g_object_get(decoder, "subtune", &current, nullptr);
    EXPECT_EQ(current, 2);
    gst_object_unref(decoder);
}

// Broken files: the first message on the bus is an error naming the reason, within a second.
TEST_F(Gst, BrokenFilesPostAnErrorWithinASecond) {
    const std::vector<uint8_t> packed = readFile(assetTune("launcher_tune.sndh"));
    const std::vector<uint8_t> plain = readFile(assetTune("main_tune.sndh"));
    std::vector<uint8_t> cutIce(packed.begin(),
                                packed.begin() + static_cast<long>(packed.size() / 2));
    std::vector<uint8_t> random(3000);
    std::mt19937 gen(99);
    for (uint8_t& b : random) b = static_cast<uint8_t>(gen());
    // The header and then bytes that are no code: the init routine crashes or never returns.
    std::vector<uint8_t> junkCode(plain.begin(), plain.begin() + 64);
    junkCode.insert(junkCode.end(), random.begin(), random.end());
    // An endless loop as the init routine (BRA.S to itself) must be stopped by the budget.
    std::vector<uint8_t> endless = plain;
    endless[0] = 0x60, endless[1] = 0xfe;
    std::vector<uint8_t> olderIce = packed;
    std::memcpy(olderIce.data(), "Ice!", 4);
    std::vector<uint8_t> large = plain; // past the largest tune, 3 MiB
    large.resize(OSME_MAX_TUNE_BYTES + 1);
    // Each with the reason the application is told: the file is not a tune, or the tune is
    // broken in the way it was made to be.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* decoder;
        const char* reason; // part of the error's message
    } cases[] = {
        {"empty file", {}, "osmedec", "the tune is empty"},
        {"ICE stream cut in half", cutIce, "osmedec", "the ICE-packed data is broken"},
        {"ICE stream cut in half, through decodebin", cutIce, "decodebin",
         "Could not determine type of stream"},
        {"random bytes", random, "osmedec", "not an SNDH file"},
        {"random bytes, through decodebin", random, "decodebin",
         "Could not determine type of stream"},
        {"SNDH header over junk", junkCode, "decodebin", "init routine crashed"},
        {"init that never returns", endless, "decodebin", "init routine did not return"},
        {"older packer's \"Ice!\"", olderIce, "osmedec", "the ICE-packed data is broken"},
        {"larger than the largest tune", large, "osmedec", "too large for an SNDH tune"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = (scratch() / ("broken" + std::to_string(n++) + ".sndh")).string();
        writeFile(path, c.bytes);
        Pipeline p("filesrc location=\"" + path + "\" ! " + c.decoder +
                   " ! audioconvert ! fakesink sync=false");
        gst_element_set_state(p.pipeline, GST_STATE_PLAYING);
        GstMessage* m = gst_bus_timed_pop_filtered(
            p.bus, kErrorWithin, static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_EOS));
        ASSERT_NE(m, nullptr) << "no error within a second";
        EXPECT_EQ(GST_MESSAGE_TYPE(m), GST_MESSAGE_ERROR);
        if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_ERROR) {
            GError* error = nullptr;
            gst_message_parse_error(m, &error, nullptr);
            EXPECT_NE(std::strstr(error->message, c.reason), nullptr) << error->message;
            g_error_free(error);
        }
        gst_message_unref(m);
    }
}

TEST_F(Gst, FloatOutputIsTheSixteenBitOutputScaled) {
    const std::string tune = testTune("names.sndh");
    const std::vector<int16_t> reference = sndhtoolRender(tune, "");
    Pipeline p("filesrc location=\"" + tune +
               "\" ! osmedec ! audio/x-raw,format=F32LE ! appsink name=sink sync=false");
    ASSERT_TRUE(p.settle(GST_STATE_PLAYING));
    std::vector<int16_t> raw = p.pull(); // pairs of 16-bit halves of each float
    std::vector<float> got(raw.size() / 2);
    std::memcpy(got.data(), raw.data(), got.size() * sizeof(float));
    ASSERT_EQ(got.size(), reference.size());
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], reference[i] / 32768.0f) << i;
}

} // namespace
