// The render command: one tune to a file or standard output, or many tunes (folder trees among
// them) into a folder with one job per sub-tune spread over the cores and one overall progress
// line.
#include "render.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace sndhtool {

namespace {

// Every length the rule plays fits a WAV file, at the highest rate too.
static_assert(maxSeconds * replay::maxOutputRate <= static_cast<double>(wavMaxFrames),
              "the longest sub-tune fits a WAV file");

struct Job {
    size_t tune = 0;
    int subtune = 1;
    std::string out;
    LengthPlan plan;
    uint64_t frames = 0; // most frames it can take, for the progress
};

// Messages from the workers, printed whole and not across the progress line.
struct Console {
    std::mutex lock;
    bool progressShown = false;

    void line(const std::string& text) {
        std::lock_guard<std::mutex> guard(lock);
        if (progressShown) std::fputs("\r\033[K", stderr);
        progressShown = false;
        std::fprintf(stderr, "%s\n", text.c_str());
    }
    void progress(const std::string& text) {
        std::lock_guard<std::mutex> guard(lock);
        std::fprintf(stderr, "\r\033[K%s", text.c_str());
        progressShown = true;
    }
    void endProgress() {
        std::lock_guard<std::mutex> guard(lock);
        if (progressShown) std::fputs("\r\033[K", stderr);
        progressShown = false;
    }
};

std::string numbered(const std::string& stem, int subtune, const std::string& ext) {
    char n[8];
    std::snprintf(n, sizeof n, "-%02d", subtune);
    return stem + n + ext;
}

bool makeFolder(const std::string& dir, std::string& error) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return true;
        error = "cannot write into " + dir + ": it is not a folder";
        return false;
    }
    if (::mkdir(dir.c_str(), 0777) != 0) {
        error = "cannot make the folder " + dir + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// The folder `below` inside `root`, made one level at a time as needed.
bool makeFolders(const std::string& root, const std::string& below, std::string& error) {
    std::string dir = root;
    for (size_t from = 0; from < below.size();) {
        size_t slash = below.find('/', from);
        if (slash == std::string::npos) slash = below.size();
        if (dir.back() != '/') dir.push_back('/');
        dir.append(below, from, slash - from);
        if (!makeFolder(dir, error)) return false;
        from = slash + 1;
    }
    return true;
}

// DIR/BELOW/NAME without an extension for a tune of a folder render: the tree of the folder it
// came from is kept, and a name met twice (tune.sndh next to tune.snd, or from two folders
// named on the command line) gets _2, _3... Makes the folders; returns "" and the reason when
// one cannot be made.
std::string folderStem(const std::string& outDir, const InputFile& input, const Tune& tune,
                       std::set<std::string>& taken, std::string& error) {
    if (!makeFolders(outDir, input.below, error)) return "";
    const std::string base = input.below.empty() ? tune.name : input.below + "/" + tune.name;
    std::string name = base;
    for (int n = 2; !taken.insert(name).second; ++n) name = base + "_" + std::to_string(n);
    return outDir + (outDir.back() == '/' ? "" : "/") + name;
}

std::string bar(double fraction, size_t width) {
    std::string text(width + 2, ' ');
    text.front() = '[';
    text.back() = ']';
    const size_t filled =
        std::min(width, static_cast<size_t>(fraction * static_cast<double>(width)));
    for (size_t i = 0; i < filled; ++i) text[1 + i] = '#';
    return text;
}

} // namespace

std::string faultText(const replay::FaultReport& f) {
    char text[160];
    return replay::faultText(f, text, sizeof text);
}

std::string startErrorText(const replay::Player& player, int status) {
    std::string text = replay::statusText(status);
    if (status == replay::statusInitFault || status == replay::statusInitTimeout)
        text += ": " + faultText(player.faultReport());
    return text;
}

