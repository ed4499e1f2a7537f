// The sprite table and the three kinds of sprite draw.
#include "gfx/internal.h"

#ifdef INTRO_HAVE_BMP
#include "assets/bmp_decode.h"
#endif

#include <algorithm>
#include <cstring>

namespace gfx {

Sprite* findSprite(SpriteId id) {
    SpriteTable& table = state().sprites;
    for (const RecentSprite& r : table.recent)
        if (r.sprite && r.id == id) return r.sprite;
    auto it = table.byId.find(id);
    if (it == table.byId.end()) return nullptr;
    table.recent[table.nextRecent] = RecentSprite{id, &it->second};
    table.nextRecent = (table.nextRecent + 1) % recentSpriteCount;
    return &it->second;
}

void forgetSprites() {
    SpriteTable& table = state().sprites;
    table.byId.clear();
    for (RecentSprite& r : table.recent) r = RecentSprite{};
}

void deriveTransparency(Sprite& s) {
    s.spansStale = true;
}

namespace {

void indexBlocks(Sprite& s) {
    const int32_t h = s.surface.height;
    s.blocksPerRow = (s.surface.width >> spanBlockShift) + 1;
    s.blockStart.resize(static_cast<size_t>(h) * static_cast<size_t>(s.blocksPerRow));
    for (int32_t y = 0; y < h; ++y) {
        uint32_t p = s.rowStart[static_cast<size_t>(y)];
        const uint32_t end = s.rowStart[static_cast<size_t>(y) + 1];
        for (int32_t k = 0; k < s.blocksPerRow; ++k) {
            while (p < end && s.spans[p].end <= (k << spanBlockShift)) ++p;
            s.blockStart[static_cast<size_t>(y) * static_cast<size_t>(s.blocksPerRow) +
                         static_cast<size_t>(k)] = p;
        }
    }
}

} // namespace

void refreshSpans(Sprite& s) {
    if (!s.spansStale) return;
    s.spansStale = false;
    const int32_t w = s.surface.width;
    const int32_t h = s.surface.height;
    s.spans.clear();
    s.rowStart.resize(static_cast<size_t>(h) + 1);
    for (int32_t y = 0; y < h; ++y) {
        s.rowStart[static_cast<size_t>(y)] = static_cast<uint32_t>(s.spans.size());
        const uint32_t* row =
            s.surface.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(w);
        int32_t x = 0;
        while (x < w) {
            while (x < w && row[x] == s.key) ++x;
            if (x == w) break;
            const int32_t start = x;
            bool uniform = true;
            while (x < w && row[x] != s.key) {
                uniform = uniform && row[x] == row[start];
                ++x;
            }
            s.spans.push_back({start, x, uniform ? 1u : 0u, row[start]});
        }
    }
    s.rowStart[static_cast<size_t>(h)] = static_cast<uint32_t>(s.spans.size());
    indexBlocks(s);
}

} // namespace gfx

using gfx::findSprite;
using gfx::state;

