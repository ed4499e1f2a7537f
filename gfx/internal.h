// State shared by the graphics services' source files. Not for use outside gfx/.
#pragma once

#include "gfx/gfx.h"
#include "gfx/inspect.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace gfx {

struct Surface {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels; // 0x00BBGGRR, top row first
};

// A run of opaque pixels within one row of a sprite.
struct Span {
    int32_t start;
    int32_t end;      // one past the last opaque pixel
    uint32_t uniform; // 1: every pixel of the run is `colour`, so a draw fills instead of copying
    uint32_t colour;
};

constexpr int32_t spanBlockShift = 5; // 32 columns: a font glyph's width

struct Sprite {
    Surface surface;
    uint32_t key = 0;
    ClipRect clip;
    // Opaque runs of every row: the runs of row r are spans[rowStart[r]] .. spans[rowStart[r+1]].
    std::vector<Span> spans;
    std::vector<uint32_t> rowStart;
    // Where a draw that starts inside a row finds its first run: blockStart[r * blocksPerRow + k]
    // is the first run of row r that ends after column k << spanBlockShift.
    std::vector<uint32_t> blockStart;
    int32_t blocksPerRow = 0;
    bool spansStale = true; // pixels or key changed since the runs were found
};

struct GradientStop {
    float position;
    uint32_t colour;
};

enum class TargetKind : int32_t { none = 0, screen = 1, sprite = 2, image = 3 };

struct DrawingContext {
    bool open = false;
    TargetKind kind = TargetKind::none;
    int32_t id = 0;
    int32_t mode = 0;
    uint32_t front = 0xFFFFFF;
    uint32_t back = 0;
    std::vector<GradientStop> stops;
    int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

struct Screen {
    bool open = false;
    bool full = false;
    int32_t refreshRate = 0; // recorded for pacing
    Surface back;
};

struct WindowEntry {
    int32_t number;
    uintptr_t handle;
};

// A sprite found lately: frames look the same few sprites up hundreds of times (the scroller
// clips and draws the font and the banner at every position of the text).
struct RecentSprite {
    SpriteId id = 0;
    Sprite* sprite = nullptr; // null: empty entry
};
constexpr size_t recentSpriteCount = 2;

struct SpriteTable {
    std::unordered_map<SpriteId, Sprite> byId;
    // Lately found sprites; the map keeps its elements in place until they are erased, and every
    // erasure empties these.
    RecentSprite recent[recentSpriteCount];
    size_t nextRecent = 0;
    int64_t drawCalls = 0; // sprite draws issued, whether or not they changed a pixel
};

// The displays as last examined and the numbered windows that are open.
struct Windows {
    int32_t displays = 0;
    std::vector<int32_t> displayDepths;
    std::vector<WindowEntry> open;
};

// The frame-rate cap that flipBuffers keeps with the high-resolution counter.
struct Pacing {
    int32_t frameRate = 0;
    int64_t intervalTicks = 0; // a flip returns more than this many ticks after the previous one
    int64_t lastFlip = 0;      // 0: the next flip does not wait
};

// Where elapsedMilliseconds counts from.
struct Clock {
    bool started = false;
    int64_t start = 0;
    int64_t ticksPerMs = 0;
};

// The random generator (xoshiro256**), seeded at its first use.
struct RandomGenerator {
    bool seeded = false;
    uint64_t words[4] = {};
};

// Everything the services hold, one part per concern; releaseGraphics resets it all.
struct State {
    SpriteTable sprites;
    std::unordered_map<ImageId, Surface> images;
    Screen screen;
    DrawingContext context;
    Windows windows;
    Pacing pacing;
    Clock clock;
    RandomGenerator random;
};

State& state();
Sprite* findSprite(SpriteId id);
// Erases every sprite.
void forgetSprites();
// Marks transparent pixels again from the pixels and the key colour. The opaque runs are found
// at the next draw that needs them, so a grab followed by a new key colour scans the pixels once.
void deriveTransparency(Sprite& s);
// Finds the opaque runs of every row when the pixels or the key changed since the last time.
void refreshSpans(Sprite& s);
// The surface a drawing context would paint on, or null.
Surface* targetSurface(TargetKind kind, int32_t id);

} // namespace gfx
