// The music binding: the four operations through which the program plays its tunes. Each
// playTune maps a fresh copy of the replay library from the program's own data, looks up its
// exports and starts the tune; the others call the copy mapped last. Before the first playTune
// they do nothing and return 0.
//
// playTune answers 0 when the tune plays, otherwise a negative status of the library's table
// (replay_status.h): libraryUnmapped when the copy could not be mapped or lacks the play export,
// else the library's own reason for refusing the tune. The entries are overwritten either way.
#pragma once

#include <cstdint>

int32_t playTune(const uint8_t* data, int32_t size, int32_t subTune);
int32_t setTuneVolume(int32_t volume);
int32_t channelLevel(int32_t channel);
int32_t stopTune();