int runRender(const Options& o) {
    const bool many = !o.outDir.empty();
    std::vector<InputFile> files;
    std::string error;
    if (many) {
        if (!expandInputs(o.files, files, error)) {
            std::fprintf(stderr, "sndhtool: %s\n", error.c_str());
            return exitInput;
        }
        if (!makeFolder(o.outDir, error)) {
            std::fprintf(stderr, "sndhtool: %s\n", error.c_str());
            return exitOutput;
        }
    } else {
        for (const std::string& f : o.files) files.push_back({f, ""});
    }

    Console console;
    std::vector<Tune> tunes(files.size());
    std::vector<int> codes(files.size(), exitOk);
    std::vector<Job> jobs;
    std::set<std::string> names;
    for (size_t t = 0; t < files.size(); ++t) {
        Tune& tune = tunes[t];
        if (int code = loadTune(files[t].path, tune, error); code != exitOk) {
            console.line("sndhtool: " + error);
            codes[t] = code;
            continue;
        }
        const int count = tune.info.subtuneCount;
        if (o.subtune > count) {
            console.line("sndhtool: " + tune.path + ": sub-tune " + std::to_string(o.subtune) +
                         " does not exist (the tune has " + std::to_string(count) + ")");
            codes[t] = exitTune;
            continue;
        }
        std::string stem, ext = ".wav";
        if (many) {
            stem = folderStem(o.outDir, files[t], tune, names, error);
            if (stem.empty()) {
                console.line("sndhtool: " + error);
                codes[t] = exitOutput;
                continue;
            }
        } else if (o.out != "-") {
            const size_t dot = o.out.rfind('.');
            const size_t slash = o.out.rfind('/');
            const bool hasExt =
                dot != std::string::npos && (slash == std::string::npos || dot > slash);
            stem = hasExt ? o.out.substr(0, dot) : o.out;
            ext = hasExt ? o.out.substr(dot) : "";
        }
        const int first = o.allSubtunes ? 1 : (o.subtune ? o.subtune : tune.info.defaultSubtune);
        const int last = o.allSubtunes ? count : first;
        for (int s = first; s <= last; ++s) {
            Job job;
            job.tune = t;
            job.subtune = s;
            job.plan = planLength(tune.info, s, o);
            if (job.plan.capped)
                console.line("sndhtool: warning: " + tune.path + ": sub-tune " + std::to_string(s) +
                             ": the length asked for is cut to " + clockText(maxSeconds) +
                             ", the most any sub-tune plays");
            job.out = o.allSubtunes ? numbered(stem, s, ext) : many ? stem + ext : o.out;
            job.frames = framesOf(job.plan.seconds, o.rate);
            jobs.push_back(job);
        }
    }

    uint64_t totalFrames = 0;
    for (const Job& j : jobs) totalFrames += j.frames;
    // Longest first, so that no long job starts last while the other cores run out of work.
    std::vector<size_t> order(jobs.size());
    for (size_t j = 0; j < order.size(); ++j) order[j] = j;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return jobs[a].frames > jobs[b].frames; });
    std::atomic<uint64_t> framesDone{0};
    std::atomic<size_t> nextJob{0};
    std::atomic<size_t> jobsDone{0};
    std::atomic<size_t> jobsWritten{0};
    std::mutex codeLock;
    std::vector<std::string> done(jobs.size());

    auto work = [&] {
        replay::Player player(o.rate);
        for (;;) {
            const size_t next = nextJob.fetch_add(1);
            if (next >= jobs.size()) break;
            const size_t j = order[next];
            const Job& job = jobs[j];
            const Tune& tune = tunes[job.tune];
            Rendered result;
            std::string err;
            WavOutput out;
            int code = exitOk;
            uint64_t cut = ~uint64_t{0};
            uint64_t declared = job.frames;
            bool heard = false; // by the first of two runs, which listens for the silence
            if (isStreamed(job.out) && (job.plan.endOnSilence || job.plan.endOnFault)) {
                // A stream cannot go back to fix the header: find the length first.
                code = renderSubtune(player, tune, job.subtune, job.plan, o.voices, nullptr,
                                     nullptr, result, err);
                cut = declared = result.frames;
                heard = result.heardSound;
            }
            if (player.outputRate() != o.rate) {
                err = "the replay library cannot render at " + std::to_string(o.rate) + " Hz";
                code = exitUsage;
            }
            if (code == exitOk && !openWav(out, job.out, o.rate, declared, err)) code = exitOutput;
            if (code == exitOk) {
                code = renderSubtune(player, tune, job.subtune, job.plan, o.voices, &out,
                                     &framesDone, result, err, cut);
                // An untagged tune that faults before its first sound gave nothing but silence.
                if (code == exitOk && result.faulted && job.plan.endOnSilence &&
                    !(result.heardSound || heard)) {
                    err = tune.path + ": sub-tune " + std::to_string(job.subtune) +
                          " stopped itself before making a sound (" + faultText(result.fault) + ")";
                    code = exitTune;
                }
                if (code == exitOk && !finishWav(out, err)) code = exitOutput;
                if (code != exitOk) abandonWav(out);
            }
            if (code == exitOk) {
                jobsWritten.fetch_add(1);
                if (result.faulted)
                    console.line("sndhtool: warning: " + tune.path + ": sub-tune " +
                                 std::to_string(job.subtune) + " stopped itself at " +
                                 clockText(static_cast<double>(result.frames) / o.rate) + " (" +
                                 faultText(result.fault) + ")");
                if (result.neverSounded)
                    console.line("sndhtool: warning: " + tune.path + ": sub-tune " +
                                 std::to_string(job.subtune) + " made no sound in " +
                                 clockText(job.plan.seconds) +
                                 " (no length tag: silence up to the most an untagged tune plays)");
                const char* how = result.endedOnSilence ? ", ended on silence"
                                  : result.neverSounded ? ", never made a sound"
                                  : job.plan.tagged     ? ", tagged length"
                                                        : "";
                done[j] =
                    job.out + ": " + clockText(static_cast<double>(result.frames) / o.rate) + how;
            } else if (code != exitInterrupted) {
                console.line("sndhtool: " + err);
            }
            if (code != exitOk) {
                std::lock_guard<std::mutex> guard(codeLock);
                if (codes[job.tune] == exitOk) codes[job.tune] = code;
            }
            jobsDone.fetch_add(1);
        }
    };

    const auto start = std::chrono::steady_clock::now();
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const size_t workers =
        std::min<size_t>(jobs.size(), o.jobs > 0 ? static_cast<size_t>(o.jobs) : cores);
    std::vector<std::thread> threads;
    for (size_t w = 0; w < workers; ++w) threads.emplace_back(work);
    const bool showProgress = !o.quiet && ::isatty(STDERR_FILENO) && !jobs.empty();
    while (jobsDone.load() < jobs.size()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!showProgress) continue;
        const double fraction =
            totalFrames ? static_cast<double>(framesDone.load()) / totalFrames : 1.0;
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        char text[160];
        std::snprintf(text, sizeof text, "%s %3d %%  %zu/%zu %s  %s", bar(fraction, 30).c_str(),
                      static_cast<int>(fraction * 100), jobsDone.load(), jobs.size(),
                      jobs.size() == 1 ? "file" : "files", clockText(elapsed).c_str());
        console.progress(text);
    }
    for (std::thread& t : threads) t.join();
    console.endProgress();
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    if (interrupted.load()) {
        std::fprintf(stderr, "sndhtool: interrupted; unfinished files removed\n");
        return exitInterrupted;
    }
    int failedFiles = 0, firstCode = exitOk;
    for (int c : codes) {
        if (c == exitOk) continue;
        ++failedFiles;
        if (firstCode == exitOk) firstCode = c;
    }
    if (!o.quiet) {
        if (o.out != "-" && jobs.size() == 1 && jobsWritten.load() == 1) {
            std::fprintf(stderr, "%s in %.1f s\n", done[0].c_str(), elapsed);
        } else if (many || jobs.size() > 1) {
            std::fprintf(stderr, "wrote %zu %s in %.1f s", jobsWritten.load(),
                         jobsWritten.load() == 1 ? "file" : "files", elapsed);
            if (failedFiles)
                std::fprintf(stderr, "; %d of %zu tunes failed", failedFiles, files.size());
            std::fprintf(stderr, "\n");
        }
    }
    if (failedFiles == 0) return exitOk;
    return files.size() == 1 ? firstCode : exitSomeFailed;
}

} // namespace sndhtool