namespace {

gfx::Sprite& makeSprite(SpriteId id, int32_t width, int32_t height) {
    auto& s = state().sprites.byId[id];
    s.surface.width = width;
    s.surface.height = height;
    s.surface.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    s.key = 0;
    s.clip = ClipRect{0, 0, width, height};
    return s;
}

enum class DrawKind { opaque, keyed, tinted };

// Runs up to this many pixels (the stars' two, a glyph's strokes, the banner's 32-pixel strips, the
// band's and the logo's short runs) are copied or filled in place, a block at a time: a library
// call costs more than such a run. Longer runs go to the library.
constexpr int32_t shortRun = 32;
constexpr int32_t runBlock = 4; // pixels per fixed-size block

// Copies a run of pixels. Fixed-size memcpy blocks compile to plain moves; a loop would be turned
// back into the library call.
void copyRun(uint32_t* to, const uint32_t* from, int32_t n) {
    if (n > shortRun) {
        std::memcpy(to, from, static_cast<size_t>(n) * sizeof(uint32_t));
        return;
    }
    if (n == shortRun) { // the banner's strips: one fixed-size copy
        std::memcpy(to, from, shortRun * sizeof(uint32_t));
        return;
    }
    for (; n >= runBlock; n -= runBlock, to += runBlock, from += runBlock)
        std::memcpy(to, from, runBlock * sizeof(uint32_t));
    for (int32_t k = 0; k < n; ++k) to[k] = from[k];
}

// Fills a run of pixels with one value, the same way.
void fillRun(uint32_t* to, int32_t n, uint32_t value) {
    if (n > shortRun) {
        std::fill(to, to + n, value);
        return;
    }
    const uint32_t block[runBlock] = {value, value, value, value};
    for (; n >= runBlock; n -= runBlock, to += runBlock) std::memcpy(to, block, sizeof block);
    for (int32_t k = 0; k < n; ++k) to[k] = value;
}

// Blends q over d with opacity a / 255, per channel.
uint32_t blend(uint32_t q, uint32_t d, uint32_t a) {
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        uint32_t qc = (q >> shift) & 0xFF;
        uint32_t dc = (d >> shift) & 0xFF;
        out |= ((qc * a + dc * (255 - a)) / 255) << shift;
    }
    return out;
}

// Where a draw lands: rows [j0, j1) of the clip rectangle, sprite columns [lo, hi), screen column
// = sprite column + shift.
struct DrawArea {
    int32_t j0, j1, lo, hi, shift, y;
    uint32_t* screen;
    int64_t screenWidth;
};

// Calls run(screenRow, spriteRow, span, a, b) for every opaque run of the area, cut to columns
// [a, b).
// A template, so that each kind of draw gets its own loop without a test per run.
template <typename Run> void forEachRun(const gfx::Sprite& s, const DrawArea& d, Run run) {
    const ClipRect& c = s.clip;
    const gfx::Span* spans = s.spans.data();
    for (int32_t j = d.j0; j < d.j1; ++j) {
        const int32_t sy = c.y + j;
        const gfx::Span* first = spans + s.rowStart[static_cast<size_t>(sy)];
        const gfx::Span* last = spans + s.rowStart[static_cast<size_t>(sy) + 1];
        if (first == last) continue;
        // Rows of a sprite drawn whole start at their first run; a narrow clip out of a wide
        // sheet (the font's glyphs) starts at the runs of its block of columns.
        if (first->end <= d.lo) {
            first =
                spans + s.blockStart[static_cast<size_t>(sy) * static_cast<size_t>(s.blocksPerRow) +
                                     static_cast<size_t>(d.lo >> gfx::spanBlockShift)];
            while (first != last && first->end <= d.lo) ++first;
        }
        const uint32_t* srow = s.surface.pixels.data() +
                               static_cast<size_t>(sy) * static_cast<size_t>(s.surface.width);
        uint32_t* drow =
            d.screen + static_cast<size_t>(d.y + j) * static_cast<size_t>(d.screenWidth);
        for (const gfx::Span* sp = first; sp != last && sp->start < d.hi; ++sp)
            run(drow, srow, *sp, std::max(sp->start, d.lo), std::min(sp->end, d.hi));
    }
}

