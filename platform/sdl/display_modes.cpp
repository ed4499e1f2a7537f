#include "platform/sdl/display_modes.h"

namespace platform {

namespace {

// The rate the show was made for (the frame rate the launcher sets).
constexpr int32_t showRate = 60;

// True when `a` is the better of two modes at the same refresh rate.
bool betterDepth(const ModeCandidate& a, const ModeCandidate& b, int32_t desktopBits) {
    return a.bitsPerPixel == desktopBits && b.bitsPerPixel != desktopBits;
}

// The best index by `better` among modes of the size that `accept`; -1 when none is accepted.
template <typename Accept, typename Better>
int32_t pick(const ModeCandidate* modes, size_t count, int32_t width, int32_t height, Accept accept,
             Better better) {
    int32_t found = -1;
    for (size_t i = 0; i < count; ++i) {
        const ModeCandidate& m = modes[i];
        if (m.width != width || m.height != height || !accept(m)) continue;
        if (found < 0 || better(m, modes[found])) found = static_cast<int32_t>(i);
    }
    return found;
}

} // namespace

ModeChoice chooseFullScreenMode(const ModeCandidate* modes, size_t count, int32_t width,
                                int32_t height, int32_t desktopRefresh, int32_t desktopBits) {
    auto depthOnly = [&](const ModeCandidate& a, const ModeCandidate& b) {
        return betterDepth(a, b, desktopBits);
    };
    if (desktopRefresh > 0) {
        const int32_t i = pick(
            modes, count, width, height,
            [&](const ModeCandidate& m) { return m.refreshRate == desktopRefresh; }, depthOnly);
        if (i >= 0) return {i, ModeReason::desktopRefresh};
    }
    const int32_t above = pick(
        modes, count, width, height,
        [](const ModeCandidate& m) { return m.refreshRate >= showRate; },
        [&](const ModeCandidate& a, const ModeCandidate& b) {
            if (a.refreshRate != b.refreshRate) return a.refreshRate < b.refreshRate;
            return depthOnly(a, b);
        });
    if (above >= 0) return {above, ModeReason::nearestAbove60};
    const int32_t below = pick(
        modes, count, width, height, [](const ModeCandidate& m) { return m.refreshRate > 0; },
        [&](const ModeCandidate& a, const ModeCandidate& b) {
            if (a.refreshRate != b.refreshRate) return a.refreshRate > b.refreshRate;
            return depthOnly(a, b);
        });
    if (below >= 0) return {below, ModeReason::highestBelow60};
    const int32_t any = pick(
        modes, count, width, height, [](const ModeCandidate&) { return true; }, depthOnly);
    if (any >= 0) return {any, ModeReason::refreshUnknown};
    return {};
}

const char* modeReasonText(ModeReason reason) {
    switch (reason) {
    case ModeReason::desktopRefresh:
        return "the desktop's refresh rate";
    case ModeReason::nearestAbove60:
        return "the desktop's rate is not offered at this size, the lowest at or above 60 Hz";
    case ModeReason::highestBelow60:
        return "no rate at or above 60 Hz at this size, the fastest offered";
    case ModeReason::refreshUnknown:
        return "the display tells no refresh rates at this size";
    case ModeReason::none:
        break;
    }
    return "the display offers no mode of this size";
}

} // namespace platform
