// The check command: the first seconds of many tunes rendered in memory on all cores, and a
// list of those that do not load, fail in their init, stop with a fault or stay silent.
#include "render.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace sndhtool {

namespace {

constexpr size_t checkChunkFrames = 4096;

enum class Verdict { plays, noLoad, initFault, fault, silent };
constexpr size_t verdictCount = static_cast<size_t>(Verdict::silent) + 1; // silent is the last

struct Outcome {
    Verdict verdict = Verdict::plays;
    std::string text; // what went wrong, for the list
};

struct Levels {
    double sumSquares = 0;
    uint64_t samples = 0;
    int peak = 0;
};

void measure(const int16_t* pcm, size_t n, Levels& levels) {
    for (size_t i = 0; i < n; ++i) {
        const int v = pcm[i];
        levels.sumSquares += static_cast<double>(v) * v;
        levels.peak = std::max(levels.peak, std::abs(v));
    }
    levels.samples += n;
}

// Plays the sub-tune for `seconds` and judges it.
Outcome checkOne(replay::Player& player, const Tune& tune, int subtune, double seconds) {
    Outcome o;
    const int status = player.start(tune.bytes.data(), tune.bytes.size(), subtune);
    if (status != replay::statusOk) {
        o.verdict = status == replay::statusInitFault || status == replay::statusInitTimeout
                        ? Verdict::initFault
                        : Verdict::noLoad;
        o.text = startErrorText(player, status);
        return o;
    }
    const uint64_t total = framesOf(seconds, player.outputRate());
    std::vector<int16_t> pcm(2 * checkChunkFrames);
    Levels levels;
    uint64_t done = 0;
    while (done < total && !interrupted.load(std::memory_order_relaxed)) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(checkChunkFrames, total - done));
        player.render(pcm.data(), n);
        measure(pcm.data(), 2 * n, levels);
        done += n;
        if (player.state() == replay::PlayState::faulted) {
            o.verdict = Verdict::fault;
            o.text = "stopped itself at " +
                     clockText(static_cast<double>(done) / player.outputRate()) + " (" +
                     faultText(player.faultReport()) + ")";
            break;
        }
    }
    player.stop();
    if (o.verdict == Verdict::plays && levels.peak <= silenceThreshold) {
        const double rms =
            levels.samples ? std::sqrt(levels.sumSquares / static_cast<double>(levels.samples)) : 0;
        char text[96];
        std::snprintf(text, sizeof text, "silent for %s (peak %d, rms %.1f of 32768)",
                      clockText(seconds).c_str(), levels.peak, rms);
        o.verdict = Verdict::silent;
        o.text = text;
    }
    return o;
}

const char* label(Verdict v) {
    switch (v) {
    case Verdict::noLoad:
        return "does not load";
    case Verdict::initFault:
        return "init fault";
    case Verdict::fault:
        return "fault";
    case Verdict::silent:
        return "silent";
    case Verdict::plays:
        break;
    }
    return "plays";
}

// Loads the tune at `path` and checks the sub-tune asked for (or its default).
Outcome checkFile(replay::Player& player, const std::string& path, const Options& o,
                  double seconds) {
    Tune tune;
    std::string err;
    if (loadTune(path, tune, err) != exitOk) {
        const std::string named = path + ": "; // the list names the file already
        if (err.compare(0, named.size(), named) == 0) err.erase(0, named.size());
        return {Verdict::noLoad, err};
    }
    const int subtune = o.subtune ? o.subtune : tune.info.defaultSubtune;
    if (subtune > tune.info.subtuneCount)
        return {Verdict::noLoad, "no sub-tune " + std::to_string(subtune)};
    return checkOne(player, tune, subtune, seconds);
}

// The tunes that do not play, in the order given, then the summary line; the exit code.
int report(const std::vector<InputFile>& files, const std::vector<Outcome>& outcomes,
           double seconds, double elapsed) {
    size_t counts[verdictCount] = {};
    for (size_t t = 0; t < files.size(); ++t) {
        const Outcome& out = outcomes[t];
        ++counts[static_cast<int>(out.verdict)];
        if (out.verdict != Verdict::plays)
            std::printf("%-14s %s: %s\n", label(out.verdict), files[t].path.c_str(),
                        out.text.c_str());
    }
    std::printf(
        "checked %zu tunes, %s each, in %.1f s: %zu play, %zu silent, %zu init faults, "
        "%zu stop with a fault, %zu do not load\n",
        files.size(), clockText(seconds).c_str(), elapsed, counts[static_cast<int>(Verdict::plays)],
        counts[static_cast<int>(Verdict::silent)], counts[static_cast<int>(Verdict::initFault)],
        counts[static_cast<int>(Verdict::fault)], counts[static_cast<int>(Verdict::noLoad)]);
    return counts[static_cast<int>(Verdict::plays)] == files.size() ? exitOk : exitSomeFailed;
}

} // namespace

int runCheck(const Options& o) {
    std::vector<InputFile> files;
    std::string error;
    if (!expandInputs(o.files, files, error)) {
        std::fprintf(stderr, "sndhtool: %s\n", error.c_str());
        return exitInput;
    }
    const double seconds = o.seconds > 0 ? o.seconds : checkSeconds;
    std::vector<Outcome> outcomes(files.size());
    std::atomic<size_t> next{0};
    auto work = [&] {
        replay::Player player(o.rate);
        for (size_t t; (t = next.fetch_add(1)) < files.size();) {
            if (interrupted.load()) break;
            outcomes[t] = checkFile(player, files[t].path, o, seconds);
        }
    };
    const auto start = std::chrono::steady_clock::now();
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const size_t workers =
        std::min<size_t>(files.size(), o.jobs > 0 ? static_cast<size_t>(o.jobs) : cores);
    std::vector<std::thread> threads;
    for (size_t w = 0; w < workers; ++w) threads.emplace_back(work);
    for (std::thread& t : threads) t.join();
    if (interrupted.load()) {
        std::fprintf(stderr, "sndhtool: interrupted\n");
        return exitInterrupted;
    }
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return report(files, outcomes, seconds, elapsed);
}

} // namespace sndhtool
