// One sub-tune rendered into a WAV file or standard output, by the shared length rule.
#include "render.h"

#include <algorithm>
#include <vector>

namespace sndhtool {

int renderSubtune(replay::Player& player, const Tune& tune, int subtune, const LengthPlan& plan,
                  uint32_t voices, WavOutput* out, std::atomic<uint64_t>* progress,
                  Rendered& result, std::string& error, uint64_t cut) {
    result = Rendered{};
    player.setVoiceMask(voices);
    if (const int status = player.start(tune.bytes.data(), tune.bytes.size(), subtune);
        status != replay::statusOk) {
        error = tune.path + ": sub-tune " + std::to_string(subtune) + ": " +
                startErrorText(player, status);
        return exitTune;
    }
    playout::Playout p;
    playout::beginPlayout(p, player, plan, cut);
    std::vector<int16_t> buffer(2 * playout::blockFrames);
    int code = exitOk;
    for (;;) {
        if (interrupted.load(std::memory_order_relaxed)) {
            code = exitInterrupted;
            error = "interrupted";
            break;
        }
        const uint64_t before = p.rendered;
        const size_t n = playout::pullPlayout(p, buffer.data(), playout::blockFrames);
        if (progress) progress->fetch_add(p.rendered - before, std::memory_order_relaxed);
        if (out != nullptr && !writeWav(*out, buffer.data(), n, error)) {
            code = exitOutput;
            break;
        }
        if (n < playout::blockFrames) break;
    }
    result.frames = p.emitted;
    result.endedOnSilence = p.endedOnSilence;
    result.neverSounded = p.neverSounded;
    result.heardSound = p.heardSound;
    result.faulted = p.faulted;
    result.fault = p.fault;
    if (progress && p.rendered < p.total)
        progress->fetch_add(p.total - p.rendered, std::memory_order_relaxed);
    player.stop();
    return code;
}

} // namespace sndhtool
