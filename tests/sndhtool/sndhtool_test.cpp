// sndhtool run as a program: bad command lines and inputs, lengths, sub-tunes, folders, voices
// and standard output, checked on what it writes and how it exits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string exe = SNDHTOOL_EXE;
const std::string tunes = SNDHTOOL_TUNES;
const std::string shared = INTRO_SHARED_DIR;
// Sub-tunes: 1 init never returns, 2, 3 and 5 init crashes, 4 play never returns.
const std::string badTune = REPLAY_TEST_TUNES "/bad.sndh";

constexpr int timeoutExit = 124; // what timeout(1) gives for a run it had to stop

std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string readText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Outcome {
    int code = -1;
    std::string out;
    std::string err;
};

struct Wav {
    int rate = 0;
    std::vector<int16_t> samples; // interleaved left, right
    size_t frames() const { return samples.size() / 2; }
    double seconds() const { return static_cast<double>(frames()) / rate; }
};

uint32_t le(const std::string& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= static_cast<uint32_t>(static_cast<uint8_t>(b[at + i])) << (8 * i);
    return v;
}

// Reads a 16-bit stereo PCM WAV as the format defines it; fails the test on anything else.
Wav readWav(const fs::path& p) {
    Wav w;
    const std::string b = readText(p);
    EXPECT_GE(b.size(), 44u) << p;
    if (b.size() < 44) return w;
    EXPECT_EQ(b.substr(0, 4), "RIFF");
    EXPECT_EQ(le(b, 4, 4), b.size() - 8);
    EXPECT_EQ(b.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(le(b, 16, 4), 16u);
    EXPECT_EQ(le(b, 20, 2), 1u); // PCM
    EXPECT_EQ(le(b, 22, 2), 2u); // stereo
    w.rate = static_cast<int>(le(b, 24, 4));
    EXPECT_EQ(le(b, 28, 4), static_cast<uint32_t>(w.rate) * 4);
    EXPECT_EQ(le(b, 32, 2), 4u);
    EXPECT_EQ(le(b, 34, 2), 16u);
    EXPECT_EQ(b.substr(36, 4), "data");
    EXPECT_EQ(le(b, 40, 4), b.size() - 44);
    w.samples.resize((b.size() - 44) / 2);
    std::memcpy(w.samples.data(), b.data() + 44, w.samples.size() * 2);
    return w;
}

// Power of the mono mix at `hz` over frames [from, to), by the Goertzel recurrence.
double tonePower(const Wav& w, double hz, size_t from, size_t to) {
    const double k = 2 * std::cos(2 * M_PI * hz / w.rate);
    double s1 = 0, s2 = 0;
    for (size_t i = from; i < to; ++i) {
        const double x = (w.samples[2 * i] + w.samples[2 * i + 1]) / 2.0;
        const double s = x + k * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    const double n = static_cast<double>(to - from);
    return (s1 * s1 + s2 * s2 - k * s1 * s2) / (n * n);
}

double rms(const Wav& w, double fromSeconds, double toSeconds) {
    const size_t from = static_cast<size_t>(fromSeconds * w.rate);
    const size_t to = std::min(w.frames(), static_cast<size_t>(toSeconds * w.rate));
    double sum = 0;
    for (size_t i = 2 * from; i < 2 * to; ++i)
        sum += static_cast<double>(w.samples[i]) * w.samples[i];
    return to > from ? std::sqrt(sum / (2.0 * (to - from))) : 0;
}

class Sndhtool : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "sndhtool-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override { fs::remove_all(dir); }

    // Runs the tool in the test's folder with a time limit; stdout goes to `stdoutFile` if
    // given (kept as a file for binary output), else into the result.
    Outcome run(const std::string& args, const std::string& env = "", int seconds = 60) {
        return runProgram(quote(exe) + " " + args, env, seconds);
    }
    // The same for any command line (`program` already quoted).
    Outcome runProgram(const std::string& program, const std::string& env, int seconds) {
        const fs::path out = dir / ".stdout", err = dir / ".stderr";
        const std::string cmd = "cd " + quote(dir.string()) + " && " + env + " timeout -k 5 " +
                                std::to_string(seconds) + " " + program + " >" +
                                quote(out.string()) + " 2>" + quote(err.string()) + " </dev/null";
        const int status = std::system(cmd.c_str());
        Outcome r;
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = readText(out);
        r.err = readText(err);
        fs::remove(out);
        fs::remove(err);
        return r;
    }
    std::string tune(const char* name) const { return quote(tunes + "/" + name + ".sndh"); }
    void writeFile(const std::string& name, const std::string& bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
    }
    // Files in the test's folder (and below) other than those given.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(dir))
            if (e.is_regular_file() && !e.is_symlink())
                names.push_back(fs::relative(e.path(), dir).string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir;
};

int countLines(const std::string& s) {
    return static_cast<int>(std::count(s.begin(), s.end(), '\n'));
}

TEST_F(Sndhtool, BadInvocationsGiveOneClearLineAndTheirExitCode) {
    writeFile("empty.sndh", "");
    writeFile("text.sndh", "this is not a tune at all, just some words in a file\n");
    // An ICE header announcing more than the stream holds, then noise.
    writeFile("broken-ice.sndh", std::string("ICE!\0\0\0\x20\0\0\x10\0", 12) +
                                     std::string("\x13\x57\x9b\xdf\x02\x46\x8a\xce\xf1\x35"
                                                 "\x79\xbd\x0e\x4c\x8a\xc8\x11\x22\x33\x44",
                                                 20));
    // The older packer's files are refused alike by every face; so is a file past the largest
    // tune (3 MiB, the machine's room for a tune).
    writeFile("older-ice.sndh", std::string("Ice!\0\0\0\x20\0\0\x10\0", 12) + std::string(20, 'x'));
    writeFile("large.sndh", std::string(3 * 1024 * 1024 + 1, '\0'));
    fs::create_directory(dir / "folder");
    const std::string t = tune("time");
    struct Case {
        std::string args;
        int code;
        std::string message; // part of the one line on stderr
        std::string env = "";
    };
    const Case cases[] = {
        {"frobnicate x.sndh", 2, "unknown command 'frobnicate'"},
        {"render " + t + " --out o.wav --speed 2", 2, "unknown option --speed"},
        {"render " + t + " --out o.wav -x", 2, "unknown option -x"},
        {"render " + t, 2, "render needs --out"},
        {"render --out o.wav", 2, "render needs a FILE"},
        {"render " + t + " " + t + " --out o.wav", 2, "several files need --out-dir"},
        {"render " + t + " --out o.wav --out-dir d", 2, "either --out or --out-dir"},
        {"render " + t + " --subtune all --out -", 2, "one file per sub-tune"},
        {"render " + t + " --out o.wav --seconds", 2, "--seconds needs a value"},
        {"render " + t + " --out o.wav --seconds -5", 2, "--seconds must be more than 0"},
        {"render " + t + " --out o.wav --seconds abc", 2, "not 'abc'"},
        {"render " + t + " --out o.wav --seconds 0", 2, "--seconds must be more than 0"},
        {"render " + t + " --out o.wav --seconds 3601", 2, "at most 3600"},
        {"render " + t + " --out o.wav --seconds nan", 2, "not 'nan'"},
        {"render " + t + " --out o.wav --seconds inf", 2, "not 'inf'"},
        {"render " + t + " --out o.wav --seconds 1:75", 2, "not '1:75'"},
        {"render " + t + " --out o.wav --seconds 30000", 2, "at most 3600"},
        {"render " + t + " --out o.wav --fade -1", 2, "--fade must be from 0"},
        {"render " + t + " --out o.wav --rate 8000", 2, "from 32000 to 62000"},
        {"render " + t + " --out o.wav --rate 44100.5", 2, "--rate must be a whole number"},
        {"render " + t + " --out o.wav --subtune 0", 2, "--subtune must be a number from 1"},
        {"render " + t + " --out o.wav --subtune x", 2, "not 'x'"},
        {"render " + t + " --out o.wav --voices ABX", 2, "--voices takes"},
        {"render " + t + " --out o.wav --voices AA", 2, "--voices takes"},
        {"render " + t + " --out o.wav --jobs 0", 2, "--jobs must be"},
        {"info " + t + " --subtune 2", 2, "info takes no playing options"},
        {"render missing.sndh --out o.wav", 3, "cannot read missing.sndh: No such file"},
        {"render folder --out o.wav", 3, "folder is a folder, not a tune"},
        {"info folder", 3, "folder is a folder"},
        {"render /dev/null --out o.wav", 3, "/dev/null is not a regular file"},
        {"render empty.sndh --out o.wav", 4, "empty.sndh: the tune is empty"},
        {"render text.sndh --out o.wav", 4, "text.sndh: not an SNDH file"},
        {"render broken-ice.sndh --out o.wav", 4, "broken-ice.sndh: the ICE-packed data is broken"},
        {"info broken-ice.sndh", 4, "the ICE-packed data is broken"},
        {"info older-ice.sndh", 4, "older-ice.sndh: the ICE-packed data is broken"},
        {"render large.sndh --out o.wav", 4, "large.sndh: too large for a tune (3145729 bytes"},
        {"render " + t + " --subtune 2 --out o.wav", 4,
         "sub-tune 2 does not exist (the tune has 1)"},
        {"render " + tune("multi") + " --subtune 7 --out o.wav", 4,
         "sub-tune 7 does not exist (the tune has 3)"},
        {"render " + quote(badTune) + " --subtune 1 --out o.wav", 4,
         "sub-tune 1: the tune's init routine did not return"},
        {"render " + quote(badTune) + " --subtune 3 --out o.wav", 4,
         "sub-tune 3: the tune's init routine crashed: illegal instruction at $"},
        {"render " + quote(badTune) + " --subtune 4 --out o.wav", 4,
         "sub-tune 4 stopped itself before making a sound (a routine did not return in time;"},
        {"render " + quote(badTune) + " --subtune 5 --out o.wav", 4,
         "sub-tune 5: the tune's init routine crashed: address error at $"},
        {"render " + t + " --out no-such-folder/o.wav", 5,
         "cannot write no-such-folder/o.wav: No such file"},
        {"render " + t + " --out folder", 5, "cannot write folder: it is a folder"},
        {"render " + t + " --out-dir text.sndh", 5, "it is not a folder"},
        {"render " + t + " --out /dev/full", 5, "cannot write /dev/full: No space left"},
        {"play " + t + " --seconds 1", 6, "no audio device", "SDL_AUDIODRIVER=no-such-driver"},
        {"play missing.sndh", 3, "cannot read missing.sndh"},
        {"play " + t + " --subtune 3", 4, "sub-tune 3 does not exist (the tune has 1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("sndhtool " + c.args);
        const Outcome r = run(c.args, c.env, 30);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_EQ(countLines(r.err), 1) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("status"), std::string::npos) << r.err;
    }
    // Nothing half-written anywhere: only the files the test made.
    EXPECT_EQ(files(), (std::vector<std::string>{"broken-ice.sndh", "empty.sndh", "large.sndh",
                                                 "older-ice.sndh", "text.sndh"}));
}

TEST_F(Sndhtool, UsageAndHelp) {
    const Outcome none = run("");
    EXPECT_EQ(none.code, 2);
    EXPECT_NE(none.err.find("usage: sndhtool"), std::string::npos);
    EXPECT_TRUE(none.out.empty()) << none.out;
    const Outcome help = run("render --help");
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("Examples:"), std::string::npos);
    EXPECT_NE(help.out.find("Exit codes:"), std::string::npos);
    EXPECT_TRUE(help.err.empty());

    // Every command and option the help lists is one the command line takes: a command without
    // its FILE and an option without its value are refused for that, not as unknown.
    std::istringstream lines(help.out);
    std::string section;
    int commands = 0, options = 0;
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line[0] != ' ') section = line;
        if (line.size() < 3 || line.compare(0, 2, "  ") != 0 || line[2] == ' ') continue;
        const std::string word = line.substr(2, line.find(' ', 2) - 2);
        if (section == "Commands:") {
            SCOPED_TRACE(word);
            const Outcome r = run(word);
            EXPECT_EQ(r.code, 2) << r.err;
            EXPECT_NE(r.err.find(word + " needs a FILE"), std::string::npos) << r.err;
            ++commands;
        } else if (section == "Options:") {
            SCOPED_TRACE(word);
            const Outcome r = run("render missing.sndh --out o.wav " + word);
            EXPECT_NE(r.code, 0) << r.err;
            EXPECT_EQ(r.err.find("unknown option"), std::string::npos) << r.err;
            ++options;
        }
    }
    // info, render (twice: to a file and into a folder), play, check; the options besides --out
    // and --out-dir, which the render lines show.
    EXPECT_EQ(commands, 5);
    EXPECT_EQ(options, 7);
}

