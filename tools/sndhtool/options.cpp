// The command line of sndhtool and its help text.
#include "sndhtool.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sndhtool {

namespace {

// "3600" for a whole number of seconds in the messages.
std::string wholeSeconds(double seconds) {
    return std::to_string(static_cast<long>(seconds));
}

bool parseDouble(const std::string& text, double& value) {
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    return errno == 0 && end == text.c_str() + text.size() && std::isfinite(value);
}

bool parseVoices(const std::string& text, uint32_t& mask) {
    mask = 0;
    for (char c : text) {
        uint32_t bit = 0;
        switch (c) {
        case 'a':
        case 'A':
            bit = replay::voiceMaskA;
            break;
        case 'b':
        case 'B':
            bit = replay::voiceMaskB;
            break;
        case 'c':
        case 'C':
            bit = replay::voiceMaskC;
            break;
        case 'd':
        case 'D':
            bit = replay::voiceMaskDma;
            break;
        default:
            return false;
        }
        if (mask & bit) return false;
        mask |= bit;
    }
    return mask != 0;
}

} // namespace

// The most minutes M:SS takes: a day, far past any length the options allow.
constexpr int maxMinutes = 24 * 60;

bool parseSeconds(const std::string& text, double low, double high, double& value) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos) {
        if (!parseDouble(text, value)) return false;
    } else {
        int minutes = 0;
        double secs = 0;
        if (!parseInt(text.substr(0, colon), 0, maxMinutes, minutes) ||
            !parseDouble(text.substr(colon + 1), secs) || secs < 0 || secs >= 60 ||
            colon + 1 >= text.size() || !std::isdigit(static_cast<unsigned char>(text[colon + 1])))
            return false;
        value = minutes * 60.0 + secs;
    }
    return value >= low && value <= high;
}

bool parseInt(const std::string& text, int low, int high, int& value) {
    if (text.empty() ||
        !(std::isdigit(static_cast<unsigned char>(text[0])) || (text[0] == '-' && text.size() > 1)))
        return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || end != text.c_str() + text.size() || v < low || v > high) return false;
    value = static_cast<int>(v);
    return true;
}

