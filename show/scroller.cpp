#include "show/scroller.h"

#include "gfx/gfx.h"

#include <cmath>
#include <cstring>

Scroller scroller;

namespace {

constexpr int32_t trailingBlanks = 22;
constexpr float slotSpacing = 32.0f;
constexpr float layoutStep = -26.333f;
constexpr float phaseStep = 8.0f;
constexpr double waveAmplitude = 40.0;
constexpr double glyphBaseY = 80.0;
constexpr int32_t bannerY = 72;
constexpr int32_t relayoutDistance = 24;
constexpr int32_t glyphWidth = 32; // the font's glyphs are 32 x 32, side by side
constexpr int32_t bannerStripHeight = 44;
constexpr int32_t screenWidth = 640;

char16_t upperCase(char16_t c) {
    if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - u'a' + u'A');
    if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return static_cast<char16_t>(c - 0x20);
    return c;
}

float waveOf(float phase) {
    return static_cast<float>(std::sin(static_cast<double>(degreesToRadians(phase))) *
                              waveAmplitude);
}

// Nearest integer, halves to even (the floating-point unit's default rounding).
int32_t roundEven(double v) {
    return static_cast<int32_t>(std::nearbyint(v));
}

} // namespace

void setUpScroller(const char16_t* storedText, int32_t length) {
    scroller.scrollText.assign(storedText ? storedText : u"",
                               storedText && length > 0 ? length : 0);
    scroller.scrollText.append(trailingBlanks, u' ');
    for (auto& c : scroller.scrollText) c = upperCase(c);
    scroller.scrollLength = static_cast<int32_t>(scroller.scrollText.size());
    scroller.scrollSlots.assign(static_cast<size_t>(scroller.scrollLength) + 1, ScrollSlot{});
}

void startScroller() {
    scroller.layoutPhase = 360.0f;
    layoutScrollText();
    scroller.drawIndex = 0;
}

void layoutScrollText() {
    for (int32_t n = 1; n <= scroller.scrollLength - 1; ++n) {
        ScrollSlot& slot = scroller.scrollSlots[static_cast<size_t>(n)];
        slot.x = static_cast<float>(n * static_cast<double>(slotSpacing));
        scroller.layoutPhase =
            static_cast<float>(static_cast<double>(scroller.layoutPhase) + layoutStep);
        if (!(scroller.layoutPhase > 0.0f)) scroller.layoutPhase = 360.0f;
        slot.phase = scroller.layoutPhase;
    }
}

namespace {

// sin(phase) * 40 for a phase in degrees. Every slot moves every frame, but their phases repeat
// every 14 slots, so a frame needs only about 15 sines: the others are remembered, bit for bit,
// for the rest of the frame.
float waveAt(float phase) {
    uint32_t bits = 0; // (the web build's library has no std::bit_cast)
    std::memcpy(&bits, &phase, sizeof bits);
    constexpr size_t probes = 8;
    constexpr uint32_t golden = 0x9E3779B9u; // 2^32 / golden ratio: spreads nearby bit patterns
    size_t at = (bits * golden) >> (32 - waveMemoBits);
    for (size_t n = 0; n < probes; ++n, at = (at + 1) % waveMemoSize) {
        WaveMemo& m = scroller.waveMemo[at];
        if (m.filled && m.phaseBits == bits) return m.wave;
        if (!m.filled) {
            m = WaveMemo{bits, waveOf(phase), true};
            return m.wave;
        }
    }
    return waveOf(phase); // a crowded frame: many distinct phases
}

void moveSlot(ScrollSlot& slot) {
    slot.phase = static_cast<float>(static_cast<double>(slot.phase) + phaseStep);
    slot.wave = waveAt(slot.phase);
    slot.x = static_cast<float>(static_cast<double>(slot.x) - scrollSpeed);
}

// A drawing place wholly off the screen: no glyph is drawn there, and the banner's strip misses
// the screen whatever its clip (never wider than a glyph).
bool placeOffScreen(const ScrollSlot& place) {
    const int32_t x = roundEven(place.x);
    const bool glyphWindow = -glyphWidth < place.x && place.x <= screenWidth;
    return !glyphWindow && (x <= -glyphWidth || x >= screenWidth);
}

// stepScrollSlot for a place off the screen, without setting the clips, which only the last
// position's values outlive the frame with.
void stepHiddenSlot(int32_t position) {
    ScrollSlot& slot = scroller.scrollSlots[static_cast<size_t>(position)];
    const ScrollSlot& place = scroller.scrollSlots[static_cast<size_t>(scroller.drawIndex)];
    moveSlot(slot);
    drawKeyed(bannerSprite, roundEven(place.x), bannerY); // draws nothing, counted as a draw
    slot.previousWave = slot.wave;
}

} // namespace

void stepScrollSlot(int32_t position) {
    ScrollSlot& slot = scroller.scrollSlots[static_cast<size_t>(position)];
    const ScrollSlot& place = scroller.scrollSlots[static_cast<size_t>(scroller.drawIndex)];
    moveSlot(slot);

    const int32_t x = roundEven(place.x);
    clipSprite(bannerSprite, x, 0, glyphWidth, bannerStripHeight);
    const bool visible = -glyphWidth < place.x && place.x <= screenWidth;
    const int32_t y = roundEven(static_cast<double>(place.wave) + glyphBaseY);
    if (slot.previousWave < slot.wave) { // moving down: in front of the banner
        drawKeyed(bannerSprite, x, bannerY);
        if (visible) drawKeyed(scrollFontSprite, x, y);
    } else { // moving up or standing still: behind it
        if (visible) drawKeyed(scrollFontSprite, x, y);
        drawKeyed(bannerSprite, x, bannerY);
    }
    slot.previousWave = slot.wave;
}

void drawScroller() {
    scroller.drawIndex = 0;
    for (WaveMemo& m : scroller.waveMemo) m.filled = false;
    // Positions off the screen leave the clips alone: the last of them sets them at the end.
    int32_t owedGlyph = -1, owedX = 0;
    for (int32_t i = 1; i <= scroller.scrollLength; ++i) {
        const int32_t glyph =
            static_cast<int32_t>(scroller.scrollText[static_cast<size_t>(i - 1)]) - 32;
        if (glyph >= 0) {
            const ScrollSlot& place = scroller.scrollSlots[static_cast<size_t>(scroller.drawIndex)];
            if (placeOffScreen(place)) {
                owedGlyph = glyph;
                owedX = roundEven(place.x);
                stepHiddenSlot(i);
            } else {
                owedGlyph = -1;
                clipSprite(scrollFontSprite, glyph * glyphWidth, 0, glyphWidth, glyphWidth);
                stepScrollSlot(i);
            }
        }
        ++scroller.drawIndex;
    }
    if (owedGlyph >= 0) {
        clipSprite(scrollFontSprite, owedGlyph * glyphWidth, 0, glyphWidth, glyphWidth);
        clipSprite(bannerSprite, owedX, 0, glyphWidth, bannerStripHeight);
    }
    const int32_t watched = scroller.scrollLength - relayoutDistance;
    if (watched >= 0 && scroller.scrollSlots[static_cast<size_t>(watched)].x <= -32.0f)
        layoutScrollText();
}
