// The C library over the replay library's Player: every call checks its arguments, catches
// whatever the C++ side throws (only allocation can) and answers with a status.
#include "osme/osme.h"

#include "replay/formats.h"
#include "replay/playout.h"
#include "replay/replay.h"
#include "sndh/sndh_header.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <vector>

static_assert(OSME_NO_DATA == replay::statusNoData &&
                  OSME_BROKEN_PACK == replay::statusBrokenPack &&
                  OSME_NOT_SNDH == replay::statusNotSndh &&
                  OSME_TOO_LARGE == replay::statusTooLarge &&
                  OSME_BAD_SUBTUNE == replay::statusBadSubtune &&
                  OSME_INIT_FAULT == replay::statusInitFault &&
                  OSME_INIT_TIMEOUT == replay::statusInitTimeout &&
                  OSME_BAD_RATE == replay::statusBadRate,
              "the C statuses are the replay library's");
static_assert(OSME_MIN_RATE == replay::minOutputRate && OSME_MAX_RATE == replay::maxOutputRate &&
                  OSME_MAX_SUBTUNES == replay::maxSubtunes &&
                  OSME_MAX_TUNE_BYTES == replay::maxTuneBytes,
              "the C limits are the replay library's");
static_assert(OSME_VOICE_A == replay::voiceMaskA && OSME_VOICE_B == replay::voiceMaskB &&
                  OSME_VOICE_C == replay::voiceMaskC && OSME_VOICE_DMA == replay::voiceMaskDma &&
                  OSME_VOICES_ALL == replay::voiceMaskAll,
              "the C voice bits are the replay library's");

struct osme_tune {
    explicit osme_tune(int rate) : player(rate) {}

    std::vector<uint8_t> bytes;
    replay::Player player;
    std::unique_ptr<replay::Player> scratch; // measures lengths
    std::vector<std::string> subtuneNames;
    playout::Playout play;
    double forcedSeconds = 0;
    double forcedFade = playout::defaultFade;
    uint32_t voices = replay::voiceMaskAll;
    uint64_t measured = 0; // frames of the current sub-tune, 0 until measured
    std::vector<int16_t> work;
    // The last start of a sub-tune failed: nothing plays (the one before is not resumed) until
    // a start succeeds.
    bool stopped = false;
};

namespace {

// 16-bit full scale, for the float output.
constexpr float s16Scale = 1.0f / 32768.0f;

template <class F> int guarded(F&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return OSME_NO_MEMORY;
    } catch (...) {
        return OSME_BAD_ARGUMENT;
    }
}

int startSubtune(osme_tune& t, int subtune) {
    t.stopped = true; // until the new sub-tune has started, whatever fails on the way
    t.player.setVoiceMask(t.voices);
    const int status = t.player.start(t.bytes.data(), t.bytes.size(), subtune);
    if (status != replay::statusOk) return status;
    const playout::LengthPlan plan =
        playout::planLength(t.player.info(), t.player.subtune(), t.forcedSeconds, t.forcedFade);
    playout::beginPlayout(t.play, t.player, plan);
    t.measured = 0;
    t.stopped = false;
    return OSME_OK;
}

void readSubtuneNames(osme_tune& t) {
    std::vector<uint8_t> storage;
    replay::sndh::TuneBytes plain;
    replay::sndh::Header header;
    if (replay::sndh::unpackTune(t.bytes.data(), t.bytes.size(), storage, plain) ==
            replay::sndh::kOk &&
        replay::sndh::parseHeader(plain.data, plain.size, header) == replay::sndh::kOk)
        t.subtuneNames = header.subtuneNames;
}

int openTune(const void* data, size_t size, int subtune, int rate, osme_tune*& out) {
    if (rate < OSME_MIN_RATE || rate > OSME_MAX_RATE) return OSME_BAD_RATE;
    if (data == nullptr || size == 0) return OSME_NO_DATA;
    if (subtune < 0 || subtune > OSME_MAX_SUBTUNES) return OSME_BAD_SUBTUNE;
    auto tune = std::make_unique<osme_tune>(rate);
    const auto* bytes = static_cast<const uint8_t*>(data);
    tune->bytes.assign(bytes, bytes + size);
    tune->work.resize(2 * playout::blockFrames);
    if (const int status = startSubtune(*tune, subtune); status != OSME_OK) return status;
    readSubtuneNames(*tune);
    out = tune.release();
    return OSME_OK;
}

