// Reads the text score: one statement per line, `#` starts a comment, sections end with `end`.
#include "score.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>
#include <sstream>

namespace tunemaker {
namespace {

struct Line {
    int number = 0;
    std::vector<std::string> words;
};

// Splits a line into words; a double-quoted text is one word (quotes removed, marked by a
// leading '"'). A word that starts with '#' begins a comment to the end of the line (a '#' inside
// a word is a sharp).
Line splitLine(const std::string& text, int number) {
    Line line;
    line.number = number;
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (c == '#') {
            break;
        } else if (c == '"') {
            const size_t close = text.find('"', i + 1);
            if (close == std::string::npos) throw ScoreError(number, "unclosed quote");
            line.words.push_back(text.substr(i, close - i));
            i = close + 1;
        } else {
            size_t j = i;
            while (j < text.size() && !std::isspace(static_cast<unsigned char>(text[j]))) ++j;
            line.words.push_back(text.substr(i, j - i));
            i = j;
        }
    }
    return line;
}

int toInt(const std::string& word, int line, int lo, int hi, const char* what) {
    int value = 0;
    const char* first = word.data();
    const char* last = word.data() + word.size();
    if (first != last && *first == '+') ++first;
    auto [end, ec] = std::from_chars(first, last, value);
    if (ec != std::errc() || end != last || first == last)
        throw ScoreError(line, std::string("bad ") + what + " '" + word + "'");
    if (value < lo || value > hi)
        throw ScoreError(line, std::string(what) + " " + word + " outside " + std::to_string(lo) +
                                   ".." + std::to_string(hi));
    return value;
}

double toReal(const std::string& word, int line, const char* what) {
    std::istringstream in(word);
    double value = 0;
    in >> value;
    if (!in || !in.eof()) throw ScoreError(line, std::string("bad ") + what + " '" + word + "'");
    return value;
}

void needWords(const Line& l, size_t lo, size_t hi, const char* usage) {
    if (l.words.size() < lo || l.words.size() > hi)
        throw ScoreError(l.number, std::string("expected: ") + usage);
}

// "c4", "c#4", "Db3": note number from C-1 = 0; -1 when the word is not a note.
int parseNote(const std::string& word, int line) {
    static const int kSemitone[7] = {9, 11, 0, 2, 4, 5, 7}; // a b c d e f g
    if (word.size() < 2) return -1;
    const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(word[0])));
    if (letter < 'a' || letter > 'g') return -1;
    int semitone = kSemitone[letter - 'a'];
    size_t i = 1;
    if (word[i] == '#') {
        ++semitone;
        ++i;
    } else if (word[i] == 'b' && i + 1 < word.size()) {
        --semitone;
        ++i;
    }
    if (i + 1 != word.size() || !std::isdigit(static_cast<unsigned char>(word[i]))) return -1;
    const int octave = word[i] - '0';
    const int note = (octave - 1) * 12 + semitone;
    if (octave < 1 || note < 0 || note >= kNoteCount)
        throw ScoreError(line, "note " + word + " outside c1..b8");
    return note;
}

// Values with an optional '|' before the entry the table loops back to.
Table parseTable(const Line& l, size_t from, int lo, int hi, const char* what,
                 int (*entry)(const std::string&, int, int, int, const char*)) {
    Table t;
    for (size_t i = from; i < l.words.size(); ++i) {
        if (l.words[i] == "|") {
            if (t.loop >= 0) throw ScoreError(l.number, "two loop marks in one table");
            t.loop = static_cast<int>(t.values.size());
            continue;
        }
        t.values.push_back(entry(l.words[i], l.number, lo, hi, what));
    }
    if (t.values.empty()) throw ScoreError(l.number, std::string("empty ") + what + " table");
    if (t.values.size() > 250) throw ScoreError(l.number, std::string(what) + " table too long");
    if (t.loop == static_cast<int>(t.values.size()))
        throw ScoreError(l.number, "loop mark at the end of a table");
    return t;
}

int noiseEntry(const std::string& w, int line, int, int, const char*) {
    if (w == "t") return 0;
    if (w == "o") return kToneOff;
    if (w.size() >= 2 && (w[0] == 'n' || w[0] == 'N')) {
        const int period = toInt(w.substr(1), line, 0, 31, "noise period");
        return kNoiseOn | period | (w[0] == 'N' ? kToneOff : 0);
    }
    throw ScoreError(line, "bad noise entry '" + w + "' (t, o, nP or NP)");
}

