// The replay library's entry points for the browser's audio worklet, the player page and its WAV
// renderer: a plain C interface over replay::Player that JavaScript calls on a WebAssembly
// instance of its own (no runtime of Emscripten's around it). One player per instance. A started
// sub-tune plays by the library's length rule (replay/playout.h), as on every other face: the
// JavaScript side pulls frames until fewer come than it asked for, and keeps no length rule.
#include "replay/formats.h"
#include "replay/playout.h"
#include "replay/replay.h"

#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The most frames one render call makes: the worklet asks for 128 at a time, the WAV renderer
// for the rule's block.
constexpr int maxRenderFrames = 8192;
static_assert(playout::blockFrames <= maxRenderFrames, "a block fits one call");
constexpr int stereo = 2;

replay::Player* player = nullptr;
// The library reports no level for the DMA sound: where asked for, a second player runs the same
// tune with only the DMA sound audible, and its loudest sample in each render gives that level.
replay::Player* dmaShadow = nullptr;
int dmaLevel = 0;
int16_t shadowSamples[maxRenderFrames * stereo];
// The sound chip's 16 levels lie about 3 dB apart: a level per halving of the amplitude is two.
constexpr int topLevel = 15;
constexpr double levelsPerHalving = 2.0;
constexpr double fullScale = 32767.0;
std::vector<uint8_t> tune;
replay::TuneInfo info{};
playout::Playout play;
bool started = false;
bool byRule = false; // the sub-tune ends by the length rule; else it plays until stopped
int16_t samples[maxRenderFrames * stereo];

enum InfoText { textTitle, textComposer, textRipper, textConverter, textYear };
enum InfoValue { valueCount, valueDefault, valueRate, valuePacked, valueTimer };

} // namespace

