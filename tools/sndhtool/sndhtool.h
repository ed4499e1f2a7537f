// Shared pieces of sndhtool: exit codes, the command line, tunes read from disk and how long
// each sub-tune plays.
#pragma once

#include "replay/replay.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace sndhtool {

// Exit codes (also listed by --help).
enum Exit : int {
    exitOk = 0,
    exitUsage = 2,      // bad command line: unknown option, missing or bad value
    exitInput = 3,      // a FILE cannot be read (missing, unreadable, a folder)
    exitTune = 4,       // not a playable tune (not SNDH, broken ICE data, no such sub-tune...)
    exitOutput = 5,     // the output cannot be written
    exitNoAudio = 6,    // play: no audio device
    exitSomeFailed = 7, // render of several files: some failed, the others were written;
                        // check: some tunes failed or stayed silent
    exitInterrupted = 130,
};

inline constexpr double defaultSeconds = 180.0; // when the tags give no length
inline constexpr double silenceSeconds = 4.0;   // a tune without a length ends after this much
inline constexpr int silenceThreshold = 32;     // |sample| at or below counts as silence
inline constexpr double defaultFade = 2.0;
inline constexpr double maxSeconds = 86400.0; // a day

struct Options {
    std::string command;
    std::vector<std::string> files;
    std::string out; // "-" for standard output
    std::string outDir;
    int subtune = 0; // 0: the tune's default
    bool allSubtunes = false;
    double seconds = 0; // 0: from the tags, else default length or silence
    double fade = defaultFade;
    int rate = 44100;
    uint32_t voices = replay::voiceMaskAll;
    int jobs = 0; // 0: one per core
    bool quiet = false;
};

// Parses argv[1..]; on failure returns false with the message for the user.
bool parseOptions(int argc, char** argv, Options& options, std::string& error);
// Strict numbers: the whole text, finite, inside [low, high]. Seconds also take M:SS(.s).
bool parseSeconds(const std::string& text, double low, double high, double& value);
bool parseInt(const std::string& text, int low, int high, int& value);

void printHelp();
void printUsage();

struct Tune {
    std::string path;
    std::string name; // file name without folder and extension
    std::vector<uint8_t> bytes;
    replay::TuneInfo info{};
};

// Reads FILE and its tags. Returns exitOk, or exitInput / exitTune with a message naming FILE.
int loadTune(const std::string& path, Tune& tune, std::string& error);
// Folders named among the inputs stand for the tunes in them (*.sndh, *.snd, sorted).
bool expandInputs(const std::vector<std::string>& args, std::vector<std::string>& files,
                  std::string& error);

// How long one sub-tune plays and how it ends.
struct LengthPlan {
    double seconds = 0;     // the most it plays
    double fadeSeconds = 0; // fade-out at the end of `seconds`
    bool endOnSilence = false;
    bool endOnFault = false; // stop at a fault instead of playing silence to the end
    bool tagged = false;     // seconds come from FRMS or TIME
};
// The tagged length of a sub-tune (1-based): FRMS (exact) first, then TIME; 0 if none.
double taggedSeconds(const replay::TuneInfo& info, int subtune);
LengthPlan planLength(const replay::TuneInfo& info, int subtune, const Options& options);

// "3:05.2" style text of seconds.
std::string clockText(double seconds);

// Set by SIGINT/SIGTERM; long loops check it and clean up.
extern std::atomic<bool> interrupted;

int runInfo(const Options& options);
int runRender(const Options& options);
int runPlay(const Options& options);
int runCheck(const Options& options);

} // namespace sndhtool
