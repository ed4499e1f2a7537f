// The render command: one tune to a file or standard output, or many tunes (folder trees among
// them) into a folder with one job per sub-tune spread over the cores and one overall progress
// line.
#include "render.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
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

namespace {

// One render command's tunes, jobs and outcome, shared by the workers.
struct Batch {
    explicit Batch(const Options& options) : o(options), many(!options.outDir.empty()) {}

    const Options& o;
    const bool many; // --out-dir: files named after the tunes
    std::vector<InputFile> files;
    std::vector<Tune> tunes;
    std::vector<int> codes; // per tune: exitOk or the first failure
    std::vector<Job> jobs;
    std::vector<size_t> order;     // of the jobs, longest first
    std::vector<std::string> done; // per job written: its summary line
    uint64_t totalFrames = 0;
    std::atomic<uint64_t> framesDone{0};
    std::atomic<size_t> nextJob{0};
    std::atomic<size_t> jobsDone{0};
    std::atomic<size_t> jobsWritten{0};
    std::mutex codeLock;
    Console console;
};

// The tunes named on the command line (folders stand for their tunes with --out-dir), and the
// output folder made. Returns exitOk, or exitInput / exitOutput after saying why.
int gatherFiles(Batch& b) {
    std::string error;
    if (!b.many) {
        for (const std::string& f : b.o.files) b.files.push_back({f, ""});
        return exitOk;
    }
    if (!expandInputs(b.o.files, b.files, error)) {
        std::fprintf(stderr, "sndhtool: %s\n", error.c_str());
        return exitInput;
    }
    if (!makeFolder(b.o.outDir, error)) {
        std::fprintf(stderr, "sndhtool: %s\n", error.c_str());
        return exitOutput;
    }
    return exitOk;
}

// --out NAME.EXT split into the stem and ".EXT" (none when the last part has no dot).
void splitExtension(const std::string& out, std::string& stem, std::string& ext) {
    const size_t dot = out.rfind('.');
    const size_t slash = out.rfind('/');
    const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    stem = hasExt ? out.substr(0, dot) : out;
    ext = hasExt ? out.substr(dot) : "";
}

// The jobs of tune t: its asked-for sub-tune, or all of them, each with its file and length.
void planTune(Batch& b, size_t t, const std::string& stem, const std::string& ext) {
    const Options& o = b.o;
    const Tune& tune = b.tunes[t];
    const int first = o.allSubtunes ? 1 : (o.subtune ? o.subtune : tune.info.defaultSubtune);
    const int last = o.allSubtunes ? tune.info.subtuneCount : first;
    for (int s = first; s <= last; ++s) {
        Job job;
        job.tune = t;
        job.subtune = s;
        job.plan = planLength(tune.info, s, o);
        if (job.plan.capped)
            b.console.line("sndhtool: warning: " + tune.path + ": sub-tune " + std::to_string(s) +
                           ": the length asked for is cut to " + clockText(maxSeconds) +
                           ", the most any sub-tune plays");
        job.out = o.allSubtunes ? numbered(stem, s, ext) : b.many ? stem + ext : o.out;
        job.frames = framesOf(job.plan.seconds, o.rate);
        b.jobs.push_back(job);
    }
}

// Loads every tune and plans its jobs; a tune that fails says why and gets its exit code.
void planJobs(Batch& b) {
    std::string error;
    std::set<std::string> names;
    b.tunes.resize(b.files.size());
    b.codes.assign(b.files.size(), exitOk);
    for (size_t t = 0; t < b.files.size(); ++t) {
        Tune& tune = b.tunes[t];
        if (int code = loadTune(b.files[t].path, tune, error); code != exitOk) {
            b.console.line("sndhtool: " + error);
            b.codes[t] = code;
            continue;
        }
        const int count = tune.info.subtuneCount;
        if (b.o.subtune > count) {
            b.console.line("sndhtool: " + tune.path + ": sub-tune " + std::to_string(b.o.subtune) +
                           " does not exist (the tune has " + std::to_string(count) + ")");
            b.codes[t] = exitTune;
            continue;
        }
        std::string stem, ext = ".wav";
        if (b.many) {
            stem = folderStem(b.o.outDir, b.files[t], tune, names, error);
            if (stem.empty()) {
                b.console.line("sndhtool: " + error);
                b.codes[t] = exitOutput;
                continue;
            }
        } else if (b.o.out != "-") {
            splitExtension(b.o.out, stem, ext);
        }
        planTune(b, t, stem, ext);
    }
    for (const Job& j : b.jobs) b.totalFrames += j.frames;
    // Longest first, so that no long job starts last while the other cores run out of work.
    b.order.resize(b.jobs.size());
    for (size_t j = 0; j < b.order.size(); ++j) b.order[j] = j;
    std::stable_sort(b.order.begin(), b.order.end(),
                     [&](size_t x, size_t y) { return b.jobs[x].frames > b.jobs[y].frames; });
    b.done.resize(b.jobs.size());
}

// Renders one job into its WAV file. Returns exitOk or the failure, with its message in err.
int renderJob(Batch& b, replay::Player& player, const Job& job, Rendered& result,
              std::string& err) {
    const Options& o = b.o;
    const Tune& tune = b.tunes[job.tune];
    uint64_t cut = ~uint64_t{0};
    uint64_t declared = job.frames;
    bool heard = false; // by the first of two runs, which listens for the silence
    int code = exitOk;
    if (isStreamed(job.out) && (job.plan.endOnSilence || job.plan.endOnFault)) {
        // A stream cannot go back to fix the header: find the length first.
        code = renderSubtune(player, tune, job.subtune, job.plan, o.voices, nullptr, nullptr,
                             result, err);
        cut = declared = result.frames;
        heard = result.heardSound;
    }
    if (player.outputRate() != o.rate) {
        err = "the replay library cannot render at " + std::to_string(o.rate) + " Hz";
        code = exitUsage;
    }
    WavOutput out;
    if (code == exitOk && !openWav(out, job.out, o.rate, declared, err)) code = exitOutput;
    if (code != exitOk) return code;
    code = renderSubtune(player, tune, job.subtune, job.plan, o.voices, &out, &b.framesDone, result,
                         err, cut);
    // An untagged tune that faults before its first sound gave nothing but silence.
    if (code == exitOk && result.faulted && job.plan.endOnSilence &&
        !(result.heardSound || heard)) {
        err = tune.path + ": sub-tune " + std::to_string(job.subtune) +
              " stopped itself before making a sound (" + faultText(result.fault) + ")";
        code = exitTune;
    }
    if (code == exitOk && !finishWav(out, err)) code = exitOutput;
    if (code != exitOk) abandonWav(out);
    return code;
}

// The warnings of a job written, and its summary line.
void reportWritten(Batch& b, size_t j, const Rendered& result) {
    const Job& job = b.jobs[j];
    const std::string& path = b.tunes[job.tune].path;
    const std::string length = clockText(static_cast<double>(result.frames) / b.o.rate);
    const std::string which = path + ": sub-tune " + std::to_string(job.subtune);
    if (result.faulted)
        b.console.line("sndhtool: warning: " + which + " stopped itself at " + length + " (" +
                       faultText(result.fault) + ")");
    if (result.neverSounded)
        b.console.line("sndhtool: warning: " + which + " made no sound in " +
                       clockText(job.plan.seconds) +
                       " (no length tag: silence up to the most an untagged tune plays)");
    const char* how = result.endedOnSilence ? ", ended on silence"
                      : result.neverSounded ? ", never made a sound"
                      : job.plan.tagged     ? ", tagged length"
                                            : "";
    b.done[j] = job.out + ": " + length + how;
}

// A worker: takes the next job until none is left.
void work(Batch& b) {
    replay::Player player(b.o.rate);
    for (;;) {
        const size_t next = b.nextJob.fetch_add(1);
        if (next >= b.jobs.size()) break;
        const size_t j = b.order[next];
        const Job& job = b.jobs[j];
        Rendered result;
        std::string err;
        const int code = renderJob(b, player, job, result, err);
        if (code == exitOk) {
            b.jobsWritten.fetch_add(1);
            reportWritten(b, j, result);
        } else if (code != exitInterrupted) {
            b.console.line("sndhtool: " + err);
        }
        if (code != exitOk) {
            std::lock_guard<std::mutex> guard(b.codeLock);
            if (b.codes[job.tune] == exitOk) b.codes[job.tune] = code;
        }
        b.jobsDone.fetch_add(1);
    }
}

// How often the progress line is brought up to date.
constexpr auto progressPeriod = std::chrono::milliseconds(100);
// Characters in the progress line's bar.
constexpr size_t barWidth = 30;

// Runs the jobs on the workers, with a progress line on a terminal; returns the seconds taken.
double runJobs(Batch& b) {
    const auto start = std::chrono::steady_clock::now();
    const auto secondsSince = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const size_t count = b.jobs.size();
    const size_t workers =
        std::min<size_t>(count, b.o.jobs > 0 ? static_cast<size_t>(b.o.jobs) : cores);
    std::vector<std::thread> threads;
    for (size_t w = 0; w < workers; ++w) threads.emplace_back(work, std::ref(b));
    const bool showProgress = !b.o.quiet && ::isatty(STDERR_FILENO) && count != 0;
    while (b.jobsDone.load() < count) {
        std::this_thread::sleep_for(progressPeriod);
        if (!showProgress) continue;
        const double fraction =
            b.totalFrames ? static_cast<double>(b.framesDone.load()) / b.totalFrames : 1.0;
        char text[160];
        std::snprintf(text, sizeof text, "%s %3d %%  %zu/%zu %s  %s",
                      bar(fraction, barWidth).c_str(), static_cast<int>(fraction * 100),
                      b.jobsDone.load(), count, count == 1 ? "file" : "files",
                      clockText(secondsSince()).c_str());
        b.console.progress(text);
    }
    for (std::thread& t : threads) t.join();
    b.console.endProgress();
    return secondsSince();
}

// The summary line (unless --quiet) and the exit code: a single tune's own failure, or
// exitSomeFailed when some of several failed.
int finish(const Batch& b, double elapsed) {
    int failedFiles = 0, firstCode = exitOk;
    for (int c : b.codes) {
        if (c == exitOk) continue;
        ++failedFiles;
        if (firstCode == exitOk) firstCode = c;
    }
    const size_t written = b.jobsWritten.load();
    if (!b.o.quiet) {
        if (b.o.out != "-" && b.jobs.size() == 1 && written == 1) {
            std::fprintf(stderr, "%s in %.1f s\n", b.done[0].c_str(), elapsed);
        } else if (b.many || b.jobs.size() > 1) {
            std::fprintf(stderr, "wrote %zu %s in %.1f s", written, written == 1 ? "file" : "files",
                         elapsed);
            if (failedFiles)
                std::fprintf(stderr, "; %d of %zu tunes failed", failedFiles, b.files.size());
            std::fprintf(stderr, "\n");
        }
    }
    if (failedFiles == 0) return exitOk;
    return b.files.size() == 1 ? firstCode : exitSomeFailed;
}

} // namespace

int runRender(const Options& o) {
    Batch b(o);
    if (int code = gatherFiles(b); code != exitOk) return code;
    planJobs(b);
    const double elapsed = runJobs(b);
    if (interrupted.load()) {
        std::fprintf(stderr, "sndhtool: interrupted; unfinished files removed\n");
        return exitInterrupted;
    }
    return finish(b, elapsed);
}

} // namespace sndhtool
