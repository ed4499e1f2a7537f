// Checks over the calls the music binding's stand-in recorded, for the tests of the launcher, the
// splash and the whole run.
#pragma once

#include "tests/doubles/fake_music.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fakemusic {

// Whether calls[at] and calls[at + 1] start a tune as the launcher and the splash do: all `size`
// bytes from `data` as sub-tune 1, then the volume set to 100.
inline ::testing::AssertionResult startsTune(const std::vector<Call>& calls, size_t at,
                                             const uint8_t* data, size_t size) {
    constexpr int32_t subTune = 1;
    constexpr int32_t volume = 100;
    if (calls.size() < at + 2) return ::testing::AssertionFailure() << "too few calls";
    const Call& play = calls[at];
    const Call& setVolume = calls[at + 1];
    if (play.op != Op::playTune || play.data != data || play.first != static_cast<int32_t>(size) ||
        play.second != subTune)
        return ::testing::AssertionFailure() << "call " << at << " is not playTune of the tune's "
                                             << size << " bytes, sub-tune 1";
    if (setVolume.op != Op::setTuneVolume || setVolume.first != volume)
        return ::testing::AssertionFailure() << "call " << at + 1 << " is not setTuneVolume(100)";
    return ::testing::AssertionSuccess();
}

} // namespace fakemusic
