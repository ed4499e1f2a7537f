// The browser's music binding: music/music.h's four operations over the page's sound engine.
#pragma once

#include <cstdint>
#include <functional>

namespace webmusic {

// When set, channelLevel answers from this script instead of the sound (the page's frame-step
// mode, whose launcher frames must match captures made with the same script).
void setLevelScript(std::function<int32_t(int32_t channel)> levels);

} // namespace webmusic
