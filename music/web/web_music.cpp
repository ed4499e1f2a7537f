// The music binding of the browser build: the same four operations as the desktop's, but there is
// no DLL image to map. The replay library runs in the page's audio worklet, on a WebAssembly
// instance of its own (replay/wasm/replay_engine.cpp); these operations hand the tune and the
// commands to the page's sound engine (web/audio.js), and channelLevel reads the levels that the
// worklet reported for the sound at the play position.
#include "music/web/web_music.h"

#include "music/music.h"

#include <emscripten.h>

namespace {

std::function<int32_t(int32_t)> levelScript;

// The JavaScript inside the definitions below keeps its own layout.
// clang-format off
EM_JS(void, web_music_play, (const uint8_t* data, int size, int subtune), {
    if (Module.introAudio) Module.introAudio.play(HEAPU8.slice(data, data + size), subtune);
});
EM_JS(void, web_music_volume, (int volume), {
    if (Module.introAudio) Module.introAudio.setVolume(volume);
});
EM_JS(int, web_music_level, (int channel), {
    return Module.introAudio ? Module.introAudio.level(channel) : 0;
});
EM_JS(void, web_music_stop, (), {
    if (Module.introAudio) Module.introAudio.stop();
});
// clang-format on

} // namespace

namespace webmusic {

void setLevelScript(std::function<int32_t(int32_t channel)> levels) {
    levelScript = std::move(levels);
}

} // namespace webmusic

int32_t playTune(const uint8_t* data, int32_t size, int32_t subTune) {
    if (data && size > 0) web_music_play(data, size, subTune);
    return 0;
}

int32_t setTuneVolume(int32_t volume) {
    web_music_volume(volume);
    return 0;
}

int32_t channelLevel(int32_t channel) {
    if (levelScript) return levelScript(channel);
    return web_music_level(channel);
}

int32_t stopTune() {
    web_music_stop();
    return 0;
}
