// The play command: the tune on the audio device through SDL, the time against the length and
// the three voices' levels on one line, and keys to pause, skip and quit.
#include "render.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#ifdef SNDHTOOL_HAVE_SDL
#include <SDL.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace sndhtool {

#ifdef SNDHTOOL_HAVE_SDL

namespace {

constexpr size_t bytesPerFrame = 2 * sizeof(int16_t);
// The rate asked of the device (it may choose another within the library's range), and its
// buffer in frames: about 21 ms at that rate, short enough for the keys to feel immediate.
constexpr int deviceRate = 48000;
constexpr Uint16 deviceFrames = 1024;
// How long the main loop sleeps between looks at the keys and updates of the status line.
constexpr Uint32 pollMilliseconds = 40;
// The voices' levels run 0 to 15 (the sound chip's 4-bit amplitude).
constexpr int maxLevel = 15;

// What the audio callback shares with the main loop; touched only under the device lock. The
// sub-tune plays by the shared length rule, as render writes it.
struct Playback {
    playout::Playout play;
    bool started = false;
    bool finished = false;
};

void fillAudio(void* user, Uint8* stream, int len) {
    Playback& p = *static_cast<Playback*>(user);
    const size_t frames = static_cast<size_t>(len) / bytesPerFrame;
    size_t made = 0;
    if (p.started && !p.finished)
        made = playout::pullPlayout(p.play, reinterpret_cast<int16_t*>(stream), frames);
    if (made < frames) {
        p.finished = true;
        std::memset(stream + made * bytesPerFrame, 0, (frames - made) * bytesPerFrame);
    }
}

void silentLog(void*, int, SDL_LogPriority, const char*) {}

// Keys from a terminal, without echo or waiting for Enter; restored on destruction.
struct Keyboard {
    bool active = false;
    termios saved{};
    int savedFlags = 0;

    Keyboard() {
        if (!::isatty(STDIN_FILENO) || ::tcgetattr(STDIN_FILENO, &saved) != 0) return;
        termios raw = saved;
        raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        raw.c_cc[VMIN] = 0;
        raw.c_cc[VTIME] = 0;
        savedFlags = ::fcntl(STDIN_FILENO, F_GETFL);
        active = ::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
    }
    ~Keyboard() {
        if (active) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    }
    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;

    // One of ' ', 'n', 'p', 'q', '1'..'4', or 0.
    char read() const {
        if (!active) return 0;
        char buf[16];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) return 0;
        if (n >= 3 && buf[0] == '\033' && buf[1] == '[') {
            if (buf[2] == 'C') return 'n';
            if (buf[2] == 'D') return 'p';
            return 0;
        }
        switch (buf[0]) {
        case ' ':
            return ' ';
        case 'n':
        case 'N':
            return 'n';
        case 'p':
        case 'P':
        case 'b':
        case 'B':
            return 'p';
        case 'q':
        case 'Q':
        case '\033':
            return 'q';
        case '1':
        case '2':
        case '3':
        case '4':
            return buf[0];
        default:
            return 0;
        }
    }
};

std::string levelBar(int level) {
    return std::string(static_cast<size_t>(level), '#') +
           std::string(static_cast<size_t>(maxLevel - level), '.');
}

// Opens the default device for 16-bit stereo with the sound system's own messages kept off the
// terminal; returns 0 and the reason when there is none.
SDL_AudioDeviceID openDevice(Playback& playback, SDL_AudioSpec& have, std::string& reason) {
    SDL_LogSetOutputFunction(silentLog, nullptr);
    std::fflush(stderr);
    const int savedErr = ::dup(STDERR_FILENO);
    const int devNull = ::open("/dev/null", O_WRONLY);
    if (savedErr >= 0 && devNull >= 0) ::dup2(devNull, STDERR_FILENO);
    SDL_AudioDeviceID dev = 0;
    if (SDL_Init(SDL_INIT_AUDIO) != 0) {
        reason = SDL_GetError();
    } else {
        SDL_AudioSpec want{};
        want.freq = deviceRate;
        want.format = AUDIO_S16SYS;
        want.channels = 2;
        want.samples = deviceFrames;
        want.callback = fillAudio;
        want.userdata = &playback;
        dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
        if (dev == 0) {
            reason = SDL_GetError();
        } else if (have.freq < replay::minOutputRate || have.freq > replay::maxOutputRate) {
            reason = "the device runs at " + std::to_string(have.freq) + " Hz";
            SDL_CloseAudioDevice(dev);
            dev = 0;
        }
    }
    if (savedErr >= 0 && devNull >= 0) ::dup2(savedErr, STDERR_FILENO);
    if (savedErr >= 0) ::close(savedErr);
    if (devNull >= 0) ::close(devNull);
    return dev;
}