// Volume table of an attack/decay/sustain envelope: up to `peak` in `attack` ticks, down to
// `sustain` in `decay` ticks, then held.
Table envelopeTable(int peak, int attack, int decay, int sustain) {
    Table t;
    for (int i = 1; i <= attack; ++i) t.values.push_back((peak * i + attack / 2) / attack);
    if (attack == 0) t.values.push_back(peak);
    for (int i = 1; i <= decay; ++i)
        t.values.push_back(peak - ((peak - sustain) * i + decay / 2) / decay);
    return t;
}

// Events of one pattern, repeats included.
constexpr size_t kMaxEvents = 8192;

class Parser {
  public:
    explicit Parser(const std::string& text) {
        std::istringstream in(text);
        std::string s;
        int n = 0;
        while (std::getline(in, s)) {
            Line l = splitLine(s, ++n);
            if (!l.words.empty()) lines_.push_back(std::move(l));
        }
        lastLine_ = n;
    }

    Score run() {
        // Names first, so that patterns and the order list may refer to later definitions.
        for (const Line& l : lines_) {
            if (l.words[0] == "instrument" && l.words.size() == 2)
                addName(instrumentIndex_, l.words[1], l.number);
            if (l.words[0] == "pattern" && l.words.size() == 3)
                addName(patternIndex_, l.words[1], l.number);
        }
        while (pos_ < lines_.size()) {
            const Line& l = lines_[pos_++];
            const std::string& w = l.words[0];
            if (w == "tag") {
                needWords(l, 3, 3, "tag NAME \"text\"");
                if (l.words[1].size() != 4) throw ScoreError(l.number, "a tag name has 4 letters");
                if (l.words[2].empty() || l.words[2][0] != '"')
                    throw ScoreError(l.number, "the tag's text must be in double quotes");
                score_.tags.emplace_back(l.words[1], l.words[2].substr(1));
            } else if (w == "speed") {
                needWords(l, 2, 3, "speed TICKS [ODD-ROW-TICKS]");
                score_.speed0 = toInt(l.words[1], l.number, 1, 255, "speed");
                score_.speed1 = l.words.size() == 3 ? toInt(l.words[2], l.number, 1, 255, "speed")
                                                    : score_.speed0;
            } else if (w == "time") {
                needWords(l, 2, 2, "time SECONDS");
                score_.seconds = toInt(l.words[1], l.number, 0, 65535, "time");
            } else if (w == "timer-detune") {
                needWords(l, 2, 2, "timer-detune PERCENT");
                score_.timerDetune = toReal(l.words[1], l.number, "detune");
                if (score_.timerDetune < -5 || score_.timerDetune > 5)
                    throw ScoreError(l.number, "detune outside -5..5 per cent");
            } else if (w == "instrument") {
                needWords(l, 2, 2, "instrument NAME");
                instrument(l);
            } else if (w == "pattern") {
                needWords(l, 3, 3, "pattern NAME ROWS");
                pattern(l);
            } else if (w == "order") {
                needWords(l, 1, 1, "order");
                order(l);
            } else {
                throw ScoreError(l.number, "unknown statement '" + w + "'");
            }
        }
        if (score_.positions.empty())
            throw ScoreError(std::max(lastLine_, 1), "the score has no order list");
        return std::move(score_);
    }

  private:
    static void addName(std::map<std::string, int>& names, const std::string& name, int line) {
        if (names.count(name)) throw ScoreError(line, "'" + name + "' defined twice");
        const int index = static_cast<int>(names.size());
        names[name] = index;
    }

    // The lines of a section up to its `end`.
    std::vector<const Line*> section(const Line& head) {
        std::vector<const Line*> body;
        while (pos_ < lines_.size()) {
            const Line& l = lines_[pos_++];
            if (l.words[0] == "end" && l.words.size() == 1) return body;
            body.push_back(&l);
        }
        throw ScoreError(head.number, "'" + head.words[0] + "' without 'end'");
    }