namespace {

// The most tunes `--jobs` renders at once: well above any core count sndhtool meets.
constexpr int maxJobs = 256;

// Sets one option that takes a value; on a bad value returns false with the message.
bool setValue(const std::string& name, const std::string& value, Options& o, std::string& error) {
    if (name == "--out") {
        if (value.empty()) error = "--out needs a file name (or - for standard output)";
        o.out = value;
    } else if (name == "--out-dir") {
        if (value.empty()) error = "--out-dir needs a folder";
        o.outDir = value;
    } else if (name == "--subtune") {
        o.allSubtunes = value == "all";
        if (o.allSubtunes) {
            o.subtune = 0;
        } else if (!parseInt(value, 1, replay::maxSubtunes, o.subtune)) {
            error = "--subtune must be a number from 1 to " + std::to_string(replay::maxSubtunes) +
                    " or 'all', not '" + value + "'";
        }
    } else if (name == "--seconds") {
        if (!parseSeconds(value, 0, maxSeconds, o.seconds) || o.seconds <= 0)
            error = "--seconds must be more than 0 and at most " + wholeSeconds(maxSeconds) +
                    ", not '" + value + "'";
    } else if (name == "--fade") {
        if (!parseSeconds(value, 0, maxSeconds, o.fade))
            error = "--fade must be from 0 to " + wholeSeconds(maxSeconds) + " seconds, not '" +
                    value + "'";
    } else if (name == "--rate") {
        if (!parseInt(value, replay::minOutputRate, replay::maxOutputRate, o.rate))
            error = "--rate must be a whole number of Hz from " +
                    std::to_string(replay::minOutputRate) + " to " +
                    std::to_string(replay::maxOutputRate) + ", not '" + value + "'";
    } else if (name == "--voices") {
        if (!parseVoices(value, o.voices))
            error = "--voices takes the sources to hear, each once: A, B, C (the sound "
                    "chip's voices) and D (DMA sound), e.g. --voices AC; not '" +
                    value + "'";
    } else if (name == "--jobs") {
        if (!parseInt(value, 1, maxJobs, o.jobs))
            error = "--jobs must be a number from 1 to " + std::to_string(maxJobs) + ", not '" +
                    value + "'";
    } else {
        error = "unknown option " + name;
    }
    return error.empty();
}

// One "--name", "--name=value" or "--name value" at argv[i] (i moves past a separate value).
bool parseOption(int argc, char** argv, int& i, Options& o, std::string& error) {
    const std::string arg = argv[i];
    if (arg == "--quiet") {
        o.quiet = true;
        return true;
    }
    std::string name = arg, value;
    bool haveValue = false;
    if (const size_t eq = arg.find('='); eq != std::string::npos) {
        name = arg.substr(0, eq);
        value = arg.substr(eq + 1);
        haveValue = true;
    }
    static const char* const valued[] = {"--out",  "--out-dir", "--subtune", "--seconds",
                                         "--fade", "--rate",    "--voices",  "--jobs"};
    bool known = false;
    for (const char* v : valued) known |= name == v;
    if (!known) {
        error = "unknown option " + name;
        return false;
    }
    if (!haveValue) {
        if (i + 1 >= argc) {
            error = name + " needs a value";
            return false;
        }
        value = argv[++i];
    }
    return setValue(name, value, o, error);
}

// The options that a command takes, and those that go together; the first misfit's message.
std::string misfit(const Options& o) {
    if (o.files.empty()) return o.command + " needs a FILE";
    const bool writes = !o.out.empty() || !o.outDir.empty();
    if (o.command == "render") {
        if (!writes)
            return "render needs --out OUT.wav, --out - (standard output) or --out-dir DIR";
        if (!o.out.empty() && !o.outDir.empty()) return "give either --out or --out-dir, not both";
        if (!o.out.empty() && o.files.size() > 1)
            return "several files need --out-dir DIR instead of --out";
        if (o.out == "-" && o.allSubtunes)
            return "--subtune all writes one file per sub-tune: use --out-dir DIR or --out "
                   "NAME.wav";
        return "";
    }
    if (o.command == "check") {
        if (writes) return "check writes no files: it takes no --out or --out-dir";
        if (o.allSubtunes) return "check plays one sub-tune of each tune: give --subtune N or none";
        return "";
    }
    if (writes || o.jobs != 0) return o.command + " takes no --out, --out-dir or --jobs";
    if (o.command == "info" &&
        (o.subtune != 0 || o.allSubtunes || o.seconds != 0 || o.voices != replay::voiceMaskAll))
        return "info takes no playing options";
    if (o.command == "play" && o.files.size() > 1) return "play takes one FILE";
    if (o.command == "play" && o.allSubtunes)
        return "play goes through the sub-tunes by itself: give --subtune N to start at N";
    return "";
}

} // namespace

bool parseOptions(int argc, char** argv, Options& o, std::string& error) {
    if (argc < 2) {
        error = "no command given";
        return false;
    }
    o.command = argv[1];
    if (o.command != "info" && o.command != "render" && o.command != "play" &&
        o.command != "check") {
        error = "unknown command '" + o.command + "' (info, render, play or check)";
        return false;
    }
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            for (++i; i < argc; ++i) o.files.emplace_back(argv[i]);
            break;
        }
        if (arg.size() >= 2 && arg[0] == '-' && arg[1] == '-') {
            if (!parseOption(argc, argv, i, o, error)) return false;
        } else if (arg.size() > 1 && arg[0] == '-') {
            error = "unknown option " + arg;
            return false;
        } else {
            o.files.push_back(arg); // "-" alone is a file name too
        }
    }
    error = misfit(o);
    return error.empty();
}

void printUsage() {
    std::fputs("usage: sndhtool info FILE...\n"
               "       sndhtool render FILE [options] --out OUT.wav | --out -\n"
               "       sndhtool render FILE... [options] --out-dir DIR\n"
               "       sndhtool play FILE [options]\n"
               "       sndhtool check FILE|DIR... [--seconds S] [--jobs N]\n"
               "Try 'sndhtool --help' for more.\n",
               stderr);
}

