#include "audio/tone.h"

#include "audio/dsp_math.h"

namespace replay::audio {

namespace {

struct Coefficients {
    double b0, b1, a0, a1;
};

// H(s) with s normalised to the pre-warped corner, s = (1/k)(1 - z^-1)/(1 + z^-1):
// low shelf  (s + g)/(s + 1/g), high shelf  g^2 (s + 1/g)/(s + g), where g = sqrt(gain).
Coefficients shelf(double rate, double cornerHz, int db, bool high) {
    const double w = dsp::kPi * cornerHz / rate;
    const double k = dsp::sine(w) / dsp::sine(w + dsp::kPi / 2.0);
    const double g = dsp::power(10.0, db / 40.0);
    const double zero = high ? 1.0 / g : g, pole = high ? g : 1.0 / g;
    const double scale = high ? g * g : 1.0;
    Coefficients c;
    c.b0 = scale * (1.0 / k + zero);
    c.b1 = scale * (zero - 1.0 / k);
    c.a0 = 1.0 / k + pole;
    c.a1 = pole - 1.0 / k;
    return c;
}

} // namespace

void ToneControl::configure(double rate, double bassCornerHz, double trebleCornerHz) {
    rate_ = rate;
    bassHz_ = bassCornerHz;
    trebleHz_ = trebleCornerHz;
    designed_ = false;
    set(bassDb_, trebleDb_);
    reset();
}

void ToneControl::set(int bassDb, int trebleDb) {
    if (bassDb == bassDb_ && trebleDb == trebleDb_ && designed_) return;
    designed_ = rate_ > 0.0;
    bassDb_ = bassDb;
    trebleDb_ = trebleDb;
    if (rate_ <= 0.0) return;
    auto stage = [](const Coefficients& c) {
        return Stage{static_cast<float>(c.b0 / c.a0), static_cast<float>(c.b1 / c.a0),
                     static_cast<float>(c.a1 / c.a0)};
    };
    bass_ = stage(shelf(rate_, bassHz_, bassDb, false));
    treble_ = stage(shelf(rate_, trebleHz_, trebleDb, true));
}

void ToneControl::reset() {
    for (auto& channel : memory_)
        for (auto& m : channel) m = Memory{};
}

void ToneControl::process(float* left, float* right, size_t n) {
    float* const channels[2] = {left, right};
    for (int c = 0; c < 2; ++c) {
        float* const x = channels[c];
        Memory bass = memory_[c][0], treble = memory_[c][1];
        for (size_t i = 0; i < n; ++i) x[i] = step(treble_, treble, step(bass_, bass, x[i]));
        memory_[c][0] = bass;
        memory_[c][1] = treble;
    }
}

} // namespace replay::audio
