// Fuzz target for the C library: any bytes as a tune, probed, opened at the first byte's
// sub-tune, rendered a little, seeked back and measured against a short fixed length.
#include "osme/osme.h"

#include <cstddef>
#include <cstdint>

namespace {
constexpr size_t kFrames = 512;
constexpr double kSeconds = 0.05;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    osme_probe(data, size);
    const int subtune = size > 0 ? data[0] % 4 : 0;
    int status = 0;
    osme_tune* tune = osme_open(data, size, subtune, 44100, &status);
    if (!tune) return 0;
    int16_t pcm[2 * kFrames];
    size_t n = 0;
    osme_set_length(tune, kSeconds, 0);
    osme_select(tune, 0);
    osme_render_s16(tune, pcm, kFrames, &n);
    osme_seek(tune, 10);
    uint64_t frames = 0;
    osme_length(tune, &frames);
    osme_subtune_name(tune, 1);
    osme_close(tune);
    return 0;
}