    void instrument(const Line& head) {
        Instrument in;
        in.name = head.words[1];
        in.line = head.number;
        for (const Line* lp : section(head)) {
            const Line& l = *lp;
            const std::string& w = l.words[0];
            if (w == "volume") {
                in.volume = parseTable(l, 1, 0, 15, "volume", toInt);
            } else if (w == "envelope") {
                needWords(l, 5, 5, "envelope PEAK ATTACK DECAY SUSTAIN");
                const int peak = toInt(l.words[1], l.number, 0, 15, "peak");
                const int attack = toInt(l.words[2], l.number, 0, 100, "attack");
                const int decay = toInt(l.words[3], l.number, 0, 100, "decay");
                const int sustain = toInt(l.words[4], l.number, 0, peak, "sustain");
                in.volume = envelopeTable(peak, attack, decay, sustain);
            } else if (w == "arp") {
                in.arp = parseTable(l, 1, -48, 48, "arpeggio", toInt);
            } else if (w == "noise") {
                in.noise = parseTable(l, 1, 0, 0, "noise", noiseEntry);
            } else if (w == "sweep") {
                needWords(l, 2, 2, "sweep PERIOD-STEP");
                in.sweep = toInt(l.words[1], l.number, -2000, 2000, "sweep");
            } else if (w == "vibrato") {
                needWords(l, 4, 4, "vibrato DELAY SPEED DEPTH");
                in.vibDelay = toInt(l.words[1], l.number, 0, 255, "vibrato delay");
                in.vibSpeed = toInt(l.words[2], l.number, 0, 63, "vibrato speed");
                in.vibDepth = toInt(l.words[3], l.number, 0, 64, "vibrato depth");
            } else if (w == "buzzer") {
                needWords(l, 3, 4, "buzzer SHAPE SHIFT [only]");
                in.buzzer = true;
                in.shape = toInt(l.words[1], l.number, 8, 15, "envelope shape");
                in.shift = toInt(l.words[2], l.number, 0, 8, "envelope shift");
                if (l.words.size() == 4) {
                    if (l.words[3] != "only") throw ScoreError(l.number, "expected 'only'");
                    in.buzzerOnly = true;
                }
            } else if (w == "timer") {
                needWords(l, 1, 1, "timer");
                in.timer = true;
            } else {
                throw ScoreError(l.number, "unknown instrument setting '" + w + "'");
            }
        }
        if (in.volume.values.empty())
            throw ScoreError(head.number, "instrument '" + in.name + "' has no volume");
        if (in.buzzer && in.timer)
            throw ScoreError(head.number, "an instrument is either buzzer or timer voice");
        score_.instruments.push_back(std::move(in));
    }

    void pattern(const Line& head) {
        Pattern p;
        p.name = head.words[1];
        p.line = head.number;
        p.rows = toInt(head.words[2], head.number, 1, 1024, "pattern rows");
        int length = 4;
        int slide = 16;
        std::vector<size_t> groups; // starts of open repeat groups
        int lastLine = head.number;
        for (const Line* lp : section(head)) {
            const Line& l = *lp;
            lastLine = l.number;
            for (const std::string& w : l.words) {
                if (w == "|") continue;
                if (w == "[") {
                    groups.push_back(p.events.size());
                } else if (w[0] == ']') {
                    closeRepeat(p, groups, w, l.number);
                } else if (w[0] == '/') {
                    length = toInt(w.substr(1), l.number, 1, 1024, "length");
                } else if (w[0] == '@') {
                    p.events.push_back(instrumentEvent(w, l.number));
                } else if (w[0] == '{') {
                    p.events.push_back(chordEvent(w, l.number));
                } else if (w.rfind("slide=", 0) == 0) {
                    slide = toInt(w.substr(6), l.number, 1, 255, "slide speed");
                } else {
                    p.events.push_back(timedEvent(w, l.number, length, slide));
                }
            }
        }
        if (!groups.empty()) throw ScoreError(lastLine, "'[' without ']'");
        int rows = 0;
        for (const Event& e : p.events)
            if (e.kind == Event::kNote || e.kind == Event::kRest || e.kind == Event::kHold ||
                e.kind == Event::kSlide)
                rows += e.rows;
        if (rows != p.rows)
            throw ScoreError(head.number, "pattern '" + p.name + "' has " + std::to_string(rows) +
                                              " rows, not " + std::to_string(p.rows));
        score_.patterns.push_back(std::move(p));
    }