// The pixel work of a draw whose clip rectangle meets the screen. Kept out of line, so that the
// many draws that miss the screen (the scroller's places off it) pass through a short function.
[[gnu::noinline]] void drawOnScreen(gfx::Screen& sc, gfx::Sprite* s, int32_t x, int32_t y,
                                    DrawKind kind, int32_t intensity, Colour colour) {
    const ClipRect c = s->clip;
    const int64_t W = sc.back.width;
    const int64_t H = sc.back.height;
    const int32_t i0 = x < 0 ? -x : 0;
    const int32_t i1 = static_cast<int32_t>(std::min<int64_t>(c.width, W - x));
    DrawArea d{};
    d.j0 = y < 0 ? -y : 0;
    d.j1 = static_cast<int32_t>(std::min<int64_t>(c.height, H - y));
    d.lo = c.x + i0;
    d.hi = c.x + i1;
    d.shift = x - c.x;
    d.y = y;
    d.screen = sc.back.pixels.data();
    d.screenWidth = W;
    const int32_t shift = d.shift;

    if (kind == DrawKind::opaque) {
        const int32_t sw = s->surface.width;
        for (int32_t j = d.j0; j < d.j1; ++j) {
            const uint32_t* srow =
                s->surface.pixels.data() + static_cast<size_t>(c.y + j) * static_cast<size_t>(sw);
            uint32_t* drow = d.screen + static_cast<size_t>(y + j) * static_cast<size_t>(W);
            std::memcpy(drow + d.lo + shift, srow + d.lo, static_cast<size_t>(d.hi - d.lo) * 4);
        }
        return;
    }
    gfx::refreshSpans(*s);
    const uint32_t tint = static_cast<uint32_t>(colour) & 0xFFFFFFu;
    if (kind == DrawKind::keyed || (intensity == 255 && colour == noColour)) {
        // A run of one colour (a star, a flat stroke) is filled: its pixels need not be read.
        forEachRun(*s, d,
                   [shift](uint32_t* drow, const uint32_t* srow, const gfx::Span& sp, int32_t a,
                           int32_t b) {
                       if (sp.uniform)
                           fillRun(drow + a + shift, b - a, sp.colour);
                       else
                           copyRun(drow + a + shift, srow + a, b - a);
                   });
    } else if (intensity == 255) {
        forEachRun(*s, d,
                   [shift, tint](uint32_t* drow, const uint32_t*, const gfx::Span&, int32_t a,
                                 int32_t b) { fillRun(drow + a + shift, b - a, tint); });
    } else {
        const uint32_t alpha = static_cast<uint32_t>(std::clamp(intensity, 0, 255));
        forEachRun(
            *s, d,
            [&](uint32_t* drow, const uint32_t* srow, const gfx::Span&, int32_t a, int32_t b) {
                for (int32_t k = a; k < b; ++k) {
                    const uint32_t q = colour == noColour ? srow[k] : tint;
                    drow[k + shift] = blend(q, drow[k + shift], alpha);
                }
            });
    }
}

void draw(SpriteId id, int32_t x, int32_t y, DrawKind kind, int32_t intensity, Colour colour) {
    auto& st = state();
    ++st.sprites.drawCalls;
    auto& sc = st.screen;
    if (!sc.open) return;
    gfx::Sprite* s = findSprite(id);
    if (!s) return;
    const ClipRect& c = s->clip;
    // Rejected before any pixel work when the rectangle misses the screen or is empty.
    if (c.width == 0 || c.height == 0) return;
    if (int64_t{x} + c.width <= 0 || int64_t{y} + c.height <= 0 || x >= sc.back.width ||
        y >= sc.back.height)
        return;
    drawOnScreen(sc, s, x, y, kind, intensity, colour);
}

} // namespace

// The table is ready from the start; a second call changes nothing.
int32_t initSprites() {
    return 1;
}

int32_t loadSprite(SpriteId id, const uint8_t* file, size_t size) {
#ifdef INTRO_HAVE_BMP
    if (id < 0 || !file) return 0;
    assets::DecodedImage image;
    if (!assets::decodeBmp(file, size, image)) return 0;
    auto& s = makeSprite(id, image.width, image.height);
    s.surface.pixels = std::move(image.pixels);
    gfx::deriveTransparency(s);
    return 1;
#else
    (void)id;
    (void)file;
    (void)size;
    return 0;
#endif
}

