#include "recording.h"

#include "audio_match.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace desktop {

namespace {
using Clock = std::chrono::steady_clock;
constexpr size_t pipeBlock = 65536;
} // namespace

bool Recorder::start(posix_spawn_file_actions_t& actions) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    readEnd = fds[0];
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    writeEnd = fds[1];
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", "/dev/stdout", 1);
    return true;
}

void Recorder::run() {
    close(writeEnd);
    std::thread([this] {
        uint8_t block[pipeBlock];
        ssize_t n = 0;
        while ((n = read(readEnd, block, sizeof block)) > 0) {
            std::lock_guard<std::mutex> hold(lock);
            bytes.insert(bytes.end(), block, block + n);
        }
        done = true;
    }).detach();
}

bool Recorder::finish(double seconds) {
    const auto start = Clock::now();
    while (!done && std::chrono::duration<double>(Clock::now() - start).count() < seconds)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done;
}

std::string checkRecording(Recorder& recorder, const std::string& recordingPath,
                           const std::string& launcherWav, const std::string& showWav) {
    Sound launcherTune, showTune, recording;
    std::string error;
    if (!readWav(launcherWav, launcherTune, error) || !readWav(showWav, showTune, error))
        return error;
    if (!recorder.finish(5)) return "the sound output did not end with the program";
    {
        std::ofstream out(recordingPath, std::ios::binary);
        out.write(reinterpret_cast<const char*>(recorder.bytes.data()),
                  static_cast<std::streamsize>(recorder.bytes.size()));
    }
    fromRaw(recorder.bytes, launcherTune.rate, launcherTune.channels, recording);
    // The launcher's copy, stopped, goes on writing silence between the show's blocks.
    dropSilentRuns(recording, 64);
    const auto l = profileOf(launcherTune), s = profileOf(showTune), r = profileOf(recording);
    const int lf = firstSoundingBlock(l), sf = firstSoundingBlock(s);
    if (lf < 0 || sf < 0) return "a rendered tune is silent";
    if (firstSoundingBlock(r) < 0) return "the recording is silent";
    const int blocks = static_cast<int>(r.loudness.size());
    // Three overlapping 0.6 s pieces from the start of each rendering; the best one counts. A
    // short pieces copes with the odd repeated block that a loaded machine's late sound thread
    // leaves in the recording.
    const int piece = 60;
    auto best = [&](const Profile& tune, int first, int from, int to) {
        Match m;
        for (int k = 0; k < 3; ++k) {
            const auto found = findPiece(tune, first + 40 * k, piece, r, from, to);
            if (found.correlation > m.correlation) m = {found.block - 40 * k, found.correlation};
        }
        return m;
    };
    const auto ml = best(l, lf, 0, blocks), ms = best(s, sf, 0, blocks);
    // How well each tune matches where it should not be: the launcher tune after the show tune
    // began, the show tune before that.
    const auto mlLater = best(l, lf, ms.block + piece, blocks);
    const auto msEarlier = best(s, sf, 0, std::max(0, ms.block - piece));
    std::printf("recording %.2f s: launcher tune at %.2f s (r = %.3f; after the show tune began "
                "at best %.3f), show tune at %.2f s (r = %.3f; before, at best %.3f)\n",
                blocks / 100.0, ml.block / 100.0, ml.correlation, mlLater.correlation,
                ms.block / 100.0, ms.correlation, msEarlier.correlation);
    if (ml.correlation < 0.6 || ml.correlation < mlLater.correlation + 0.2)
        return "the launcher tune is not in the recording";
    if (ms.correlation < 0.6 || ms.correlation < msEarlier.correlation + 0.2)
        return "the show tune is not in the recording";
    if (ml.block >= ms.block) return "the show tune does not follow the launcher tune";
    return "";
}

} // namespace desktop
