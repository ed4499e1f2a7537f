// The program's sound output, recorded while it runs, and the check that it holds the launcher
// tune and, after it, the show tune.
//
// Every copy of the replay library opens a device of its own and SDL's disk driver writes each
// into the file named by SDL_DISKAUDIOFILE: named /dev/stdout, and the program's standard output
// a pipe, every device's blocks arrive in the order they were played.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <spawn.h>
#include <string>
#include <vector>

namespace desktop {

struct Recorder {
    int readEnd = -1;
    std::mutex lock;
    std::vector<uint8_t> bytes;
    std::atomic<bool> done{false};

    // Before the spawn: the child's standard output becomes the pipe, and SDL's disk driver is
    // chosen through this process's environment, which the child inherits.
    bool start(posix_spawn_file_actions_t& actions);
    // After the spawn: our copy of the write end goes, and a thread drains the pipe to its end.
    void run();
    // Waits up to `seconds` for the pipe's end.
    bool finish(double seconds);

  private:
    int writeEnd = -1;
};

// Keeps the recording in `recordingPath` and finds the two renderings in it; prints what it
// found. Returns what is wrong, or an empty string.
std::string checkRecording(Recorder& recorder, const std::string& recordingPath,
                           const std::string& launcherWav, const std::string& showWav);

} // namespace desktop