int32_t createSprite(SpriteId id, int32_t width, int32_t height) {
    if (id < 0 || width <= 0 || height <= 0) return 0;
    gfx::deriveTransparency(makeSprite(id, width, height));
    return 1;
}

int32_t grabSprite(SpriteId id, int32_t x, int32_t y, int32_t width, int32_t height) {
    auto& sc = state().screen;
    if (id < 0 || !sc.open || width <= 0 || height <= 0) return 0;
    if (x < 0 || y < 0 || int64_t{x} + width > sc.back.width ||
        int64_t{y} + height > sc.back.height)
        return 0;
    gfx::Sprite* s = findSprite(id);
    if (!s || s->surface.width != width || s->surface.height != height)
        s = &makeSprite(id, width, height);
    for (int32_t j = 0; j < height; ++j)
        std::memcpy(s->surface.pixels.data() + static_cast<size_t>(j) * static_cast<size_t>(width),
                    sc.back.pixels.data() +
                        static_cast<size_t>(y + j) * static_cast<size_t>(sc.back.width) + x,
                    static_cast<size_t>(width) * 4);
    s->key = 0;
    gfx::deriveTransparency(*s);
    return 1;
}

int32_t spriteExists(SpriteId id) {
    return findSprite(id) ? 1 : 0;
}

int32_t spriteWidth(SpriteId id) {
    gfx::Sprite* s = findSprite(id);
    return s ? s->clip.width : 0;
}

int32_t spriteHeight(SpriteId id) {
    gfx::Sprite* s = findSprite(id);
    return s ? s->clip.height : 0;
}

void clipSprite(SpriteId id, int32_t x, int32_t y, int32_t width, int32_t height) {
    gfx::Sprite* s = findSprite(id);
    if (!s) return;
    const int32_t W = s->surface.width;
    const int32_t H = s->surface.height;
    if (x == -1) x = 0;
    if (y == -1) y = 0;
    if (width == -1) width = W;
    if (height == -1) height = H;
    x = std::max(x, 0);
    y = std::max(y, 0);
    width = std::max(width, 0);
    height = std::max(height, 0);
    x = std::min(x, W);
    y = std::min(y, H);
    if (int64_t{x} + width > W) width = W - x;
    if (int64_t{y} + height > H) height = H - y;
    s->clip = ClipRect{x, y, width, height};
}

void setKeyColour(SpriteId id, Colour colour) {
    gfx::Sprite* s = findSprite(id);
    if (!s) return;
    s->key = static_cast<uint32_t>(colour) & 0xFFFFFFu;
    gfx::deriveTransparency(*s);
}

void drawOpaque(SpriteId id, int32_t x, int32_t y) {
    draw(id, x, y, DrawKind::opaque, 255, noColour);
}
void drawKeyed(SpriteId id, int32_t x, int32_t y) {
    draw(id, x, y, DrawKind::keyed, 255, noColour);
}
void drawTinted(SpriteId id, int32_t x, int32_t y, int32_t intensity, Colour colour) {
    draw(id, x, y, DrawKind::tinted, intensity, colour);
}

int64_t spriteDrawCalls() {
    return state().sprites.drawCalls;
}

bool spriteInfo(SpriteId id, int32_t& fullWidth, int32_t& fullHeight, ClipRect& clip) {
    gfx::Sprite* s = findSprite(id);
    if (!s) return false;
    fullWidth = s->surface.width;
    fullHeight = s->surface.height;
    clip = s->clip;
    return true;
}

bool spritePixel(SpriteId id, int32_t x, int32_t y, uint32_t& colour, bool& opaque) {
    gfx::Sprite* s = findSprite(id);
    if (!s || x < 0 || y < 0 || x >= s->surface.width || y >= s->surface.height) return false;
    colour = s->surface.pixels[static_cast<size_t>(y) * static_cast<size_t>(s->surface.width) +
                               static_cast<size_t>(x)];
    opaque = colour != s->key;
    return true;
}
