// Reader for the tag header of SNDH files (Atari ST music with its own 68000 replay code).
//
// Layout: three 4-byte entry points at offsets 0 (init, sub-tune in D0), 4 (exit) and 8 (play),
// "SNDH" at 12, then tags until "HDNS" (older files have no "HDNS": their tags simply stop
// where the code starts). Every read is bounded by the data's length; values that make no
// sense fall back to defaults instead of failing the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "replay_status.h" // made from cmake/contract/status.table

namespace replay::sndh {

// The numbers are the library's status table's (cmake/contract/status.table).
enum Status : int {
    kOk = replay::status::ok,
    kTooShort = replay::status::headerTooShort, // shorter than the entry points and the magic
    kNoMagic = replay::status::noSndhMagic,     // no "SNDH" at offset 12
    kNoData = replay::status::noData,           // null or empty
    kBrokenPack = replay::status::brokenPack,   // ICE header or packed stream broken
    kTooLarge = replay::status::tooLarge,       // larger than replay::maxTuneBytes (replay/formats.h)
};

inline constexpr int kDefaultRate = 50;
inline constexpr int kMaxSubtunes = 99;

// Where the tune wants its play routine called from.
enum class Clock : uint8_t { kDefault, kTimerA, kTimerB, kTimerC, kTimerD, kVbl };

struct Header {
    std::string title;
    std::string composer;
    std::string ripper;
    std::string converter;
    std::string year;
    int subtuneCount = 1;   // 1..kMaxSubtunes
    int defaultSubtune = 1; // 1..subtuneCount
    Clock clock = Clock::kDefault;
    int rate = kDefaultRate;               // play calls per second
    std::vector<std::string> subtuneNames; // empty or subtuneCount entries
    std::vector<uint16_t> seconds;         // TIME: empty or subtuneCount entries, 0 = unknown
    std::vector<uint32_t> frames;          // FRMS: empty or subtuneCount entries, 0 = endless
    std::vector<std::string> flags;        // FLAG: one string for all or one per sub-tune
    bool hasEndTag = false;                // "HDNS" seen
    size_t headerEnd = 16;                 // offset just past the last tag read
    std::vector<std::string> unknownTags;  // where the walk stopped early, for diagnostics
};

// A tune file as it is given, ICE-packed or plain: the SNDH bytes it holds (in `storage` when
// they had to be unpacked) and whether it was packed. The one place tune files are unpacked.
struct TuneBytes {
    const uint8_t* data = nullptr;
    size_t size = 0;
    bool packed = false;
};
// Returns kOk, kNoData, kTooLarge or kBrokenPack.
int unpackTune(const uint8_t* data, size_t size, std::vector<uint8_t>& storage, TuneBytes& out);

// Parses the header. Returns kOk or a negative status; on kOk every field is set.
int parseHeader(const uint8_t* data, size_t size, Header& header);

// Target of the entry point at offset 0, 4 or 8 when it is a BRA; otherwise the offset itself.
size_t entryTarget(const uint8_t* data, size_t size, size_t entryOffset);

// Tagged length in seconds of a sub-tune (1-based): FRMS (exact, in play calls) first, then TIME;
// 0 when neither gives one. The one place the precedence of the two tags is written.
double subtuneSeconds(const Header& header, int subtune);

const char* clockName(Clock clock);

} // namespace replay::sndh
