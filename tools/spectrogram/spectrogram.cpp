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

int usage() {
    std::fprintf(stderr,
                 "usage: spectrogram IN.wav OUT.png [--width 64..4096] [--height 64..2048]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    int width = 1024, height = 256;
    for (int i = 3; i < argc; i += 2) {
        if (i + 1 >= argc) return usage();
        bool ok = false;
        if (std::strcmp(argv[i], "--width") == 0) ok = number(argv[i + 1], 64, 4096, width);
        if (std::strcmp(argv[i], "--height") == 0) ok = number(argv[i + 1], 64, 2048, height);
        if (!ok) {
            std::fprintf(stderr, "spectrogram: bad option %s %s\n", argv[i], argv[i + 1]);
            return usage();
        }
    }
    std::vector<uint8_t> bytes;
    std::error_code ec;
    if (std::filesystem::is_regular_file(argv[1], ec)) {
        std::ifstream in(argv[1], std::ios::binary);
        if (in) bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    if (bytes.empty()) {
        std::fprintf(stderr, "spectrogram: cannot read %s\n", argv[1]);
        return 1;
    }
    spectrogram::Wav wav;
    const std::string fault = spectrogram::readWav(bytes.data(), bytes.size(), wav);
    if (!fault.empty()) {
        std::fprintf(stderr, "spectrogram: %s: %s\n", argv[1], fault.c_str());
        return 1;
    }

    // Level in dB per column and row; each row takes the strongest bin of its band.
    const double binHz = static_cast<double>(wav.rate) / kFft;
    std::vector<double> levels(static_cast<size_t>(width) * static_cast<size_t>(height));
    std::vector<std::complex<double>> a(kFft);
    double loudest = -1e9;
    const size_t count = wav.mono.size();
    for (int x = 0; x < width; ++x) {
        const double centre = (x + 0.5) * static_cast<double>(count) / width;
        for (size_t i = 0; i < kFft; ++i) {
            const double at = centre - kFft / 2.0 + static_cast<double>(i);
            const double s = at >= 0 && at < static_cast<double>(count)
                                 ? wav.mono[static_cast<size_t>(at)]
                                 : 0.0;
            const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / kFft);
            a[i] = s * w;
        }
        fft(a);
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
            const double db = 20.0 * std::log10(m + 1e-12);
            levels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
                db;
            loudest = std::max(loudest, db);
        }
    }
    std::vector<uint32_t> pixels(levels.size());
    for (size_t i = 0; i < levels.size(); ++i)
        pixels[i] = colour(std::floor((levels[i] - (loudest - kRangeDb)) / kRangeDb * kSteps) /
                           (kSteps - 1));
    // Guides: every 10 s and every A.
    const double seconds = static_cast<double>(count) / wav.rate;
    for (int s = 10; s < seconds; s += 10) {
        const int x = static_cast<int>(s / seconds * width);
        for (int y = 0; y < height; y += 2) pixels[static_cast<size_t>(y * width + x)] = 0x606060;
    }
    for (double f = 55.0; f < kHighHz; f *= 2) {
        const int y =
            static_cast<int>((1.0 - std::log(f / kLowHz) / std::log(kHighHz / kLowHz)) * height);
        for (int x = 0; x < width; x += 3) pixels[static_cast<size_t>(y * width + x)] = 0x404040;
    }
    if (!intro::png::writePngFile(argv[2], width, height, pixels.data())) {
        std::fprintf(stderr, "spectrogram: cannot write %s\n", argv[2]);
        return 1;
    }
    std::printf("%s: %.1f s, %d x %d\n", argv[2], seconds, width, height);
    return 0;
}
