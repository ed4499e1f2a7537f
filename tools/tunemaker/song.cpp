// Song data layout (all offsets from the first byte, big-endian words):
//   header: speed of even rows, speed of odd rows, positions, loop position, then the offsets of
//           the order list, instruments, note periods, timer settings (0: none) and vibrato sine
//   order list: per position its rows, then per voice the pattern's offset and a transpose
//   instruments: 16 bytes each (table offsets, sweep, vibrato, flags, buzzer shape and shift)
//   tables: length, loop index (0xff: hold the last entry), entries
//   patterns: event bytes (see player.s)
#include "song.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>

namespace tunemaker {
namespace {

constexpr int kHeaderSize = 18;
constexpr int kOrderSize = 14;
constexpr int kInstrumentSize = 16;
constexpr int kSineSteps = 64;
constexpr int kMaxEventRows = 255;

// Pattern event codes.
constexpr uint8_t kRest = 0x60, kInstrument = 0x61, kSlide = 0x62, kChord = 0x63, kHold = 0x64;

// Instrument flags.
constexpr uint8_t kFlagBuzzer = 1, kFlagTimer = 2, kFlagBuzzerOnly = 4;

class Writer {
  public:
    size_t size() const { return data_.size(); }
    void byte(int v) { data_.push_back(static_cast<uint8_t>(v)); }
    void word(int v) {
        byte((v >> 8) & 0xff);
        byte(v & 0xff);
    }
    void patchWord(size_t at, int v) {
        data_[at] = static_cast<uint8_t>((v >> 8) & 0xff);
        data_[at + 1] = static_cast<uint8_t>(v & 0xff);
    }
    void even() {
        if (data_.size() & 1) byte(0);
    }
    std::vector<uint8_t>& data() { return data_; }

  private:
    std::vector<uint8_t> data_;
};

int offsetOf(size_t at, int line) {
    if (at > 0xffff) throw ScoreError(line, "the song data grows past 64 KiB");
    return static_cast<int>(at);
}

// Tables are stored once however many instruments or chords share them.
class Tables {
  public:
    explicit Tables(Writer& w) : w_(w) {}
    int add(const Table& t, int line) {
        auto key = std::make_pair(t.values, t.loop);
        auto it = known_.find(key);
        if (it != known_.end()) return it->second;
        const int at = offsetOf(w_.size(), line);
        w_.byte(static_cast<int>(t.values.size()));
        w_.byte(t.loop < 0 ? 0xff : t.loop);
        for (int v : t.values) w_.byte(v);
        known_[key] = at;
        return at;
    }

