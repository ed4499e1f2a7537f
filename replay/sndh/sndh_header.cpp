#include "sndh/sndh_header.h"

#include "ice/ice.h"

#include <algorithm>
#include <cstring>

namespace replay::sndh {
namespace {

constexpr size_t kMagicOffset = 12; // "SNDH" after the three entry points
constexpr size_t kTagStart = 16;
constexpr size_t kMaxHeaderScan = 64 * 1024;
constexpr size_t kMaxText = 1024;
constexpr int kMaxRate = 20000;

uint16_t be16(const uint8_t* p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
uint32_t be32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
bool isDigit(uint8_t c) {
    return c >= '0' && c <= '9';
}

// The tag walk over [0, limit): nothing here reads at or past limit.
class Walker {
  public:
    Walker(const uint8_t* data, size_t limit) : d_(data), limit_(limit) {}

    bool has(size_t pos, size_t n) const { return pos <= limit_ && n <= limit_ - pos; }
    bool is(size_t pos, const char* tag) const {
        size_t n = std::strlen(tag);
        return has(pos, n) && std::memcmp(d_ + pos, tag, n) == 0;
    }
    uint8_t at(size_t pos) const { return pos < limit_ ? d_[pos] : 0; }
    // Big-endian words; 0 where they would reach the limit.
    uint16_t word(size_t pos) const { return has(pos, 2) ? be16(d_ + pos) : 0; }
    uint32_t longWord(size_t pos) const { return has(pos, 4) ? be32(d_ + pos) : 0; }

    // Text up to its NUL (or the limit); pos moves past the NUL.
    std::string text(size_t& pos) const {
        std::string s;
        while (pos < limit_ && d_[pos] != 0) {
            if (s.size() < kMaxText) s.push_back(static_cast<char>(d_[pos]));
            ++pos;
        }
        if (pos < limit_) ++pos;
        return s;
    }

    // Up to maxDigits decimal digits; -1 when there is none.
    int number(size_t& pos, int maxDigits) const {
        int value = -1;
        for (int i = 0; i < maxDigits && pos < limit_ && isDigit(d_[pos]); ++i, ++pos)
            value = (value < 0 ? 0 : value * 10) + (d_[pos] - '0');
        return value;
    }

    // A table of 16-bit offsets, relative to the tag, each to a NUL-terminated text. pos is at
    // the table; it moves past the table and past the farthest text.
    std::vector<std::string> textTable(size_t tagStart, size_t& pos, int count) const {
        std::vector<std::string> out;
        size_t end = pos;
        for (int i = 0; i < count && has(pos + 2 * static_cast<size_t>(i), 2); ++i) {
            size_t entry = pos + 2 * static_cast<size_t>(i);
            size_t at = tagStart + be16(d_ + entry);
            end = std::max(end, entry + 2);
            if (at >= limit_ || at < pos) {
                out.emplace_back();
                continue;
            }
            out.push_back(text(at));
            end = std::max(end, at);
        }
        pos = end;
        return out;
    }

  private:
    const uint8_t* d_;
    size_t limit_;
};

// The first byte of code: the nearest entry target past the magic, bounding the tag walk.
size_t codeStart(const uint8_t* data, size_t size) {
    size_t start = std::min(size, kMaxHeaderScan);
    for (size_t entry : {0, 4, 8}) {
        size_t target = entryTarget(data, size, entry);
        if (target >= kTagStart && target < start) start = target;
    }
    return start;
}

// The first valid "##nn" in [from, limit), 0 when there is none. Used only when a tag whose size
// depends on the count comes before the count's own tag.
int scanSubtuneCount(const Walker& w, size_t from, size_t limit) {
    for (size_t pos = from; pos + 4 <= limit; ++pos) {
        if (w.is(pos, subtuneCountTag) && isDigit(w.at(pos + 2))) {
            size_t p = pos + 2;
            int n = w.number(p, 2);
            if (n >= 1 && n <= kMaxSubtunes) return n;
        }
        if (w.is(pos, "HDNS")) break;
    }
    return 0;
}

// The sub-tune count as the walk learns it (replay/formats.h says where "##nn" may stand).
struct SubtuneCount {
    int value = 1;
    bool known = false;

    // A "##nn" tag where a tag starts; pos is past "##".
    void fromTag(const Walker& w, size_t& pos) {
        const int n = w.number(pos, 2);
        if (!known && n >= 1 && n <= kMaxSubtunes) {
            value = n;
            known = true;
        }
    }
    // Before a tag whose size depends on the count.
    int need(const Walker& w, size_t tagStart, size_t limit) {
        if (!known) {
            const int n = scanSubtuneCount(w, tagStart, limit);
            if (n > 0) value = n;
            known = true;
        }
        return value;
    }
};

bool isTimerTag(const Walker& w, size_t pos) {
    uint8_t c = w.at(pos + 1);
    return w.at(pos) == 'T' && c >= 'A' && c <= 'D' && isDigit(w.at(pos + 2));
}

// What one tag reader works on: the walk, the count as learnt so far and the header it fills.
struct TagWalk {
    const Walker& w;
    size_t limit;
    SubtuneCount& count;
    Header& header;
};

// TITL, COMM, RIPP, CONV and YEAR: a text each. Returns false (pos unmoved) for other tags.
bool readTextTag(TagWalk& t, size_t& pos) {
    const struct {
        const char* tag;
        std::string* field;
    } textTags[] = {{"TITL", &t.header.title},
                    {"COMM", &t.header.composer},
                    {"RIPP", &t.header.ripper},
                    {"CONV", &t.header.converter},
                    {"YEAR", &t.header.year}};
    for (const auto& tag : textTags) {
        if (t.w.is(pos, tag.tag)) {
            pos += 4;
            *tag.field = t.w.text(pos);
            return true;
        }
    }
    return false;
}

// "##nn" (the count), "#!SN" (the sub-tunes' names) and "#!nn" (the default sub-tune), the
// last two also spelt "!#". Returns false (pos unmoved) for other tags.
bool readSubtuneTag(TagWalk& t, size_t& pos) {
    const Walker& w = t.w;
    const size_t tagStart = pos;
    if (w.is(pos, subtuneCountTag)) {
        pos += 2;
        t.count.fromTag(w, pos);
    } else if (w.is(pos, "#!SN") || w.is(pos, "!#SN")) {
        const int n = t.count.need(w, tagStart, t.limit);
        pos += 4;
        t.header.subtuneNames = w.textTable(tagStart, pos, n);
    } else if ((w.is(pos, "#!") || w.is(pos, "!#")) && isDigit(w.at(pos + 2))) {
        pos += 2;
        const int n = w.number(pos, 2);
        if (n >= 1) t.header.defaultSubtune = n;
    } else {
        return false;
    }
    return true;
}

// "TAnnn".."TDnnn" (a timer at nnn Hz) and "!Vnn" (the vertical blank): the play routine's
// clock. Returns false (pos unmoved) for other tags.
bool readClockTag(TagWalk& t, size_t& pos) {
    const Walker& w = t.w;
    if (!isTimerTag(w, pos) && !(w.is(pos, "!V") && isDigit(w.at(pos + 2)))) return false;
    const uint8_t which = w.at(pos + 1);
    pos += 2;
    const int rate = w.number(pos, 5);
    if (w.at(pos) == 0) ++pos;
    t.header.clock = which == 'V'   ? Clock::kVbl
                     : which == 'A' ? Clock::kTimerA
                     : which == 'B' ? Clock::kTimerB
                     : which == 'C' ? Clock::kTimerC
                                    : Clock::kTimerD;
    t.header.rate = rate >= 1 && rate <= kMaxRate ? rate : kDefaultRate;
    return true;
}

// TIME (seconds), FRMS (play calls) and FLAG, one entry per sub-tune (FLAG: or one text for
// all). Returns false (pos unmoved) for other tags.
bool readPerSubtuneTag(TagWalk& t, size_t& pos) {
    const Walker& w = t.w;
    const size_t tagStart = pos;
    if (w.is(pos, "TIME")) {
        const int n = t.count.need(w, tagStart, t.limit);
        pos += 4;
        t.header.seconds.assign(static_cast<size_t>(n), 0);
        for (int i = 0; i < n && w.has(pos, 2); ++i, pos += 2)
            t.header.seconds[static_cast<size_t>(i)] = w.word(pos);
    } else if (w.is(pos, "FRMS")) {
        const int n = t.count.need(w, tagStart, t.limit);
        pos += 4;
        t.header.frames.assign(static_cast<size_t>(n), 0);
        for (int i = 0; i < n && w.has(pos, 4); ++i, pos += 4)
            t.header.frames[static_cast<size_t>(i)] = w.longWord(pos);
    } else if (w.is(pos, "FLAG")) {
        pos += 4;
        const uint8_t first = w.at(pos);
        if (first >= 0x20 && first < 0x7f) {
            t.header.flags.push_back(w.text(pos)); // one set of flags for the whole file
        } else {
            t.header.flags = w.textTable(tagStart, pos, t.count.need(w, tagStart, t.limit));
        }
    } else {
        return false;
    }
    return true;
}

} // namespace

size_t entryTarget(const uint8_t* data, size_t size, size_t entryOffset) {
    if (data == nullptr || entryOffset + 4 > size) return entryOffset;
    uint16_t op = be16(data + entryOffset);
    if (op == 0x6000) { // BRA.W
        int64_t target = static_cast<int64_t>(entryOffset) + 2 +
                         static_cast<int16_t>(be16(data + entryOffset + 2));
        if (target >= 0 && static_cast<uint64_t>(target) < size) return static_cast<size_t>(target);
    } else if ((op & 0xff00) == 0x6000 && (op & 0xff) != 0xff) { // BRA.S
        int64_t target = static_cast<int64_t>(entryOffset) + 2 + static_cast<int8_t>(op & 0xff);
        if (target >= 0 && static_cast<uint64_t>(target) < size) return static_cast<size_t>(target);
    }
    return entryOffset;
}

int parseHeader(const uint8_t* data, size_t size, Header& header) {
    header = Header{};
    if (data == nullptr || size < kTagStart) return kTooShort;
    if (std::memcmp(data + kMagicOffset, "SNDH", 4) != 0) return kNoMagic;

    const size_t limit = codeStart(data, size);
    const Walker w(data, limit);
    SubtuneCount count;
    TagWalk walk{w, limit, count, header};
    size_t pos = kTagStart;
    while (w.has(pos, 4)) {
        if (data[pos] == 0) { // padding to even addresses
            ++pos;
            continue;
        }
        if (w.is(pos, "HDNS")) {
            header.hasEndTag = true;
            pos += 4;
            break;
        }
        if (readTextTag(walk, pos) || readSubtuneTag(walk, pos) || readClockTag(walk, pos) ||
            readPerSubtuneTag(walk, pos))
            continue;
        // Not a tag: the code of an older header without "HDNS", or something unknown.
        // The tags after it cannot be walked: a count among them is found as before a table.
        header.unknownTags.emplace_back(reinterpret_cast<const char*>(data + pos), 4);
        count.need(w, pos, limit);
        break;
    }
    while (pos < limit && data[pos] == 0) ++pos;
    header.headerEnd = std::min(pos, limit);
    header.subtuneCount = count.value;
    if (header.defaultSubtune > count.value) header.defaultSubtune = 1;
    if (!header.subtuneNames.empty()) header.subtuneNames.resize(static_cast<size_t>(count.value));
    return kOk;
}

double subtuneSeconds(const Header& header, int subtune) {
    if (subtune < 1 || subtune > header.subtuneCount) return 0.0;
    const size_t i = static_cast<size_t>(subtune - 1);
    if (i < header.frames.size() && header.frames[i] != 0)
        return static_cast<double>(header.frames[i]) / header.rate;
    if (i < header.seconds.size() && header.seconds[i] != 0) return header.seconds[i];
    return 0.0;
}

const char* clockName(Clock clock) {
    switch (clock) {
    case Clock::kTimerA:
        return "timer A";
    case Clock::kTimerB:
        return "timer B";
    case Clock::kTimerC:
        return "timer C";
    case Clock::kTimerD:
        return "timer D";
    case Clock::kVbl:
        return "VBL";
    case Clock::kDefault:
        break;
    }
    return "default";
}

int unpackTune(const uint8_t* data, size_t size, std::vector<uint8_t>& storage, TuneBytes& out) {
    out = TuneBytes{};
    if (data == nullptr || size == 0) return kNoData;
    if (size > maxTuneBytes) return kTooLarge;
    if (size >= packMagicBytes && std::memcmp(data, olderIceMagic, packMagicBytes) == 0)
        return kBrokenPack;
    if (!ice::hasMagic(data, size)) {
        out.data = data;
        out.size = size;
        return kOk;
    }
    storage = ice::depackToVector(data, size);
    if (storage.empty()) return kBrokenPack;
    out.data = storage.data();
    out.size = storage.size();
    out.packed = true;
    return kOk;
}

} // namespace replay::sndh
