// The replay library DLL's exports as its callers see them: names, calling form and the record
// that getOSMEMusicInfo fills. All arguments and results are 32-bit (addresses pointer-sized).
//
//   playOSMEMusicMem(data, length, subTune)  plain or ICE-packed SNDH; 0 when playback started,
//                                            negative otherwise (then nothing plays)
//   playOSMEMusicFile(path, subTune)         the same for a file
//   setOSMEVolume(volume)                    0..100, 100 = full; values outside are clamped
//   getOSMEChannelVU(channel)                level 0..15 of voice 0..2 as heard now; 0 otherwise
//   stopOSMEMusic()                          returns once playback has ended
//   pauseOSMEMusic(), resumeOSMEMusic()      hold the output and go on where it was
//   getOSMEMusicInfo(info)                   fills the record for the tune started last; when the
//                                            last start failed (or none came), the record is zeroed
//                                            and the result is that start's negative status
// Negative results are the library's statuses, one table for the DLL, the replay core and the C
// library (cmake/contract/status.table, made into replay_status.h): beyond the core's, the DLL
// answers nullPointer (no record given), noMemory, noThread (no playback thread could be
// started), unreadableFile, fileTooLarge and libraryClosing (a call that comes while the detach
// is under way is refused; the detach waits for the calls already in flight).
// Every call may come at any time, in any order, any number of times, from any thread, until the
// library is released.
#pragma once

#include <cstdint>

// The exports' calling form: the C convention of the Windows contract (windows_calls.h, made from
// cmake/contract/windows.contract).
#include "windows_calls.h"
#define OSME_CALL WINCALL_CDECL

struct OsmeMusicInfo {
    char title[64]; // NUL-terminated, cut to fit; empty when the tune has none
    char composer[64];
    int32_t subTune;      // the sub-tune playing, 1-based
    int32_t subTuneCount; // 1..99
    int32_t rate;         // play calls per second
    int32_t seconds;      // tagged length of the sub-tune (FRMS first, then TIME; at most
                          // playout::maxSeconds), rounded; 0 when not given or endless
    int32_t outputRate;   // frames per second sent to the sound device
    int32_t status;       // 0 while playing, 1 paused, 2 stopped, negative after a fault
};

namespace osme {

using PlayMemFunction = int32_t(OSME_CALL*)(const void* data, int32_t length, int32_t subTune);
using PlayFileFunction = int32_t(OSME_CALL*)(const char* path, int32_t subTune);
using SetVolumeFunction = int32_t(OSME_CALL*)(int32_t volume);
using ChannelVuFunction = int32_t(OSME_CALL*)(int32_t channel);
using NoArgumentFunction = int32_t(OSME_CALL*)();
using MusicInfoFunction = int32_t(OSME_CALL*)(OsmeMusicInfo* info);

} // namespace osme