TEST_F(Sndhtool, LengthsComeFromTheTagsOrSilenceAndSecondsOverride) {
    struct Case {
        std::string args;
        double seconds; // expected length
        // How far the silence cut may land after the sound ends: the output's DC removal lets
        // the step of a voice switched off die away first (a few of its time constants).
        double slack;
    };
    // FRMS counts play calls at the tune's 50 Hz; TIME is whole seconds; sub-tune 3 of "multi"
    // has no length and falls silent after 25 calls (0.5 s).
    const Case cases[] = {
        {"render " + tune("multi") + " --out o.wav", 100 / 50.0, 0},
        {"render " + tune("multi") + " --subtune 2 --out o.wav", 150 / 50.0, 0},
        {"render " + tune("time") + " --out o.wav", 3.0, 0},
        {"render " + tune("time") + " --seconds 1.5 --out o.wav", 1.5, 0},
        {"render " + tune("time") + " --seconds 0:01.25 --rate 48000 --out o.wav", 1.25, 0},
        {"render " + tune("multi") + " --subtune 3 --out o.wav", 25 / 50.0, 0.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Outcome r = run(c.args + " --quiet");
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_TRUE(r.err.empty()) << r.err;
        const Wav w = readWav(dir / "o.wav");
        if (c.slack == 0) {
            EXPECT_EQ(w.frames(), static_cast<size_t>(std::lround(c.seconds * w.rate)));
        } else {
            EXPECT_GE(w.seconds(), c.seconds - 0.03);
            EXPECT_LE(w.seconds(), c.seconds + c.slack);
            // The tone sounds up to the cut.
            EXPECT_GT(rms(w, c.seconds - 0.05, c.seconds - 0.01), 1000);
        }
    }
}

TEST_F(Sndhtool, FadeOutOverTheLastSeconds) {
    for (const char* fade : {"1", "0"}) {
        SCOPED_TRACE(std::string("--fade ") + fade);
        const Outcome r = run("render " + tune("time") + " --fade " + fade + " --out o.wav");
        ASSERT_EQ(r.code, 0) << r.err;
        const Wav w = readWav(dir / "o.wav");
        ASSERT_NEAR(w.seconds(), 3.0, 1e-9);
        const double full = rms(w, 1.0, 1.5);
        ASSERT_GT(full, 1000);
        if (std::strcmp(fade, "1") == 0) {
            // A linear fade from 2 s to 3 s: half way at 2.5 s, all but gone at the end.
            EXPECT_NEAR(rms(w, 2.45, 2.55) / full, 0.5, 0.05);
            EXPECT_NEAR(rms(w, 2.15, 2.25) / full, 0.8, 0.05);
            EXPECT_LT(rms(w, 2.99, 3.0) / full, 0.02);
        } else {
            EXPECT_NEAR(rms(w, 2.9, 3.0) / full, 1.0, 0.05);
        }
    }
}

TEST_F(Sndhtool, InfoListsEverySubtuneWithItsLength) {
    const Outcome r = run("info " + tune("multi"));
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("sub-tunes  3 (default 1)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("   1     0:02.0\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("   2     0:03.0\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("   3          -  (not tagged"), std::string::npos) << r.out;
}

TEST_F(Sndhtool, SubtuneAllWritesOneFilePerSubtune) {
    const Outcome r = run("render " + tune("multi") + " --subtune all --out-dir wav --quiet");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(files(), (std::vector<std::string>{"wav/multi-01.wav", "wav/multi-02.wav",
                                                 "wav/multi-03.wav"}));
    EXPECT_NEAR(readWav(dir / "wav/multi-01.wav").seconds(), 2.0, 1e-9);
    EXPECT_NEAR(readWav(dir / "wav/multi-02.wav").seconds(), 3.0, 1e-9);
    EXPECT_NEAR(readWav(dir / "wav/multi-03.wav").seconds(), 0.6, 0.15); // silence cut
    // With --out the sub-tunes are numbered after its name.
    const Outcome named = run("render " + tune("multi") + " --subtune all --out x.wav --quiet");
    ASSERT_EQ(named.code, 0) << named.err;
    EXPECT_TRUE(fs::exists(dir / "x-01.wav") && fs::exists(dir / "x-02.wav") &&
                fs::exists(dir / "x-03.wav"));
}

TEST_F(Sndhtool, FolderRenderReportsAndSkipsABrokenFile) {
    fs::create_directory(dir / "in");
    for (const char* name : {"multi", "time", "voices"})
        fs::copy_file(tunes + "/" + name + ".sndh", dir / "in" / (std::string(name) + ".sndh"));
    writeFile("in/broken.sndh", "SNDH? no, only text\n");
    writeFile("in/notes.txt", "not a tune, and not taken from the folder\n");
    const Outcome r = run("render in --out-dir out --seconds 1 --jobs 2");
    EXPECT_EQ(r.code, 7) << r.err;
    EXPECT_NE(r.err.find("in/broken.sndh: not an SNDH file"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("wrote 3 files"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("1 of 4 tunes failed"), std::string::npos) << r.err;
    // No progress line in a log: stderr is not a terminal here.
    EXPECT_EQ(r.err.find('\r'), std::string::npos);
    for (const char* name : {"multi", "time", "voices"})
        EXPECT_NEAR(readWav(dir / "out" / (std::string(name) + ".wav")).seconds(), 1.0, 1e-9);
    EXPECT_FALSE(fs::exists(dir / "out/broken.wav"));
    EXPECT_FALSE(fs::exists(dir / "out/notes.wav"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator()), 3);
}

TEST_F(Sndhtool, CheckListsTheTunesThatDoNotPlayAndExitsSeven) {
    fs::create_directory(dir / "in");
    for (const char* name : {"time", "silent"})
        fs::copy_file(tunes + "/" + name + ".sndh", dir / "in" / (std::string(name) + ".sndh"));
    writeFile("in/broken.sndh", "SNDH? no, only text\n");
    writeFile("in/notes.txt", "not a tune, and not taken from the folder\n");
    const Outcome r = run("check in --seconds 1 --jobs 2");
    EXPECT_EQ(r.code, 7) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
    // One line per tune that does not play, then the summary; the tune that plays is not named.
    EXPECT_EQ(countLines(r.out), 3) << r.out;
    EXPECT_NE(r.out.find("does not load  in/broken.sndh: not an SNDH file"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("silent         in/silent.sndh: silent for 0:01.0 (peak 0"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("time.sndh"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("notes.txt"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("checked 3 tunes, 0:01.0 each"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(": 1 play, 1 silent, 0 init faults, 0 stop with a fault, 1 do not load"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(files(), (std::vector<std::string>{"in/broken.sndh", "in/notes.txt", "in/silent.sndh",
                                                 "in/time.sndh"}));

    // Tunes that all play: the summary alone and exit 0.
    const Outcome good = run("check " + tune("time") + " " + tune("multi") + " --seconds 1");
    EXPECT_EQ(good.code, 0) << good.err;
    EXPECT_EQ(countLines(good.out), 1) << good.out;
    EXPECT_NE(good.out.find("2 play, 0 silent"), std::string::npos) << good.out;

    // A crashing init and a play routine that never returns, each under its own heading.
    struct Fault {
        int subtune;
        std::string line;
    };
    const Fault faults[] = {
        {3, "init fault     " + badTune + ": "},
        {4, "fault          " + badTune + ": stopped itself at"},
    };
    for (const Fault& f : faults) {
        SCOPED_TRACE(f.subtune);
        const Outcome b =
            run("check " + quote(badTune) + " --seconds 1 --subtune " + std::to_string(f.subtune));
        EXPECT_EQ(b.code, 7) << b.err;
        EXPECT_NE(b.out.find(f.line), std::string::npos) << b.out;
    }
    // A file that is not there is listed among those that do not load.
    const Outcome missing = run("check missing.sndh " + tune("time") + " --seconds 1");
    EXPECT_EQ(missing.code, 7) << missing.err;
    EXPECT_NE(missing.out.find("does not load  missing.sndh: cannot read missing.sndh: No such"),
              std::string::npos)
        << missing.out;
    EXPECT_NE(missing.out.find("1 play, 0 silent, 0 init faults, 0 stop with a fault, 1 do not"),
              std::string::npos)
        << missing.out;
}

TEST_F(Sndhtool, CheckAnswersBadArgumentsWithOneLineAndTheirExitCode) {
    fs::create_directories(dir / "empty/deeper/still");
    writeFile("empty/readme.txt", "no tunes here\n");
    writeFile("empty/deeper/notes.txt", "nor here\n");
    struct Case {
        std::string args;
        int code;
        std::string message; // part of the one line on stderr
    };
    const Case cases[] = {
        {"check", 2, "check needs a FILE"},
        {"check empty --out o.wav", 2, "check writes no files"},
        {"check empty --subtune all", 2, "check plays one sub-tune"},
        {"check empty --seconds 0", 2, "--seconds must be more than 0"},
        {"check empty --jobs 0", 2, "--jobs must be a number from 1"},
        {"check empty", 3,
         "the folder empty holds no *.sndh or *.snd files, nor do its sub-folders"},
        {"render empty --out-dir out", 3, "the folder empty holds no *.sndh or *.snd files"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("sndhtool " + c.args);
        const Outcome r = run(c.args, "", 30);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_EQ(countLines(r.err), 1) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
    EXPECT_EQ(files(), (std::vector<std::string>{"empty/deeper/notes.txt", "empty/readme.txt"}));
}

// A tree with tunes at three depths: good, silent, not a tune and one whose init never returns,
// beside things that are not taken (a text file, a hidden folder, an empty folder, links to
// folders up and across the tree); a link to a tune is a tune. Names are in byte order within each
// folder: "Alpha" < "alpha" < "time.sndh".
class SndhtoolTree : public Sndhtool {
  protected:
    void SetUp() override {
        Sndhtool::SetUp();
        fs::create_directories(dir / "in/Alpha/Beta");
        fs::create_directories(dir / "in/alpha");
        fs::create_directories(dir / "in/.hidden");
        fs::create_directories(dir / "in/empty");
        fs::copy_file(tunes + "/time.sndh", dir / "in/time.sndh");
        fs::copy_file(tunes + "/silent.sndh", dir / "in/Alpha/silent.sndh");
        fs::copy_file(tunes + "/time.sndh", dir / "in/Alpha/time.SNDH");
        fs::copy_file(tunes + "/time.sndh", dir / "in/.hidden/time.sndh");
        fs::copy_file(badTune, dir / "in/alpha/bad.sndh"); // sub-tune 1: init never returns
        writeFile("in/Alpha/Beta/broken.snd", "SNDH? no, only text\n");
        writeFile("in/Alpha/Beta/notes.txt", "not a tune\n");
        fs::create_directory_symlink("../..", dir / "in/Alpha/Beta/up");
        fs::create_directory_symlink("../../alpha", dir / "in/Alpha/Beta/across");
        fs::create_symlink("../time.SNDH", dir / "in/Alpha/Beta/linked.sndh");
    }
};

TEST_F(SndhtoolTree, CheckWalksTheTreeInAStableOrder) {
    for (const char* jobs : {"1", "2"}) {
        SCOPED_TRACE(std::string("--jobs ") + jobs);
        const Outcome r = run(std::string("check in --seconds 1 --jobs ") + jobs);
        EXPECT_EQ(r.code, 7) << r.err;
        EXPECT_TRUE(r.err.empty()) << r.err;
        // The tunes that do not play in the walk's order, then the summary (its time varies).
        const std::string listed =
            "does not load  in/Alpha/Beta/broken.snd: not an SNDH file\n"
            "silent         in/Alpha/silent.sndh: silent for 0:01.0 (peak 0, rms 0.0 of 32768)\n"
            "init fault     in/alpha/bad.sndh: the tune's init routine did not return";
        EXPECT_EQ(r.out.compare(0, listed.size(), listed), 0) << r.out;
        EXPECT_EQ(countLines(r.out), 4) << r.out;
        EXPECT_NE(r.out.find("\nchecked 6 tunes, 0:01.0 each, in "), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(": 3 play, 1 silent, 1 init faults, 0 stop with a fault, 1 do not "
                             "load\n"),
                  std::string::npos)
            << r.out;
    }
    // A folder inside the tree is a tree of its own; a trailing slash changes nothing but the
    // names.
    const Outcome part = run("check in/Alpha/ --seconds 1");
    EXPECT_EQ(part.code, 7) << part.err;
    EXPECT_NE(part.out.find("does not load  in/Alpha/Beta/broken.snd"), std::string::npos)
        << part.out;
    EXPECT_NE(part.out.find("checked 4 tunes"), std::string::npos) << part.out;
}

TEST_F(SndhtoolTree, RenderKeepsTheTreeInTheOutputFolder) {
    const Outcome r = run("render in --out-dir out --seconds 1 --jobs 2");
    EXPECT_EQ(r.code, 7) << r.err;
    EXPECT_NE(r.err.find("in/Alpha/Beta/broken.snd: not an SNDH file"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("in/alpha/bad.sndh: sub-tune 1: the tune's init routine did not return"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("wrote 4 files"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("2 of 6 tunes failed"), std::string::npos) << r.err;
    // Two tunes named "time" from two folders; the silent tune is written (silence is no error).
    std::vector<std::string> expected = {"out/Alpha/Beta/linked.wav", "out/Alpha/silent.wav",
                                         "out/Alpha/time.wav", "out/time.wav"};
    std::vector<std::string> wavs;
    for (const std::string& f : files())
        if (f.compare(0, 4, "out/") == 0) wavs.push_back(f);
    EXPECT_EQ(wavs, expected);
    for (const std::string& f : expected) EXPECT_NEAR(readWav(dir / f).seconds(), 1.0, 1e-9) << f;
    EXPECT_GT(rms(readWav(dir / "out/Alpha/time.wav"), 0.2, 0.8), 1000);

    // The tree's folder taken by a file: that tune fails with its reason, the others are written.
    fs::remove_all(dir / "out");
    fs::create_directory(dir / "out");
    writeFile("out/Alpha", "in the way\n");
    const Outcome blocked = run("render in --out-dir out --seconds 1");
    EXPECT_EQ(blocked.code, 7) << blocked.err;
    EXPECT_NE(blocked.err.find("cannot write into out/Alpha: it is not a folder"),
              std::string::npos)
        << blocked.err;
    EXPECT_NE(blocked.err.find("wrote 1 file in"), std::string::npos) << blocked.err;
    EXPECT_NE(blocked.err.find("5 of 6 tunes failed"), std::string::npos) << blocked.err;
    EXPECT_NEAR(readWav(dir / "out/time.wav").seconds(), 1.0, 1e-9);
}

TEST_F(Sndhtool, MutedSourcesLeaveTheOutput) {
    // Voice frequencies from the chip clock (8010613 / 4 Hz) and the tone periods: f = clock /
    // (16 period); the DMA loops 160 bytes at 8010613 / 160 Hz.
    const double chip = 8010613.0 / 4;
    struct Source {
        char letter;
        double hz;
    } sources[] = {{'A', chip / (16 * 125)},
                   {'B', chip / (16 * 199)},
                   {'C', chip / (16 * 89)},
                   {'D', 8010613.0 / 160 / 160}};
    auto powers = [&](const std::string& voices) {
        const Outcome r = run("render " + tune("voices") + " --seconds 1.2 --fade 0 --out o.wav" +
                              (voices.empty() ? "" : " --voices " + voices));
        EXPECT_EQ(r.code, 0) << r.err;
        const Wav w = readWav(dir / "o.wav");
        std::vector<double> p;
        // Skip the first 0.2 s (the filters settle); one second gives 1 Hz bins.
        for (const Source& s : sources) p.push_back(tonePower(w, s.hz, w.rate / 5, w.frames()));
        return p;
    };
    const std::vector<double> all = powers("");
    for (size_t i = 0; i < 4; ++i) ASSERT_GT(all[i], 1e4) << sources[i].letter;
    for (size_t muted = 0; muted < 4; ++muted) {
        std::string rest;
        for (size_t i = 0; i < 4; ++i)
            if (i != muted) rest += sources[i].letter;
        SCOPED_TRACE("--voices " + rest);
        const std::vector<double> p = powers(rest);
        for (size_t i = 0; i < 4; ++i) {
            if (i == muted) {
                EXPECT_LT(p[i], all[i] * 1e-3) << sources[i].letter << " still sounds";
            } else {
                EXPECT_GT(p[i], all[i] * 0.25) << sources[i].letter << " lost";
            }
        }
    }
    const std::vector<double> solo = powers("a");
    EXPECT_GT(solo[0], all[0] * 0.25);
    for (size_t i = 1; i < 4; ++i) EXPECT_LT(solo[i], all[i] * 1e-3) << sources[i].letter;
}

TEST_F(Sndhtool, StandardOutputGivesTheSameBytesAsAFile) {
    // Fixed length; a length found by the silence; a tagged length with a fade.
    for (const std::string& args :
         {"render " + tune("voices") + " --seconds 2", "render " + tune("multi") + " --subtune 3",
          "render " + tune("multi") + " --subtune 1 --rate 48000"}) {
        SCOPED_TRACE(args);
        const Outcome file = run(args + " --out o.wav --quiet");
        ASSERT_EQ(file.code, 0) << file.err;
        const Outcome piped = run(args + " --out -");
        ASSERT_EQ(piped.code, 0) << piped.err;
        EXPECT_TRUE(piped.err.empty()) << piped.err;
        const std::string expected = readText(dir / "o.wav");
        EXPECT_GT(expected.size(), 44u);
        EXPECT_TRUE(piped.out == expected) << piped.out.size() << " bytes vs " << expected.size();
    }
}

TEST_F(Sndhtool, DevicesAndLinksAreWrittenThroughNotReplaced) {
    const Outcome toNull = run("render " + tune("multi") + " --subtune 3 --out /dev/null --quiet");
    EXPECT_EQ(toNull.code, 0) << toNull.err;
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    fs::create_directory(dir / "real");
    fs::create_symlink("real/tune.wav", dir / "link.wav");
    const Outcome viaLink = run("render " + tune("time") + " --out link.wav --quiet");
    EXPECT_EQ(viaLink.code, 0) << viaLink.err;
    EXPECT_TRUE(fs::is_symlink(dir / "link.wav"));
    EXPECT_NEAR(readWav(dir / "real/tune.wav").seconds(), 3.0, 1e-9);
    EXPECT_EQ(files(), (std::vector<std::string>{"real/tune.wav"}));
}

TEST_F(Sndhtool, PlaysWithoutASoundCardOnTheDummyDriver) {
    const Outcome r =
        run("play " + tune("multi") + " --subtune 3 --seconds 0.5", "SDL_AUDIODRIVER=dummy");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("sub-tune 3/3, 0:00.5"), std::string::npos) << r.out;
    EXPECT_TRUE(r.err.empty()) << r.err;
}

TEST_F(Sndhtool, PlayKeysSkipPauseAndQuit) {
    // Keys typed on a terminal (script(1) gives the tool one): next sub-tune, pause, quit, long
    // before the second sub-tune's 3 s are over.
    const fs::path out = dir / "play.txt";
    const std::string cmd = "(sleep 0.5; printf n; sleep 0.5; printf ' '; sleep 0.5; printf q) | "
                            "SDL_AUDIODRIVER=dummy timeout -k 5 30 script -qec " +
                            quote(quote(exe) + " play " + tune("multi")) + " /dev/null >" +
                            quote(out.string()) + " 2>&1";
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string shown = readText(out);
    EXPECT_NE(shown.find(" 1/3 "), std::string::npos) << shown;
    EXPECT_NE(shown.find(" 2/3 "), std::string::npos) << shown;
    EXPECT_NE(shown.find("paused"), std::string::npos) << shown;
    EXPECT_EQ(shown.find(" 3/3 "), std::string::npos) << shown;
}

TEST_F(Sndhtool, RendersTheSharedTunes) {
    // Every real tune, ICE-packed or plain, renders through the folder path without a failure.
    const Outcome r =
        run("render " + quote(shared + "/sndh") + " --out-dir out --seconds 2", "", 300);
    EXPECT_EQ(r.code, 0) << r.err;
    size_t tunesIn = 0;
    for (const auto& e : fs::directory_iterator(shared + "/sndh"))
        tunesIn += e.path().extension() == ".sndh";
    ASSERT_GT(tunesIn, 0u);
    size_t wavs = 0;
    for (const auto& e : fs::directory_iterator(dir / "out")) {
        EXPECT_NEAR(readWav(e.path()).seconds(), 2.0, 1e-9) << e.path();
        ++wavs;
    }
    EXPECT_EQ(wavs, tunesIn);
}

} // namespace