  private:
    Writer& w_;
    std::map<std::pair<std::vector<int>, int>, int> known_;
};

// A chord's table offset, filled in once the patterns are written.
struct PendingChord {
    size_t at;
    Table table;
    int line;
};

// Events of one pattern; long notes and rests go on with holds.
void writePattern(Writer& w, const Pattern& p, std::vector<PendingChord>& chords) {
    for (const Event& e : p.events) {
        int rows = e.rows;
        auto firstPart = [&rows]() {
            const int part = rows > kMaxEventRows ? kMaxEventRows : rows;
            rows -= part;
            return part;
        };
        switch (e.kind) {
        case Event::kInstrument:
            w.byte(kInstrument);
            w.byte(e.value);
            continue;
        case Event::kChord:
            w.byte(kChord);
            w.word(0);
            if (!e.chord.empty()) chords.push_back({w.size() - 2, Table{e.chord, 0}, p.line});
            continue;
        case Event::kNote:
            w.byte(e.note);
            w.byte(firstPart());
            break;
        case Event::kSlide:
            w.byte(kSlide);
            w.byte(e.note);
            w.byte(e.value);
            w.byte(firstPart());
            break;
        case Event::kRest:
            w.byte(kRest);
            w.byte(firstPart());
            break;
        case Event::kHold:
            w.byte(kHold);
            w.byte(firstPart());
            break;
        }
        while (rows > 0) {
            w.byte(kHold);
            w.byte(firstPart());
        }
    }
}

} // namespace

double noteFrequency(int note) {
    return 440.0 * std::pow(2.0, (note - kNoteA4) / 12.0);
}

int notePeriod(int note) {
    const long period = std::lround(kChipClock / (16.0 * noteFrequency(note)));
    return static_cast<int>(std::clamp(period, 1L, 4095L));
}

int timerSetting(double hz) {
    static const int kPrescaler[] = {4, 10, 16, 50, 64, 100, 200};
    const double rate = 2.0 * hz;
    for (int code = 1; code <= 7; ++code) {
        const long data = std::lround(kTimerClock / (kPrescaler[code - 1] * rate));
        if (data <= 255) return code << 8 | static_cast<int>(std::max(data, 1L));
    }
    return 7 << 8 | 255;
}

namespace {

// Where the header keeps each part's offset, counted from the first of them.
constexpr size_t kOrderListSlot = 0, kInstrumentsSlot = 2, kPeriodsSlot = 4, kTimerSlot = 6,
                 kSineSlot = 8, kOffsetSlots = 5;
constexpr double kSineAmplitude = 127.0;

// The speeds, positions and loop, and room for the parts' offsets; returns where that room is.
size_t writeHeader(Writer& w, const Score& score) {
    w.word(score.speed0);
    w.word(score.speed1);
    w.word(static_cast<int>(score.positions.size()));
    w.word(score.loop);
    const size_t offsets = w.size();
    for (size_t i = 0; i < kOffsetSlots; ++i) w.word(0);
    return offsets;
}

// The note periods, the timer settings when an instrument uses the timer, and the vibrato sine.
void writeNoteTables(Writer& w, const Score& score, size_t offsets, int line) {
    const bool timer = std::any_of(score.instruments.begin(), score.instruments.end(),
                                   [](const Instrument& i) { return i.timer; });
    w.patchWord(offsets + kPeriodsSlot, offsetOf(w.size(), line));
    for (int n = 0; n < kNoteCount; ++n) w.word(notePeriod(n));
    if (timer) {
        w.patchWord(offsets + kTimerSlot, offsetOf(w.size(), line));
        for (int n = 0; n < kNoteCount; ++n)
            w.word(timerSetting(noteFrequency(n) * (1.0 + score.timerDetune / 100.0)));
    }
    w.patchWord(offsets + kSineSlot, offsetOf(w.size(), line));
    for (int i = 0; i < kSineSteps; ++i)
        w.byte(static_cast<int>(
            std::lround(kSineAmplitude * std::sin(2.0 * std::numbers::pi * i / kSineSteps))));
}

// The order list; returns where each voice's pattern offset goes, with the pattern's index.
std::vector<std::pair<size_t, int>> writeOrderList(Writer& w, const Score& score) {
    std::vector<std::pair<size_t, int>> patternRefs;
    for (const Position& pos : score.positions) {
        const int rows = score.patterns[static_cast<size_t>(pos.pattern[0])].rows;
        for (int v = 1; v < kVoices; ++v) {
            const Pattern& p =
                score.patterns[static_cast<size_t>(pos.pattern[static_cast<size_t>(v)])];
            if (p.rows != rows)
                throw ScoreError(pos.line, "pattern '" + p.name + "' has " +
                                               std::to_string(p.rows) + " rows, the first one " +
                                               std::to_string(rows));
        }
        w.word(rows);
        for (int v = 0; v < kVoices; ++v) {
            patternRefs.push_back({w.size(), pos.pattern[static_cast<size_t>(v)]});
            w.word(0);
            w.word(pos.transpose[static_cast<size_t>(v)]);
        }
    }
    return patternRefs;
}

// One instrument's record at `at`; its tables go to the end of the data.
void writeInstrument(Writer& w, Tables& tables, const Instrument& in, size_t at) {
    w.patchWord(at, tables.add(in.volume, in.line));
    if (!in.arp.values.empty()) w.patchWord(at + 2, tables.add(in.arp, in.line));
    if (!in.noise.values.empty()) w.patchWord(at + 4, tables.add(in.noise, in.line));
    w.patchWord(at + 6, in.sweep & 0xffff);
    auto& d = w.data();
    d[at + 8] = static_cast<uint8_t>(in.vibDelay);
    d[at + 9] = static_cast<uint8_t>(in.vibSpeed);
    d[at + 10] = static_cast<uint8_t>(in.vibDepth);
    d[at + 11] = static_cast<uint8_t>((in.buzzer ? kFlagBuzzer : 0) | (in.timer ? kFlagTimer : 0) |
                                      (in.buzzerOnly ? kFlagBuzzerOnly : 0));
    d[at + 12] = static_cast<uint8_t>(in.shape);
    d[at + 13] = static_cast<uint8_t>(in.shift);
}

// The instruments' records, with their tables after them.
void writeInstruments(Writer& w, Tables& tables, const Score& score) {
    const size_t first = w.size();
    for (size_t i = 0; i < score.instruments.size(); ++i)
        for (int b = 0; b < kInstrumentSize; ++b) w.byte(0);
    for (size_t i = 0; i < score.instruments.size(); ++i)
        writeInstrument(w, tables, score.instruments[i], first + i * kInstrumentSize);
}

// Every pattern the order list uses, once, with its offset patched into the list; then the
// chords' tables.
void writePatterns(Writer& w, Tables& tables, const Score& score,
                   const std::vector<std::pair<size_t, int>>& patternRefs) {
    std::vector<PendingChord> chords;
    std::map<int, int> patternAt;
    for (auto& [at, index] : patternRefs) {
        auto it = patternAt.find(index);
        if (it == patternAt.end()) {
            const Pattern& p = score.patterns[static_cast<size_t>(index)];
            it = patternAt.emplace(index, offsetOf(w.size(), p.line)).first;
            writePattern(w, p, chords);
        }
        w.patchWord(at, it->second);
    }
    for (const PendingChord& c : chords) w.patchWord(c.at, tables.add(c.table, c.line));
}

} // namespace

std::vector<uint8_t> buildSongData(const Score& score) {
    Writer w;
    // Faults of the data's size as a whole are reported on the order list.
    const int orderLine = score.positions.empty() ? 1 : score.positions.front().line;
    const size_t offsets = writeHeader(w, score);
    writeNoteTables(w, score, offsets, orderLine);
    w.patchWord(offsets + kOrderListSlot, offsetOf(w.size(), orderLine));
    const auto patternRefs = writeOrderList(w, score);
    w.patchWord(offsets + kInstrumentsSlot, offsetOf(w.size(), orderLine));
    Tables tables(w);
    writeInstruments(w, tables, score);
    writePatterns(w, tables, score, patternRefs);
    w.even();
    offsetOf(w.size(), orderLine);
    return std::move(w.data());
}

std::vector<uint8_t> buildSndh(const Score& score, const std::vector<uint8_t>& player) {
    Writer w;
    for (int i = 0; i < 6; ++i) w.word(0); // the three branches, patched below
    for (const char* c = "SNDH"; *c; ++c) w.byte(*c);
    for (const auto& [tag, text] : score.tags) {
        for (char c : tag) w.byte(c);
        for (char c : text) w.byte(c);
        w.byte(0);
    }
    for (const char* c = "##01TC50TIME"; *c; ++c) w.byte(*c);
    w.word(score.seconds);
    w.even();
    for (const char* c = "HDNS"; *c; ++c) w.byte(*c);
    const size_t code = w.size();
    for (int i = 0; i < 3; ++i) {
        const size_t entry = code + static_cast<size_t>((player[2 * i] << 8) | player[2 * i + 1]);
        w.patchWord(static_cast<size_t>(4 * i), 0x6000);
        w.patchWord(static_cast<size_t>(4 * i + 2), static_cast<int>(entry - (4 * i + 2)));
    }
    auto& d = w.data();
    d.insert(d.end(), player.begin(), player.end());
    const std::vector<uint8_t> song = buildSongData(score);
    d.insert(d.end(), song.begin(), song.end());
    return std::move(d);
}

} // namespace tunemaker
