// The public Player over the emulated machine.
#include "replay/replay.h"

#include "machine/machine.h"
#include "sndh/sndh_header.h"

#include <cstring>
#include <vector>

namespace replay {

constexpr bool sameStatus(Status a, int b) {
    return static_cast<int>(a) == b;
}
static_assert(sameStatus(statusNoData, machine::kErrNoData) &&
                  sameStatus(statusBrokenPack, machine::kErrDepack) &&
                  sameStatus(statusNotSndh, machine::kErrNotSndh) &&
                  sameStatus(statusTooLarge, machine::kErrTooLarge) &&
                  sameStatus(statusBadSubtune, machine::kErrBadSubtune) &&
                  sameStatus(statusInitFault, machine::kErrInitFault) &&
                  sameStatus(statusInitTimeout, machine::kErrInitTimeout) &&
                  sameStatus(statusNotLoaded, machine::kErrNotLoaded) &&
                  sameStatus(statusBadRate, machine::kErrOutputRate),
              "the machine reports the public status values");

const char* statusText(int status) {
    switch (status) {
    case statusOk:
        return "no error";
    case statusNoData:
        return "the tune is empty";
    case statusBrokenPack:
        return "the ICE-packed data is broken";
    case statusNotSndh:
        return "not an SNDH file";
    case statusTooLarge:
        return "the tune is too large for the machine's memory";
    case statusBadSubtune:
        return "no such sub-tune";
    case statusInitFault:
        return "the tune's init routine crashed";
    case statusInitTimeout:
        return "the tune's init routine did not return";
    case statusNotLoaded:
        return "no tune loaded";
    case statusBadRate:
        return "output rate not supported";
    default:
        return "unknown error";
    }
}

namespace {

template <size_t N> void copyText(char (&out)[N], const std::string& text) {
    const size_t n = text.size() < N - 1 ? text.size() : N - 1;
    std::memcpy(out, text.data(), n);
    out[n] = 0;
}

char timerLetter(sndh::Clock clock) {
    switch (clock) {
    case sndh::Clock::kTimerA:
        return 'A';
    case sndh::Clock::kTimerB:
        return 'B';
    case sndh::Clock::kTimerC:
        return 'C';
    case sndh::Clock::kTimerD:
        return 'D';
    case sndh::Clock::kVbl:
        return 'V';
    case sndh::Clock::kDefault:
        break;
    }
    return 0;
}

void fillInfo(const sndh::Header& h, bool packed, size_t unpackedSize, TuneInfo& info) {
    std::memset(&info, 0, sizeof info);
    copyText(info.title, h.title);
    copyText(info.composer, h.composer);
    copyText(info.ripper, h.ripper);
    copyText(info.converter, h.converter);
    copyText(info.year, h.year);
    info.subtuneCount = h.subtuneCount;
    info.defaultSubtune = h.defaultSubtune;
    info.rate = h.rate;
    info.timer = timerLetter(h.clock);
    info.packed = packed ? 1 : 0;
    info.unpackedSize = static_cast<uint32_t>(unpackedSize);
    for (int s = 0; s < h.subtuneCount && s < maxSubtunes; ++s) {
        info.subtuneSeconds[s] = sndh::subtuneSeconds(h, s + 1);
        if (static_cast<size_t>(s) < h.frames.size()) info.subtuneFrames[s] = h.frames[s];
    }
}

} // namespace

int readTuneInfo(const uint8_t* data, size_t size, TuneInfo& info) {
    std::memset(&info, 0, sizeof info);
    std::vector<uint8_t> depacked;
    sndh::TuneBytes bytes;
    const int unpacked = sndh::unpackTune(data, size, depacked, bytes);
    if (unpacked == sndh::kNoData) return statusNoData;
    if (unpacked == sndh::kTooLarge) return statusTooLarge;
    if (unpacked != sndh::kOk) return statusBrokenPack;
    sndh::Header header;
    if (sndh::parseHeader(bytes.data, bytes.size, header) != sndh::kOk) return statusNotSndh;
    fillInfo(header, bytes.packed, bytes.size, info);
    return statusOk;
}

Player::Player(int outputRate) : machine_(new machine::Machine) {
    std::memset(&info_, 0, sizeof info_);
    // A new machine comes set up for the default rate; setting up its filters again for that
    // rate would only cost time.
    if (outputRate == machine_->outputRate()) return;
    if (outputRate < minOutputRate || outputRate > maxOutputRate ||
        machine_->setOutputRate(outputRate) != machine::kOk)
        machine_->setOutputRate(44100);
}

Player::~Player() {
    delete machine_;
}

int Player::start(const uint8_t* data, size_t size, int subtune) {
    machine_->stop();
    const int status = machine_->load(data, size, subtune);
    if (status != statusOk) return status;
    fillInfo(machine_->header(), machine_->tunePacked(), machine_->tuneSize(), info_);
    return statusOk;
}

void Player::stop() {
    machine_->stop();
}

void Player::render(int16_t* out, size_t frames) {
    machine_->render(out, frames);
}

void Player::setVolume(int volume) {
    machine_->setVolume(volume);
}

void Player::setVoiceMask(uint32_t mask) {
    machine_->setVoiceMask(mask);
}

int Player::channelLevel(int channel) const {
    return machine_->voiceLevel(channel);
}

int Player::outputRate() const {
    return machine_->outputRate();
}

PlayState Player::state() const {
    switch (machine_->state()) {
    case machine::State::kPlaying:
        return PlayState::playing;
    case machine::State::kStopped:
        return PlayState::stopped;
    case machine::State::kFaulted:
        return PlayState::faulted;
    case machine::State::kEmpty:
        break;
    }
    return PlayState::empty;
}

int Player::subtune() const {
    return machine_->subtune();
}

const TuneInfo& Player::info() const {
    return info_;
}

FaultReport Player::faultReport() const {
    const machine::Stats& s = machine_->stats();
    return FaultReport{s.faultVector, s.faultPc, s.timedOut};
}

PlayStats Player::stats() const {
    const machine::Stats& s = machine_->stats();
    return PlayStats{s.playCalls,     s.skippedPlays,         s.longPlays,
                     s.maxPlayCycles, machine_->playPeriod(), machine::kCpuClock,
                     s.dmaUsed};
}

double Player::playedSeconds() const {
    return machine_->playedSeconds();
}

} // namespace replay
