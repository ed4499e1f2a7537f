// spectrogram: draws a WAV file's spectrogram as a PNG picture.
//   spectrogram IN.wav OUT.png [--width N] [--height N]
// Time runs left to right (a faint line every 10 seconds), frequency bottom to top on a
// logarithmic scale from 40 Hz to 12 kHz (a faint line at every A from 55 Hz); the colour is the
// level from 65 dB below the loudest point (black) up to it (white), in 13 steps of 5 dB.
#include "support/png/png_writer.h"
#include "wav_read.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr size_t kFft = 4096;
constexpr double kLowHz = 40.0;
constexpr double kHighHz = 12000.0;
constexpr double kRangeDb = 65.0;
// Levels are drawn in this many steps (few colours keep the picture small).
constexpr int kSteps = 13;

void fft(std::vector<std::complex<double>>& a) {
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const double angle = -2.0 * std::numbers::pi / static_cast<double>(len);
        const std::complex<double> step(std::cos(angle), std::sin(angle));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> w(1.0);
            for (size_t k = 0; k < len / 2; ++k) {
                const auto u = a[i + k];
                const auto v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= step;
            }
        }
    }
}

// Black, deep blue, purple, red, orange, yellow, white.
uint32_t colour(double t) {
    static const double stops[][3] = {{0, 0, 0},      {20, 10, 90},   {110, 20, 140}, {200, 40, 60},
                                      {245, 130, 20}, {250, 220, 60}, {255, 255, 255}};
    constexpr int kLast = 6;
    t = std::clamp(t, 0.0, 1.0) * kLast;
    const int i = std::min(static_cast<int>(t), kLast - 1);
    const double f = t - i;
    uint32_t c = 0;
    for (int k = 0; k < 3; ++k) {
        const double v = stops[i][k] + (stops[i + 1][k] - stops[i][k]) * f;
        c |= static_cast<uint32_t>(std::lround(v)) << (8 * k);
    }
    return c;
}

bool number(const char* text, int lo, int hi, int& out) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != 0 || v < lo || v > hi) return false;
    out = static_cast<int>(v);
    return true;
}

// The picture's size: its default, and the range the options take.
constexpr int kDefaultWidth = 1024, kMinWidth = 64, kMaxWidth = 4096;
constexpr int kDefaultHeight = 256, kMinHeight = 64, kMaxHeight = 2048;
// Guides: a dotted line every kGuideSeconds, and one at every A from kGuideHz up.
constexpr int kGuideSeconds = 10;
constexpr double kGuideHz = 55.0;
constexpr uint32_t kTimeGuideColour = 0x606060;
constexpr uint32_t kPitchGuideColour = 0x404040;
// Below any level a 16-bit sample makes: keeps log10 finite on silence.
constexpr double kFloor = 1e-12;

int usage() {
    std::fprintf(stderr, "usage: spectrogram IN.wav OUT.png [--width %d..%d] [--height %d..%d]\n",
                 kMinWidth, kMaxWidth, kMinHeight, kMaxHeight);
    return 2;
}

// The options after IN.wav OUT.png. Returns false after saying what is wrong.
bool parseSize(int argc, char** argv, int& width, int& height) {
    for (int i = 3; i < argc; i += 2) {
        if (i + 1 >= argc) return false;
        bool ok = false;
        if (std::strcmp(argv[i], "--width") == 0)
            ok = number(argv[i + 1], kMinWidth, kMaxWidth, width);
        if (std::strcmp(argv[i], "--height") == 0)
            ok = number(argv[i + 1], kMinHeight, kMaxHeight, height);
        if (!ok) {
            std::fprintf(stderr, "spectrogram: bad option %s %s\n", argv[i], argv[i + 1]);
            return false;
        }
    }
    return true;
}

// Reads and decodes the WAV file at path. Returns false after saying why it cannot.
bool loadWav(const char* path, spectrogram::Wav& wav) {
    std::vector<uint8_t> bytes;
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) {
        std::ifstream in(path, std::ios::binary);
        if (in) bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    if (bytes.empty()) {
        std::fprintf(stderr, "spectrogram: cannot read %s\n", path);
        return false;
    }
    const std::string fault = spectrogram::readWav(bytes.data(), bytes.size(), wav);
    if (!fault.empty()) {
        std::fprintf(stderr, "spectrogram: %s: %s\n", path, fault.c_str());
        return false;
    }
    return true;
}

