// The length rule of a sub-tune and the stream of frames it gives.
#include "replay/playout.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace playout {

LengthPlan planLength(const replay::TuneInfo& info, int subtune, double seconds,
                      double fadeSeconds) {
    LengthPlan plan;
    if (seconds > 0) {
        plan.seconds = std::min(seconds, maxSeconds);
        plan.capped = seconds > maxSeconds;
    } else if (const double tagged = taggedSeconds(info, subtune); tagged > 0) {
        plan.seconds = std::min(tagged, maxSeconds);
        plan.capped = tagged > maxSeconds;
        plan.tagged = true;
        plan.endOnFault = true;
    } else {
        plan.seconds = untaggedSeconds;
        plan.endOnSilence = true;
        plan.endOnFault = true;
    }
    plan.fadeSeconds = std::min(fadeSeconds, plan.seconds);
    return plan;
}

uint64_t framesOf(double seconds, int rate) {
    return static_cast<uint64_t>(std::llround(seconds * rate));
}

void applyFade(int16_t* samples, size_t n, uint64_t start, uint64_t total, uint64_t fade) {
    if (fade == 0 || start + n <= total - std::min(fade, total)) return;
    for (size_t i = 0; i < n; ++i) {
        const uint64_t at = start + i;
        if (at + fade < total) continue;
        const double gain = at >= total ? 0.0 : static_cast<double>(total - at) / fade;
        for (int c = 0; c < 2; ++c) {
            int16_t& s = samples[2 * i + c];
            s = static_cast<int16_t>(std::lrint(s * gain));
        }
    }
}

long lastSoundFrame(const int16_t* samples, size_t n) {
    for (size_t i = n; i-- > 0;) {
        if (std::abs(samples[2 * i]) > silenceThreshold ||
            std::abs(samples[2 * i + 1]) > silenceThreshold)
            return static_cast<long>(i);
    }
    return -1;
}

void beginPlayout(Playout& p, replay::Player& player, const LengthPlan& plan, uint64_t cut) {
    const int rate = player.outputRate();
    p.player = &player;
    p.plan = plan;
    p.total = framesOf(plan.seconds, rate);
    p.fade = std::min(p.total, framesOf(plan.fadeSeconds, rate));
    p.silenceFrames = framesOf(silenceSeconds, rate);
    p.cut = cut;
    p.rendered = p.emitted = 0;
    // Held silence stays below silenceFrames before a block is added to it; what is handed out
    // at once is the held silence and one block.
    const size_t most = 2 * (static_cast<size_t>(p.silenceFrames) + 2 * blockFrames);
    p.block.resize(2 * blockFrames);
    p.held.clear();
    p.held.reserve(most);
    p.ready.clear();
    p.ready.reserve(most);
    p.readyAt = 0;
    p.heardSound = p.finished = p.endedOnSilence = p.neverSounded = p.faulted = false;
    p.fault = {};
}

namespace {

bool watchesSilence(const Playout& p) {
    return p.plan.endOnSilence && p.cut == ~uint64_t{0};
}

// Renders the next block into `dest` (room for blockFrames frames), faded; returns its frames.
// Call only before the plan's end.
size_t renderBlock(Playout& p, int16_t* dest) {
    const uint64_t end = std::min(p.total, p.cut);
    const size_t n = static_cast<size_t>(std::min<uint64_t>(blockFrames, end - p.rendered));
    p.player->render(dest, n);
    applyFade(dest, n, p.rendered, p.total, p.fade);
    p.rendered += n;
    return n;
}

bool atPlanEnd(const Playout& p) {
    return p.rendered >= std::min(p.total, p.cut);
}

// Notes a fault of the block just rendered; returns whether the player is in the fault.
bool noteFault(Playout& p) {
    const bool faulted = p.player->state() == replay::PlayState::faulted;
    if (faulted && !p.faulted) {
        p.faulted = true;
        p.fault = p.player->faultReport();
    }
    return faulted;
}

// After a block rendered in a fault: the plan may end the tune there.
void endAfterFault(Playout& p) {
    if (p.plan.endOnFault && p.cut == ~uint64_t{0}) {
        p.held.clear(); // the silence after a fault goes with it
        p.finished = true;
    }
}

// Renders the next block and puts what it makes audible into `ready`.
void produceBlock(Playout& p) {
    p.ready.clear();
    p.readyAt = 0;
    if (atPlanEnd(p)) {
        // The plan's end: silence held back goes out, unless a fault ended the tune.
        if (!(p.faulted && p.plan.endOnFault)) p.ready.swap(p.held);
        p.held.clear();
        p.neverSounded = watchesSilence(p) && !p.heardSound;
        p.finished = true;
        return;
    }
    int16_t* block = p.block.data();
    const size_t n = renderBlock(p, block);
    const bool faulted = noteFault(p);
    if (!watchesSilence(p)) {
        p.ready.assign(block, block + 2 * n);
    } else if (const long last = lastSoundFrame(block, n); last >= 0) {
        p.heardSound = true;
        const size_t sound = static_cast<size_t>(last) + 1;
        p.ready.swap(p.held);
        p.ready.insert(p.ready.end(), block, block + 2 * sound);
        p.held.assign(block + 2 * sound, block + 2 * n);
    } else if (!p.heardSound) {
        p.ready.assign(block, block + 2 * n); // silence before the first sound belongs to the tune
    } else {
        p.held.insert(p.held.end(), block, block + 2 * n);
        if (p.held.size() / 2 >= p.silenceFrames) {
            p.endedOnSilence = true;
            p.held.clear();
            p.finished = true;
            return;
        }
    }
    if (faulted) endAfterFault(p);
}

// Whether the next block can be rendered straight into the caller's buffer: nothing is waiting
// in `ready`, no silence is held back or watched for, and a whole block fits.
bool rendersDirectly(const Playout& p, size_t room) {
    return p.readyAt >= p.ready.size() && !p.finished && !watchesSilence(p) &&
           room >= blockFrames && !atPlanEnd(p);
}

} // namespace

size_t pullPlayout(Playout& p, int16_t* out, size_t frames) {
    size_t written = 0;
    while (written < frames) {
        if (p.readyAt < p.ready.size()) {
            const size_t n = std::min(frames - written, (p.ready.size() - p.readyAt) / 2);
            std::memcpy(out + 2 * written, p.ready.data() + p.readyAt, n * 2 * sizeof(int16_t));
            p.readyAt += 2 * n;
            written += n;
        } else if (rendersDirectly(p, frames - written)) {
            written += renderBlock(p, out + 2 * written); // as produceBlock, without the copy
            if (noteFault(p)) endAfterFault(p);
        } else if (p.finished) {
            break;
        } else {
            produceBlock(p);
        }
    }
    p.emitted += written;
    return written;
}

uint64_t measurePlayout(replay::Player& scratch, const uint8_t* data, size_t size, int subtune,
                        uint32_t voices, const LengthPlan& plan) {
    scratch.setVoiceMask(voices);
    if (scratch.start(data, size, subtune) != replay::statusOk) return 0;
    Playout p;
    beginPlayout(p, scratch, plan);
    std::vector<int16_t> sink(2 * blockFrames);
    while (pullPlayout(p, sink.data(), blockFrames) == blockFrames) {
    }
    scratch.stop();
    return p.emitted;
}

} // namespace playout