// A tune on the open device: the player, what the keys have changed, and the status line.
struct Deck {
    const Options& o;
    const Tune& tune;
    Playback& playback;
    SDL_AudioDeviceID dev;
    int rate;
    replay::Player& player;
    uint32_t voices;
    bool showLine; // a terminal: one status line, rewritten in place
    Keyboard keys;
    bool paused = false;
    bool quit = false;
};

// Ends the status line before a message on standard error.
void clearLine(const Deck& d) {
    if (d.showLine) std::printf("\r\033[K");
    std::fflush(stdout);
}

// Starts `subtune` under the device lock; returns the library's status.
int startSubtune(Deck& d, int subtune, const LengthPlan& plan) {
    SDL_LockAudioDevice(d.dev);
    const int status = d.player.start(d.tune.bytes.data(), d.tune.bytes.size(), subtune);
    d.playback.started = status == replay::statusOk;
    if (d.playback.started) playout::beginPlayout(d.playback.play, d.player, plan);
    d.playback.finished = !d.playback.started;
    SDL_UnlockAudioDevice(d.dev);
    return status;
}

// The time against the length, each voice's level (or - when off), DMA off and paused.
void showStatus(const Deck& d, int subtune, double played, const LengthPlan& plan) {
    std::printf("\r\033[K %2d/%-2d %s / %s", subtune, d.tune.info.subtuneCount,
                clockText(played).c_str(), clockText(plan.seconds).c_str());
    for (int v = 0; v < replay::voiceCount; ++v) {
        const bool on = d.voices & (1u << v);
        std::printf("  %c %s", on ? 'A' + v : '-',
                    levelBar(on ? d.player.channelLevel(v) : 0).c_str());
    }
    if (!(d.voices & replay::voiceMaskDma)) std::printf("  (DMA off)");
    if (d.paused) std::printf("  paused");
    std::fflush(stdout);
}

// Acts on a key that pauses or toggles a voice.
void toggle(Deck& d, char key) {
    if (key == ' ') {
        d.paused = !d.paused;
        SDL_PauseAudioDevice(d.dev, d.paused ? 1 : 0);
    }
    if (key >= '1' && key <= '4') {
        d.voices ^= 1u << (key - '1');
        SDL_LockAudioDevice(d.dev);
        d.player.setVoiceMask(d.voices);
        SDL_UnlockAudioDevice(d.dev);
    }
}

// Plays the started sub-tune until it ends, a key moves on or quits, or a signal comes;
// returns the sub-tune to play next.
int listen(Deck& d, int subtune, const LengthPlan& plan) {
    SDL_PauseAudioDevice(d.dev, d.paused ? 1 : 0);
    for (;;) {
        SDL_Delay(pollMilliseconds);
        const char key = interrupted.load() ? 'q' : d.keys.read();
        if (key == 'q') {
            d.quit = true;
            return subtune + 1;
        }
        if (key == 'n') return subtune + 1;
        if (key == 'p') return std::max(1, subtune - 1);
        toggle(d, key);
        SDL_LockAudioDevice(d.dev);
        const double played = static_cast<double>(d.playback.play.emitted) / d.rate;
        const bool finished = d.playback.finished;
        SDL_UnlockAudioDevice(d.dev);
        if (d.showLine) showStatus(d, subtune, played, plan);
        if (finished) return subtune + 1;
    }
}

