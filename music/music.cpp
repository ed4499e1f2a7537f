// The music binding over the replay library image that the program carries.
#include "music/music.h"

#include "music/module_loader.h"
#include "music/music_inspect.h"
#include "music/replay_image.h"
#include "replay/library_exports.h"
#include "replay_status.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// The library's export names, in the order they are looked up.
constexpr const char* exportNames[8] = {
    "playOSMEMusicMem", "getOSMEChannelVU", "stopOSMEMusic",     "pauseOSMEMusic",
    "resumeOSMEMusic",  "setOSMEVolume",    "playOSMEMusicFile", "getOSMEMusicInfo",
};
enum Entry { playMem, channelVu, stopMusic, pauseMusic, resumeMusic, setVolume, playFile, info };

// One address per export name, zero until the first playTune; every playTune overwrites all.
void* replayEntries[8];

} // namespace

int32_t playTune(const uint8_t* data, int32_t size, int32_t subTune) {
    // The mapping is never released: the library's threads keep running in it until the end.
    ModuleHandle* module = loadModuleFromMemory(replayLibraryImage, replayLibraryImageSize);
#if defined(__SANITIZE_ADDRESS__)
    // The one object kept for the rest of the run without a pointer to it: the record of a copy
    // that stays mapped (its thread may still run in it, and nothing releases a copy). What it
    // holds stays reachable through it; anything else left behind is still reported.
    if (module != nullptr) __lsan_ignore_object(module);
#endif
    for (int i = 0; i < 8; ++i) replayEntries[i] = findModuleExport(module, exportNames[i]);
    auto play = reinterpret_cast<osme::PlayMemFunction>(replayEntries[playMem]);
    if (play == nullptr) return replay::status::libraryUnmapped;
    return play(data, size, subTune);
}

int32_t setTuneVolume(int32_t volume) {
    if (auto set = reinterpret_cast<osme::SetVolumeFunction>(replayEntries[setVolume])) set(volume);
    return 0;
}

int32_t channelLevel(int32_t channel) {
    auto level = reinterpret_cast<osme::ChannelVuFunction>(replayEntries[channelVu]);
    return level ? level(channel) : 0;
}

int32_t stopTune() {
    if (auto stop = reinterpret_cast<osme::NoArgumentFunction>(replayEntries[stopMusic])) stop();
    return 0;
}

void* replayEntry(int index) {
    return index >= 0 && index < 8 ? replayEntries[index] : nullptr;
}