// The Hann-windowed spectrum of kFft samples centred on `centre` (zeros beyond the ends).
void spectrumAt(const std::vector<float>& mono, double centre,
                std::vector<std::complex<double>>& a) {
    const double count = static_cast<double>(mono.size());
    for (size_t i = 0; i < kFft; ++i) {
        const double at = centre - kFft / 2.0 + static_cast<double>(i);
        const double s = at >= 0 && at < count ? mono[static_cast<size_t>(at)] : 0.0;
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / kFft);
        a[i] = s * w;
    }
    fft(a);
}

// Level in dB per column and row (row 0 at the top); each row takes the strongest bin of its
// band. Returns the loudest level.
double levelsOf(const spectrogram::Wav& wav, int width, int height, std::vector<double>& levels) {
    const double binHz = static_cast<double>(wav.rate) / kFft;
    levels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0.0);
    std::vector<std::complex<double>> a(kFft);
    double loudest = -1e9;
    const size_t count = wav.mono.size();
    for (int x = 0; x < width; ++x) {
        spectrumAt(wav.mono, (x + 0.5) * static_cast<double>(count) / width, a);
        for (int y = 0; y < height; ++y) {
            const double top = 1.0 - static_cast<double>(y) / height;
            const double bottom = 1.0 - static_cast<double>(y + 1) / height;
            const double fHigh = kLowHz * std::pow(kHighHz / kLowHz, top);
            const double fLow = kLowHz * std::pow(kHighHz / kLowHz, bottom);
            size_t b0 = static_cast<size_t>(std::floor(fLow / binHz));
            size_t b1 = static_cast<size_t>(std::ceil(fHigh / binHz));
            b1 = std::min(b1, kFft / 2);
            b0 = std::min(b0, b1);
            double m = 0;
            for (size_t b = b0; b <= b1; ++b) m = std::max(m, std::abs(a[b]));
            const double db = 20.0 * std::log10(m + kFloor);
            levels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
                db;
            loudest = std::max(loudest, db);
        }
    }
    return loudest;
}

// The levels in colour, with the time and pitch guides over them.
std::vector<uint32_t> paint(const std::vector<double>& levels, double loudest, double seconds,
                            int width, int height) {
    std::vector<uint32_t> pixels(levels.size());
    for (size_t i = 0; i < levels.size(); ++i)
        pixels[i] = colour(std::floor((levels[i] - (loudest - kRangeDb)) / kRangeDb * kSteps) /
                           (kSteps - 1));
    for (int s = kGuideSeconds; s < seconds; s += kGuideSeconds) {
        const int x = static_cast<int>(s / seconds * width);
        for (int y = 0; y < height; y += 2)
            pixels[static_cast<size_t>(y * width + x)] = kTimeGuideColour;
    }
    for (double f = kGuideHz; f < kHighHz; f *= 2) {
        const int y =
            static_cast<int>((1.0 - std::log(f / kLowHz) / std::log(kHighHz / kLowHz)) * height);
        for (int x = 0; x < width; x += 3)
            pixels[static_cast<size_t>(y * width + x)] = kPitchGuideColour;
    }
    return pixels;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    int width = kDefaultWidth, height = kDefaultHeight;
    if (!parseSize(argc, argv, width, height)) return usage();
    spectrogram::Wav wav;
    if (!loadWav(argv[1], wav)) return 1;
    std::vector<double> levels;
    const double loudest = levelsOf(wav, width, height, levels);
    const double seconds = static_cast<double>(wav.mono.size()) / wav.rate;
    const std::vector<uint32_t> pixels = paint(levels, loudest, seconds, width, height);
    if (!intro::png::writePngFile(argv[2], width, height, pixels.data())) {
        std::fprintf(stderr, "spectrogram: cannot write %s\n", argv[2]);
        return 1;
    }
    std::printf("%s: %.1f s, %d x %d\n", argv[2], seconds, width, height);
    return 0;
}