    // "]" or "]N": the events since the matching "[" come N times (twice without N).
    static void closeRepeat(Pattern& p, std::vector<size_t>& groups, const std::string& w,
                            int line) {
        if (groups.empty()) throw ScoreError(line, "']' without '['");
        const int times = w.size() == 1 ? 2 : toInt(w.substr(1), line, 1, 64, "repeat count");
        const std::vector<Event> body(p.events.begin() + static_cast<std::ptrdiff_t>(groups.back()),
                                      p.events.end());
        groups.pop_back();
        if (body.size() * static_cast<size_t>(times) + p.events.size() > kMaxEvents)
            throw ScoreError(line, "pattern '" + p.name + "' has too many events");
        for (int i = 1; i < times; ++i) p.events.insert(p.events.end(), body.begin(), body.end());
    }

    // "@NAME": the voice changes to that instrument.
    Event instrumentEvent(const std::string& w, int line) const {
        auto it = instrumentIndex_.find(w.substr(1));
        if (it == instrumentIndex_.end())
            throw ScoreError(line, "unknown instrument '" + w.substr(1) + "'");
        Event e;
        e.kind = Event::kInstrument;
        e.value = it->second;
        return e;
    }

    // "{A,B,...}": the steps of a chord arpeggio, in semitones.
    static Event chordEvent(const std::string& w, int line) {
        if (w.back() != '}') throw ScoreError(line, "bad chord '" + w + "'");
        Event e;
        e.kind = Event::kChord;
        std::istringstream in(w.substr(1, w.size() - 2));
        std::string part;
        while (std::getline(in, part, ','))
            e.chord.push_back(toInt(part, line, -48, 48, "chord step"));
        if (e.chord.size() > 16) throw ScoreError(line, "chord too long");
        return e;
    }

    // A note, slide, rest or hold, with an optional "/ROWS".
    static Event timedEvent(const std::string& word, int line, int length, int slide) {
        std::string w = word;
        Event e;
        e.rows = length;
        const size_t slash = w.find('/');
        if (slash != std::string::npos) {
            e.rows = toInt(w.substr(slash + 1), line, 1, 1024, "length");
            w = w.substr(0, slash);
        }
        if (w == "r") {
            e.kind = Event::kRest;
        } else if (w == "h") {
            e.kind = Event::kHold;
        } else {
            e.kind = Event::kNote;
            if (!w.empty() && w[0] == '~') {
                e.kind = Event::kSlide;
                e.value = slide;
                w = w.substr(1);
            }
            e.note = parseNote(w, line);
            if (e.note < 0) throw ScoreError(line, "unknown word '" + word + "'");
        }
        return e;
    }

    void order(const Line& head) {
        for (const Line* lp : section(head)) {
            const Line& l = *lp;
            if (l.words.size() == 1 && l.words[0] == "loop") {
                score_.loop = static_cast<int>(score_.positions.size());
                continue;
            }
            if (l.words.size() != kVoices)
                throw ScoreError(l.number, "an order line names 3 patterns (or says 'loop')");
            Position pos;
            pos.line = l.number;
            for (int v = 0; v < kVoices; ++v) {
                std::string w = l.words[static_cast<size_t>(v)];
                const size_t sign = w.find_first_of("+-");
                if (sign != std::string::npos) {
                    pos.transpose[static_cast<size_t>(v)] =
                        toInt(w.substr(sign), l.number, -48, 48, "transpose");
                    w = w.substr(0, sign);
                }
                auto it = patternIndex_.find(w);
                if (it == patternIndex_.end())
                    throw ScoreError(l.number, "unknown pattern '" + w + "'");
                pos.pattern[static_cast<size_t>(v)] = it->second;
            }
            score_.positions.push_back(pos);
        }
        if (score_.loop >= static_cast<int>(score_.positions.size()))
            throw ScoreError(head.number, "'loop' after the last position");
    }

    std::vector<Line> lines_;
    size_t pos_ = 0;
    int lastLine_ = 0;
    Score score_;
    std::map<std::string, int> instrumentIndex_, patternIndex_;
};

} // namespace

Score parseScore(const std::string& text) {
    return Parser(text).run();
}

} // namespace tunemaker
