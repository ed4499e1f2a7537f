// A two-band tone control (bass and treble shelves) for one or two channels.
//
// Each band is a first-order shelf: unity gain on the far side of its corner, the set gain on
// its own side, the transition centred (on a logarithmic frequency scale) on the corner. The
// analogue shelves are mapped to the sampled ones by the bilinear transform with the corner
// pre-warped, so the corner and both plateaus are exact at any rate; the slope between them is
// that of a single pole and zero. At 0 dB for both bands the control is left out altogether.
#pragma once

#include <cstddef>

namespace replay::audio {

class ToneControl {
  public:
    // Corners in Hz of the bass and treble shelves, at the given sample rate.
    void configure(double rate, double bassCornerHz, double trebleCornerHz);
    // Gains in dB of the two bands; the filters' memories are kept across a change, and the same
    // settings again cost nothing.
    void set(int bassDb, int trebleDb);
    void reset();
    bool flat() const { return bassDb_ == 0 && trebleDb_ == 0; }
    void process(float* left, float* right, size_t n);

  private:
    struct Stage { // y = b0 x + b1 x1 - a1 y1
        float b0 = 1.0f, b1 = 0.0f, a1 = 0.0f;
    };
    struct Memory {
        float x1 = 0.0f, y1 = 0.0f;
    };
    static float step(const Stage& s, Memory& m, float x) {
        const float y = s.b0 * x + s.b1 * m.x1 - s.a1 * m.y1;
        m.x1 = x;
        m.y1 = y;
        return y;
    }

    double rate_ = 0.0, bassHz_ = 0.0, trebleHz_ = 0.0;
    int bassDb_ = 0, trebleDb_ = 0;
    bool designed_ = false; // the stages hold the filters for the settings above
    Stage bass_, treble_;
    Memory memory_[2][2]; // [channel][bass, treble]
};

} // namespace replay::audio