// Plays one sub-tune through; returns the next one, or the same when it did not start (after
// saying why).
int playSubtune(Deck& d, int subtune, bool& started) {
    const LengthPlan plan = planLength(d.tune.info, subtune, d.o);
    const int status = startSubtune(d, subtune, plan);
    started = status == replay::statusOk;
    if (!started) {
        clearLine(d);
        std::fprintf(stderr, "sndhtool: %s: sub-tune %d: %s\n", d.tune.path.c_str(), subtune,
                     replay::statusText(status));
        return subtune;
    }
    if (!d.showLine)
        std::printf("sub-tune %d/%d, %s%s\n", subtune, d.tune.info.subtuneCount,
                    plan.endOnSilence ? "up to " : "", clockText(plan.seconds).c_str());
    std::fflush(stdout);
    const int next = listen(d, subtune, plan);
    SDL_LockAudioDevice(d.dev);
    const bool neverSounded = d.playback.play.neverSounded;
    SDL_UnlockAudioDevice(d.dev);
    if (neverSounded) {
        clearLine(d);
        std::fprintf(stderr,
                     "sndhtool: warning: %s: sub-tune %d made no sound in %s (no length tag: "
                     "silence up to the most an untagged tune plays)\n",
                     d.tune.path.c_str(), subtune, clockText(plan.seconds).c_str());
    }
    return next;
}

// Goes through the sub-tunes from the first asked for, as the keys lead, until the list runs
// out or the user quits. Returns exitTune when the first one did not start and no later one
// in the forward direction did either; exitOk otherwise.
int playSubtunes(Deck& d) {
    const int count = d.tune.info.subtuneCount;
    const int first = d.o.subtune ? d.o.subtune : d.tune.info.defaultSubtune;
    int subtune = first;
    int direction = 1;
    int result = exitOk;
    while (!d.quit && subtune >= 1 && subtune <= count) {
        bool started = false;
        const int next = playSubtune(d, subtune, started);
        if (!started) {
            if (subtune == first && direction == 1 && result == exitOk) result = exitTune;
            subtune += direction;
            continue;
        }
        result = exitOk;
        direction = next >= subtune ? 1 : -1;
        subtune = next;
    }
    return result;
}

} // namespace

int runPlay(const Options& o) {
    Tune tune;
    std::string error;
    if (const int code = loadTune(o.files[0], tune, error); code != exitOk) {
        std::fprintf(stderr, "sndhtool: %s\n", error.c_str());
        return code;
    }
    if (o.subtune > tune.info.subtuneCount) {
        std::fprintf(stderr, "sndhtool: %s: sub-tune %d does not exist (the tune has %d)\n",
                     tune.path.c_str(), o.subtune, tune.info.subtuneCount);
        return exitTune;
    }
    Playback playback;
    SDL_AudioSpec have{};
    std::string reason;
    const SDL_AudioDeviceID dev = openDevice(playback, have, reason);
    if (dev == 0) {
        std::fprintf(stderr,
                     "sndhtool: no audio device to play on (%s); render --out FILE.wav "
                     "writes the tune to a file instead\n",
                     reason.empty() ? "none found" : reason.c_str());
        SDL_Quit();
        return exitNoAudio;
    }
    replay::Player player(have.freq);
    player.setVoiceMask(o.voices);
    Deck deck{o, tune, playback, dev, have.freq, player, o.voices, ::isatty(STDOUT_FILENO) != 0,
              {}};
    std::printf("%s - %s\n", tune.info.composer, tune.info.title);
    const int result = playSubtunes(deck);
    if (deck.showLine) std::printf("\n");
    std::fflush(stdout);
    SDL_CloseAudioDevice(dev);
    SDL_Quit();
    if (interrupted.load()) return exitInterrupted;
    return result;
}

#else

int runPlay(const Options&) {
    std::fprintf(stderr, "sndhtool: built without audio support (SDL2); render --out FILE.wav "
                         "writes the tune to a file instead\n");
    return exitNoAudio;
}

#endif

} // namespace sndhtool
