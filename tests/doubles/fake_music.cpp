#include "tests/doubles/fake_music.h"

#include "music/music.h"

#include <cstdio>

namespace {

std::vector<fakemusic::Call>& log() {
    static std::vector<fakemusic::Call> calls;
    return calls;
}

bool echo = false;

void record(const fakemusic::Call& call, const char* name) {
    log().push_back(call);
    if (echo) std::fprintf(stderr, "[%s]", name);
}

std::function<int32_t(int32_t)>& script() {
    static std::function<int32_t(int32_t)> levels;
    return levels;
}

} // namespace

namespace fakemusic {

const std::vector<Call>& calls() {
    return log();
}

void reset() {
    log().clear();
    script() = nullptr;
    echo = false;
}

void setEcho(bool on) {
    echo = on;
}

void setLevels(std::function<int32_t(int32_t channel)> levels) {
    script() = std::move(levels);
}

} // namespace fakemusic

int32_t playTune(const uint8_t* data, int32_t size, int32_t subTune) {
    record({fakemusic::Op::playTune, data, size, subTune}, "play");
    return 0;
}

int32_t setTuneVolume(int32_t volume) {
    record({fakemusic::Op::setTuneVolume, nullptr, volume, 0}, "volume");
    return 0;
}

int32_t channelLevel(int32_t channel) {
    record({fakemusic::Op::channelLevel, nullptr, channel, 0}, "level");
    return script() ? script()(channel) : 0;
}

int32_t stopTune() {
    record({fakemusic::Op::stopTune, nullptr, 0, 0}, "stop");
    return 0;
}
