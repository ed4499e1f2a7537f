// Shared pieces of sndhtool: exit codes, the command line, tunes read from disk and how long
// each sub-tune plays.
#pragma once

#include "replay/formats.h"
#include "replay/playout.h"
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

// The replay library's one length rule (replay/playout.h), which every face of it plays by.
using playout::defaultFade;
using playout::LengthPlan;
using playout::maxSeconds;
using playout::silenceSeconds;
using playout::silenceThreshold;
using playout::taggedSeconds;
using playout::untaggedSeconds;

struct Options {
    std::string command;
    std::vector<std::string> files;
    std::string out; // "-" for standard output
    std::string outDir;
    int subtune = 0; // 0: the tune's default
    bool allSubtunes = false;
    double seconds = 0; // 0: from the tags, else default length or silence
    double fade = defaultFade;
    int rate = 44100; // Hz: the CD rate, which every sound card and player takes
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
// One tune to read: its path, and the folder it lies in below the folder named on the command
// line ("" for a file named itself or one at the top of a named folder).
struct InputFile {
    std::string path;
    std::string below;
};

// Folders named among the inputs stand for the tunes (*.sndh, *.snd) in them and in their
// sub-folders, at any depth, each folder's entries in the byte order of their names.
bool expandInputs(const std::vector<std::string>& args, std::vector<InputFile>& files,
                  std::string& error);

LengthPlan planLength(const replay::TuneInfo& info, int subtune, const Options& options);

// Why a tune stopped itself, in words: "illegal instruction at $012345", a routine that ran too
// long, an odd address written to...
std::string faultText(const replay::FaultReport& f);
// What a failed Player::start() says: the status, and for a tune whose init failed, what it did.
std::string startErrorText(const replay::Player& player, int status);

// "3:05.2" style text of seconds.
std::string clockText(double seconds);

// Set by SIGINT/SIGTERM; long loops check it and clean up.
extern std::atomic<bool> interrupted;

// Seconds check plays of each tune when --seconds is not given.
inline constexpr double checkSeconds = 10.0;

int runInfo(const Options& options);
int runRender(const Options& options);
int runPlay(const Options& options);
int runCheck(const Options& options);

} // namespace sndhtool