extern "C" {

// Makes the instance's player for `rate` frames per second; returns the rate it plays at.
EMSCRIPTEN_KEEPALIVE int rp_open(int rate) {
    if (!player) player = new replay::Player(rate);
    return player->outputRate();
}

// Where JavaScript writes a tune of `size` bytes before rp_start or rp_read_info.
EMSCRIPTEN_KEEPALIVE uint8_t* rp_tune_buffer(int size) {
    tune.resize(size > 0 ? static_cast<size_t>(size) : 0);
    return tune.data();
}

EMSCRIPTEN_KEEPALIVE int rp_read_info() {
    return replay::readTuneInfo(tune.data(), tune.size(), info);
}

EMSCRIPTEN_KEEPALIVE const char* rp_info_text(int which) {
    switch (which) {
    case textTitle:
        return info.title;
    case textComposer:
        return info.composer;
    case textRipper:
        return info.ripper;
    case textConverter:
        return info.converter;
    case textYear:
        return info.year;
    default:
        return "";
    }
}

EMSCRIPTEN_KEEPALIVE int rp_info_value(int which) {
    switch (which) {
    case valueCount:
        return info.subtuneCount;
    case valueDefault:
        return info.defaultSubtune;
    case valueRate:
        return info.rate;
    case valuePacked:
        return info.packed;
    case valueTimer:
        return info.timer;
    default:
        return 0;
    }
}

// Seconds that sub-tune `subtune` (from 1) plays by its tags (FRMS first, at most the cap); 0 when
// not tagged (it then plays until it ends on silence, or for the untagged cap).
EMSCRIPTEN_KEEPALIVE double rp_info_seconds(int subtune) {
    const playout::LengthPlan plan = playout::planLength(info, subtune, 0);
    return plan.tagged ? plan.seconds : 0;
}

// The largest tune file taken (replay/formats.h).
EMSCRIPTEN_KEEPALIVE int rp_max_tune_bytes() {
    return static_cast<int>(replay::maxTuneBytes);
}

EMSCRIPTEN_KEEPALIVE const char* rp_status_text(int status) {
    return replay::statusText(status);
}

// Starts sub-tune `subtune` (0: the default). With `ruled` it ends by the library's length rule, as
// the player page and the WAV renderer play it; without, it plays until rp_stop, as the intro's
// music does.
EMSCRIPTEN_KEEPALIVE int rp_start(int subtune, int ruled) {
    if (!player) return replay::statusNotLoaded;
    const int status = player->start(tune.data(), tune.size(), subtune);
    started = status == replay::statusOk;
    byRule = ruled != 0;
    if (started) {
        info = player->info();
        playout::beginPlayout(play, *player, playout::planLength(info, player->subtune(), 0));
    }
    dmaLevel = 0;
    if (dmaShadow) dmaShadow->start(tune.data(), tune.size(), subtune);
    return status;
}

// Makes up to `frames` (at most maxRenderFrames) interleaved stereo frames of the started
// sub-tune, by its length rule, at rp_samples(); fewer only at its end (0 after it). The rest of
// the buffer is silence.
EMSCRIPTEN_KEEPALIVE int rp_pull(int frames) {
    if (frames < 0) frames = 0;
    if (frames > maxRenderFrames) frames = maxRenderFrames;
    size_t made = 0;
    if (started && byRule) {
        made = playout::pullPlayout(play, samples, static_cast<size_t>(frames));
    } else if (player) {
        made = static_cast<size_t>(frames);
        player->render(samples, made);
    }
    std::memset(samples + made * stereo, 0,
                (static_cast<size_t>(frames) - made) * stereo * sizeof(int16_t));
    if (dmaShadow && dmaShadow->state() == replay::PlayState::playing && made > 0) {
        dmaShadow->render(shadowSamples, made);
        int peak = 0;
        for (size_t i = 0; i < made * stereo; ++i)
            peak = std::max(peak, std::abs(int{shadowSamples[i]}));
        dmaLevel = peak == 0
                       ? 0
                       : std::clamp(topLevel + static_cast<int>(std::lround(
                                                   levelsPerHalving * std::log2(peak / fullScale))),
                                    0, topLevel);
    }
    return static_cast<int>(made);
}

EMSCRIPTEN_KEEPALIVE int16_t* rp_samples() {
    return samples;
}

// Frames the started sub-tune's plan runs to at most (its tagged length, or the untagged cap).
EMSCRIPTEN_KEEPALIVE double rp_plan_frames() {
    return started ? static_cast<double>(play.total) : 0;
}

// Frames of the rule's block: what the WAV renderer pulls at a time.
EMSCRIPTEN_KEEPALIVE int rp_block_frames() {
    return static_cast<int>(playout::blockFrames);
}

// 1 when the started sub-tune has ended by its rule; 2 when it also never made a sound.
EMSCRIPTEN_KEEPALIVE int rp_ended() {
    if (!started || !byRule || !play.finished || play.readyAt < play.ready.size()) return 0;
    return play.neverSounded ? 2 : 1;
}

EMSCRIPTEN_KEEPALIVE int rp_max_render_frames() {
    return maxRenderFrames;
}

EMSCRIPTEN_KEEPALIVE int rp_level(int channel) {
    return player ? player->channelLevel(channel) : 0;
}

// Makes the second player that measures the DMA sound's level (taking effect at the next start).
EMSCRIPTEN_KEEPALIVE void rp_track_dma(int rate) {
    if (!dmaShadow) {
        dmaShadow = new replay::Player(rate);
        dmaShadow->setVoiceMask(replay::voiceMaskDma);
    }
}

// Level 0..15 of the DMA sound in the last render; 0 without rp_track_dma.
EMSCRIPTEN_KEEPALIVE int rp_dma_level() {
    return dmaLevel;
}

EMSCRIPTEN_KEEPALIVE void rp_volume(int volume) {
    if (player) player->setVolume(volume);
}

EMSCRIPTEN_KEEPALIVE void rp_voice_mask(unsigned mask) {
    if (player) player->setVoiceMask(mask);
}

EMSCRIPTEN_KEEPALIVE void rp_stop() {
    started = false;
    if (player) player->stop();
    if (dmaShadow) dmaShadow->stop();
    dmaLevel = 0;
}

// 0 empty, 1 playing, 2 stopped, 3 faulted (replay::PlayState).
EMSCRIPTEN_KEEPALIVE int rp_state() {
    return player ? static_cast<int>(player->state()) : 0;
}

EMSCRIPTEN_KEEPALIVE double rp_played_seconds() {
    return player ? player->playedSeconds() : 0;
}

EMSCRIPTEN_KEEPALIVE int rp_dma_used() {
    return player && player->stats().dmaUsed ? 1 : 0;
}

} // extern "C"