// Frames to hand out of a render call: none once a failed start has stopped the tune.
size_t pull(osme_tune& t, int16_t* out, size_t frames) {
    return t.stopped ? 0 : playout::pullPlayout(t.play, out, frames);
}

// Renders and drops frames up to `frame`, or to the end.
void skipTo(osme_tune& t, uint64_t frame) {
    while (t.play.emitted < frame) {
        const size_t n =
            static_cast<size_t>(std::min<uint64_t>(playout::blockFrames, frame - t.play.emitted));
        if (pull(t, t.work.data(), n) < n) break;
    }
}

} // namespace

extern "C" {

const char* osme_version(void) {
#define OSME_TEXT(x) #x
#define OSME_VERSION_TEXT(a, b, c) OSME_TEXT(a) "." OSME_TEXT(b) "." OSME_TEXT(c)
    return OSME_VERSION_TEXT(OSME_VERSION_MAJOR, OSME_VERSION_MINOR, OSME_VERSION_PATCH);
}

const char* osme_status_text(int status) {
    // The library's statuses that never reach the C interface (the DLL's, the header parser's)
    // are no C library statuses either.
    const replay::status::Row* row = replay::status::find(status);
    return row != nullptr && (row->parts & replay::status::partLibosme) != 0 ? row->text
                                                                             : "unknown status";
}

int osme_probe(const void* data, size_t size) {
    return guarded([&] {
        if (data == nullptr || size == 0) return OSME_NO_DATA;
        replay::TuneInfo info;
        return replay::readTuneInfo(static_cast<const uint8_t*>(data), size, info);
    });
}

osme_tune* osme_open(const void* data, size_t size, int subtune, int rate, int* status) {
    osme_tune* tune = nullptr;
    const int result = guarded([&] { return openTune(data, size, subtune, rate, tune); });
    if (status) *status = result;
    return result == OSME_OK ? tune : nullptr;
}

void osme_close(osme_tune* tune) {
    delete tune;
}

int osme_render_s16(osme_tune* tune, int16_t* out, size_t frames, size_t* written) {
    if (written) *written = 0;
    if (!tune) return OSME_NULL_HANDLE;
    if (!out && frames > 0) return OSME_NULL_POINTER;
    const size_t n = pull(*tune, out, frames);
    if (written) *written = n;
    return OSME_OK;
}

int osme_render_f32(osme_tune* tune, float* out, size_t frames, size_t* written) {
    if (written) *written = 0;
    if (!tune) return OSME_NULL_HANDLE;
    if (!out && frames > 0) return OSME_NULL_POINTER;
    size_t done = 0;
    while (done < frames) {
        const size_t want = std::min(frames - done, playout::blockFrames);
        const size_t n = pull(*tune, tune->work.data(), want);
        for (size_t i = 0; i < 2 * n; ++i) out[2 * done + i] = tune->work[i] * s16Scale;
        done += n;
        if (n < want) break;
    }
    if (written) *written = done;
    return OSME_OK;
}

int osme_select(osme_tune* tune, int subtune) {
    if (!tune) return OSME_NULL_HANDLE;
    if (subtune < 0 || subtune > tune->player.info().subtuneCount) return OSME_BAD_SUBTUNE;
    return guarded([&] { return startSubtune(*tune, subtune); });
}

int osme_seek(osme_tune* tune, uint64_t frame) {
    if (!tune) return OSME_NULL_HANDLE;
    return guarded([&] {
        if (tune->stopped) return OSME_OK; // nothing plays: no sub-tune to move in
        if (frame < tune->play.emitted) {
            const uint64_t measured = tune->measured;
            if (const int s = startSubtune(*tune, tune->player.subtune()); s != OSME_OK) return s;
            tune->measured = measured;
        }
        skipTo(*tune, frame);
        return OSME_OK;
    });
}

int osme_position(const osme_tune* tune, uint64_t* frame) {
    if (!tune) return OSME_NULL_HANDLE;
    if (!frame) return OSME_NULL_POINTER;
    *frame = tune->stopped ? 0 : tune->play.emitted;
    return OSME_OK;
}

int osme_length(osme_tune* tune, uint64_t* frames) {
    if (!tune) return OSME_NULL_HANDLE;
    if (!frames) return OSME_NULL_POINTER;
    return guarded([&] {
        if (tune->stopped) {
            *frames = 0;
            return OSME_OK;
        }
        const playout::LengthPlan& plan = tune->play.plan;
        if (!plan.endOnSilence) {
            *frames = tune->play.total;
            return OSME_OK;
        }
        if (tune->measured == 0) {
            if (!tune->scratch)
                tune->scratch = std::make_unique<replay::Player>(tune->player.outputRate());
            tune->measured =
                playout::measurePlayout(*tune->scratch, tune->bytes.data(), tune->bytes.size(),
                                        tune->player.subtune(), tune->voices, plan);
        }
        *frames = tune->measured;
        return OSME_OK;
    });
}

int osme_set_length(osme_tune* tune, double seconds, double fade_seconds) {
    if (!tune) return OSME_NULL_HANDLE;
    // Negated tests, so that NaN is refused as well.
    if (!(seconds >= 0 && seconds <= playout::maxSeconds) ||
        !(fade_seconds >= 0 && fade_seconds <= playout::maxSeconds))
        return OSME_BAD_ARGUMENT;
    tune->forcedSeconds = seconds;
    tune->forcedFade = fade_seconds;
    return OSME_OK;
}

const char* osme_tag(const osme_tune* tune, int tag) {
    if (!tune) return "";
    const replay::TuneInfo& i = tune->player.info();
    switch (tag) {
    case OSME_TAG_TITLE:
        return i.title;
    case OSME_TAG_COMPOSER:
        return i.composer;
    case OSME_TAG_RIPPER:
        return i.ripper;
    case OSME_TAG_CONVERTER:
        return i.converter;
    case OSME_TAG_YEAR:
        return i.year;
    default:
        return "";
    }
}

const char* osme_subtune_name(const osme_tune* tune, int subtune) {
    if (!tune || subtune < 1 || static_cast<size_t>(subtune) > tune->subtuneNames.size()) return "";
    return tune->subtuneNames[static_cast<size_t>(subtune - 1)].c_str();
}

int osme_subtune_count(const osme_tune* tune) {
    return tune ? tune->player.info().subtuneCount : OSME_NULL_HANDLE;
}

int osme_default_subtune(const osme_tune* tune) {
    return tune ? tune->player.info().defaultSubtune : OSME_NULL_HANDLE;
}

int osme_current_subtune(const osme_tune* tune) {
    return tune ? tune->player.subtune() : OSME_NULL_HANDLE;
}

int osme_subtune_seconds(const osme_tune* tune, int subtune, double* seconds) {
    if (!tune) return OSME_NULL_HANDLE;
    if (!seconds) return OSME_NULL_POINTER;
    if (subtune < 1 || subtune > tune->player.info().subtuneCount) return OSME_BAD_SUBTUNE;
    *seconds = playout::taggedSeconds(tune->player.info(), subtune);
    return OSME_OK;
}

int osme_play_rate(const osme_tune* tune) {
    return tune ? tune->player.info().rate : OSME_NULL_HANDLE;
}

int osme_is_packed(const osme_tune* tune) {
    return tune ? tune->player.info().packed : OSME_NULL_HANDLE;
}

int osme_output_rate(const osme_tune* tune) {
    return tune ? tune->player.outputRate() : OSME_NULL_HANDLE;
}

int osme_set_voices(osme_tune* tune, unsigned mask) {
    if (!tune) return OSME_NULL_HANDLE;
    if (mask == 0 || (mask & ~OSME_VOICES_ALL) != 0) return OSME_BAD_ARGUMENT;
    tune->voices = mask;
    tune->player.setVoiceMask(mask);
    tune->measured = 0; // the silence rule hears only these voices
    return OSME_OK;
}

int osme_level(const osme_tune* tune, int voice) {
    if (!tune) return OSME_NULL_HANDLE;
    if (voice < 0 || voice >= replay::voiceCount) return OSME_BAD_ARGUMENT;
    return tune->player.channelLevel(voice);
}

} // extern "C"
