// The public Player over the emulated machine.
#include "replay/replay.h"

#include "machine/machine.h"
#include "sndh/sndh_header.h"

#include <cstring>
#include <memory>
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
    const status::Row* row = status::find(status);
    return row != nullptr ? row->text : "unknown error";
}

static_assert(static_cast<int>(machine::FaultCause::kException) == faultException &&
                  static_cast<int>(machine::FaultCause::kTimeout) == faultTimeout &&
                  static_cast<int>(machine::FaultCause::kInterrupts) == faultInterrupts &&
                  static_cast<int>(machine::FaultCause::kEmptyEntry) == faultEmptyEntry &&
                  static_cast<int>(machine::FaultCause::kTerminated) == faultTerminated,
              "the machine reports the public fault causes");

namespace {

// The 68000's exception vectors by number (the processor's manual), as far as tunes raise them.
const char* exceptionName(int vector) {
    switch (vector) {
    case 2:
        return "bus error";
    case 3:
        return "address error";
    case 4:
        return "illegal instruction";
    case 5:
        return "division by zero";
    case 6:
        return "CHK out of bounds";
    case 7:
        return "TRAPV overflow";
    case 8:
        return "privilege violation";
    case 9:
        return "trace";
    case 10:
        return "line-A instruction";
    case 11:
        return "line-F instruction";
    default:
        return nullptr;
    }
}

// A line put together in a caller's buffer, cut to fit and always terminated. No C library
// formatting: the library also builds into a DLL that has none.
struct Line {
    char* text;
    size_t size;
    size_t used = 0;

    Line& operator<<(const char* part) {
        while (*part && used + 1 < size) text[used++] = *part++;
        text[used] = 0;
        return *this;
    }
    // "$" and `digits` hexadecimal digits, as addresses and vectors are written on the ST.
    Line& hex(uint32_t value, int digits) {
        char out[10] = "$";
        for (int i = 0; i < digits && i < 8; ++i)
            out[1 + i] = "0123456789abcdef"[(value >> (4 * (digits - 1 - i))) & 15];
        out[1 + (digits < 8 ? digits : 8)] = 0;
        return *this << out;
    }
    Line& number(int value) {
        char out[12];
        char* p = out + sizeof out - 1;
        *p = 0;
        unsigned v = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
        do {
            *--p = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v);
        if (value < 0) *--p = '-';
        return *this << p;
    }
};

constexpr int kAddressDigits = 6, kVectorDigits = 2;

// What raised an interrupt vector: the vertical blank (autovector of level 4) or one of the
// MFP's sixteen channels, whose vectors the OS puts at $40-$4F (the MFP data sheet's channel
// numbers; the ST wires the four timers to channels 4, 5, 8 and 13).
void interruptName(Line& line, int vector) {
    constexpr int kVblVector = 28, kMfpVectorBase = 0x40, kMfpChannels = 16;
    const int channel = vector - kMfpVectorBase;
    const char* timer = channel == 13  ? "timer A"
                        : channel == 8 ? "timer B"
                        : channel == 5 ? "timer C"
                        : channel == 4 ? "timer D"
                                       : nullptr;
    const auto v = static_cast<uint32_t>(vector);
    if (vector == kVblVector) {
        line << "the vertical blank";
    } else if (timer) {
        line << "MFP " << timer << ", vector ";
        line.hex(v, kVectorDigits);
    } else if (channel >= 0 && channel < kMfpChannels) {
        line << "MFP channel ";
        line.number(channel) << ", vector ";
        line.hex(v, kVectorDigits);
    } else {
        line << "vector ";
        line.hex(v, kVectorDigits);
    }
}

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

namespace {

// A machine set up for `outputRate` (44100 when that is not supported). It is owned here until it
// is ready, so that it is freed when memory runs out on the way.
machine::Machine* newMachine(int outputRate) {
    std::unique_ptr<machine::Machine> m(new machine::Machine);
    // A new machine comes set up for the default rate; setting up its filters again for that
    // rate would only cost time.
    if (outputRate == m->outputRate()) return m.release();
    if (outputRate < minOutputRate || outputRate > maxOutputRate ||
        m->setOutputRate(outputRate) != machine::kOk)
        m->setOutputRate(44100);
    return m.release();
}

} // namespace

Player::Player(int outputRate) : machine_(newMachine(outputRate)) {
    std::memset(&info_, 0, sizeof info_);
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
    return FaultReport{s.faultVector,  s.faultPc,  s.timedOut, static_cast<int32_t>(s.faultCause),
                       s.faultAddress, s.faultRead};
}

char* faultText(const FaultReport& f, char* text, size_t size) {
    if (!text || size == 0) return text;
    Line line{text, size};
    text[0] = 0;
    const char* name = exceptionName(f.vector);
    switch (f.cause) {
    case faultException:
        line << (name ? name : "exception ");
        if (!name) line.number(f.vector);
        line << " at ";
        line.hex(f.pc, kAddressDigits);
        if (f.vector == 3) {
            line << ": a word or long word " << (f.read ? "read from" : "written to")
                 << " the odd address ";
            line.hex(f.address, kAddressDigits) << ", which a 68000 cannot do";
        } else if (f.vector == 2) {
            line << ": " << (f.read ? "a read from " : "a write to ");
            line.hex(f.address, kAddressDigits) << ", where there is nothing";
        }
        break;
    case faultTimeout:
        line << "a routine did not return in time; it was at ";
        line.hex(f.pc, kAddressDigits);
        break;
    case faultInterrupts:
        line << "interrupts left no time to call play: each handler was due again when it "
                "ended; the last was ";
        interruptName(line, f.vector);
        break;
    case faultEmptyEntry:
        line << "the play entry at ";
        line.hex(f.pc, kAddressDigits) << " branches to ";
        line.hex(f.address, kAddressDigits) << ", outside the tune, where nothing was loaded";
        break;
    case faultTerminated:
        line << "the tune ended itself with Pterm at ";
        line.hex(f.pc, kAddressDigits);
        break;
    default:
        line << "no fault";
        break;
    }
    return text;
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