void printHelp() {
    const std::string most = wholeSeconds(maxSeconds);
    std::printf(
        "sndhtool: look at, render and play Atari ST tunes in the SNDH format (plain or "
        "ICE-packed).\n"
        "\n"
        "Commands:\n"
        "  info FILE...          the tags, and every sub-tune with its length\n"
        "  render FILE --out OUT.wav\n"
        "                        render to a 16-bit stereo WAV file (--out - writes it to\n"
        "                        standard output)\n"
        "  render FILE... --out-dir DIR\n"
        "                        render many tunes into DIR/NAME.wav, on all cores (a folder\n"
        "                        stands for the *.sndh and *.snd files in it and its sub-folders,\n"
        "                        which are kept as sub-folders of DIR); broken files are\n"
        "                        reported and skipped\n"
        "  play FILE             play on the audio device: keys space (pause), n / p (next or\n"
        "                        previous sub-tune), 1-4 (voice A, B, C, DMA on or off), q (quit)\n"
        "  check FILE|DIR...     play the first seconds of every tune (default %s; a folder "
        "stands\n"
        "                        for the tunes in it and its sub-folders) without writing\n"
        "                        anything, on all cores; lists the tunes that do not load, fail\n"
        "                        in their init, stop with a fault or stay silent (no sample\n"
        "                        beyond +-%d), then a summary line\n"
        "\n"
        "Options:\n"
        "  --subtune N|all       sub-tune to render or to start playing at (default: the tune's\n"
        "                        own); 'all' renders every sub-tune to NAME-01.wav, "
        "NAME-02.wav...\n"
        "  --seconds S           play each sub-tune for S seconds (S or M:SS, at most %s s)\n"
        "                        instead of its length\n"
        "  --fade S              fade out over the last S seconds (default %s; 0 for none)\n"
        "  --rate R              output rate in Hz, %d to %d (default %d)\n"
        "  --voices LIST         sources to hear: A, B, C (the sound chip's voices), D (DMA\n"
        "                        sound); e.g. --voices A solos voice A, --voices BCD mutes it\n"
        "  --jobs N              tunes rendered at once (default: one per core)\n"
        "  --quiet               no progress line and no summary\n"
        "\n"
        "Length: a sub-tune plays for the length its FRMS (else TIME) tag gives, at most %s s;\n"
        "without one it plays for up to %s s and, once it has made a sound, ends early when\n"
        "it has been silent for %s s (the silence is cut off). --seconds overrides both.\n"
        "\n"
        "Examples:\n"
        "  sndhtool info tune.sndh\n"
        "  sndhtool render tune.sndh --out tune.wav\n"
        "  sndhtool render tune.sndh --subtune all --out-dir wav/\n"
        "  sndhtool render music/ --out-dir wav/ --seconds 1:30 --fade 5\n"
        "  sndhtool render tune.sndh --voices A --seconds 30 --out voice-a.wav\n"
        "  sndhtool render tune.sndh --out - | aplay\n"
        "  sndhtool play tune.sndh --subtune 2\n"
        "  sndhtool check music/ --seconds 10\n"
        "\n"
        "Exit codes: 0 done, 2 bad command line, 3 a FILE cannot be read, 4 not a playable\n"
        "tune (not SNDH, broken ICE data, no such sub-tune, the tune crashed on start),\n"
        "5 the output cannot be written, 6 no audio device, 7 some of several files failed\n"
        "(the others were written; check: some tunes failed or were silent), 130 interrupted.\n",
        wholeSeconds(checkSeconds).c_str(), silenceThreshold, most.c_str(),
        wholeSeconds(defaultFade).c_str(), replay::minOutputRate, replay::maxOutputRate,
        Options{}.rate, most.c_str(), wholeSeconds(untaggedSeconds).c_str(),
        wholeSeconds(silenceSeconds).c_str());
}

} // namespace sndhtool
