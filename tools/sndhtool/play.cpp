// The play command: the tune on the audio device through SDL, the time against the length and
// the three voices' levels on one line, and keys to pause, skip and quit.
#include "render.h"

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
           std::string(static_cast<size_t>(15 - level), '.');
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
        want.freq = 48000;
        want.format = AUDIO_S16SYS;
        want.channels = 2;
        want.samples = 1024;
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

} // namespace

int runPlay(const Options& o) {
    Tune tune;
    std::string error;
    if (const int code = loadTune(o.files[0], tune, error); code != exitOk) {
        std::fprintf(stderr, "sndhtool: %s\n", error.c_str());
        return code;
    }
    const int count = tune.info.subtuneCount;
    if (o.subtune > count) {
        std::fprintf(stderr, "sndhtool: %s: sub-tune %d does not exist (the tune has %d)\n",
                     tune.path.c_str(), o.subtune, count);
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
    uint32_t voices = o.voices;
    player.setVoiceMask(voices);
    const bool showLine = ::isatty(STDOUT_FILENO) != 0;
    Keyboard keys;

    int subtune = o.subtune ? o.subtune : tune.info.defaultSubtune;
    int direction = 1;
    int result = exitOk;
    bool quit = false;
    bool paused = false;
    std::printf("%s - %s\n", tune.info.composer, tune.info.title);
    while (!quit && subtune >= 1 && subtune <= count) {
        const LengthPlan plan = planLength(tune.info, subtune, o);
        SDL_LockAudioDevice(dev);
        const int status = player.start(tune.bytes.data(), tune.bytes.size(), subtune);
        playback.started = status == replay::statusOk;
        if (playback.started) playout::beginPlayout(playback.play, player, plan);
        playback.finished = !playback.started;
        SDL_UnlockAudioDevice(dev);
        if (status != replay::statusOk) {
            if (showLine) std::printf("\r\033[K");
            std::fflush(stdout);
            std::fprintf(stderr, "sndhtool: %s: sub-tune %d: %s\n", tune.path.c_str(), subtune,
                         replay::statusText(status));
            if (subtune == (o.subtune ? o.subtune : tune.info.defaultSubtune) && direction == 1 &&
                result == exitOk)
                result = exitTune;
            subtune += direction;
            continue;
        }
        result = exitOk;
        if (!showLine)
            std::printf("sub-tune %d/%d, %s%s\n", subtune, count, plan.endOnSilence ? "up to " : "",
                        clockText(plan.seconds).c_str());
        std::fflush(stdout);
        SDL_PauseAudioDevice(dev, paused ? 1 : 0);
        int next = subtune + 1;
        for (;;) {
            SDL_Delay(40);
            if (interrupted.load()) {
                quit = true;
                break;
            }
            const char key = keys.read();
            if (key == 'q') {
                quit = true;
                break;
            }
            if (key == 'n' || key == 'p') {
                next = key == 'n' ? subtune + 1 : subtune - 1;
                if (next < 1) next = 1;
                break;
            }
            if (key == ' ') {
                paused = !paused;
                SDL_PauseAudioDevice(dev, paused ? 1 : 0);
            }
            if (key >= '1' && key <= '4') {
                voices ^= 1u << (key - '1');
                SDL_LockAudioDevice(dev);
                player.setVoiceMask(voices);
                SDL_UnlockAudioDevice(dev);
            }
            SDL_LockAudioDevice(dev);
            const double played = static_cast<double>(playback.play.emitted) / have.freq;
            const bool finished = playback.finished;
            SDL_UnlockAudioDevice(dev);
            if (showLine) {
                std::printf("\r\033[K %2d/%-2d %s / %s", subtune, count, clockText(played).c_str(),
                            clockText(plan.seconds).c_str());
                for (int v = 0; v < replay::voiceCount; ++v) {
                    const bool on = voices & (1u << v);
                    std::printf("  %c %s", on ? 'A' + v : '-',
                                levelBar(on ? player.channelLevel(v) : 0).c_str());
                }
                if (!(voices & replay::voiceMaskDma)) std::printf("  (DMA off)");
                if (paused) std::printf("  paused");
                std::fflush(stdout);
            }
            if (finished) break;
        }
        SDL_LockAudioDevice(dev);
        const bool neverSounded = playback.play.neverSounded;
        SDL_UnlockAudioDevice(dev);
        if (neverSounded) {
            if (showLine) std::printf("\r\033[K");
            std::fflush(stdout);
            std::fprintf(stderr,
                         "sndhtool: warning: %s: sub-tune %d made no sound in %s (no length tag: "
                         "silence up to the most an untagged tune plays)\n",
                         tune.path.c_str(), subtune, clockText(plan.seconds).c_str());
        }
        direction = next >= subtune ? 1 : -1;
        subtune = next;
    }
    if (showLine) std::printf("\n");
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
