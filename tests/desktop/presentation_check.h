// What the intro says about its presentation, and the times between its presented frames, as the
// desktop tests read them after a run: the one line per screen that it writes on standard error,
// and the log it appends to the file named by INTRO_PRESENT_LOG.
#pragma once

#include <string>
#include <vector>

namespace desktop {

// The report line of the screen whose line starts with `screen` ("windowed screen 340x120",
// "full screen 640x480"); empty when there is none.
std::string presentationLine(const std::string& errors, const std::string& screen);

// Empty when the line names a path (the vertical blank, or the counter at a rate) and, for the
// counter, says why the vertical blank could not be had; otherwise what is wrong with it.
std::string judgePresentationLine(const std::string& line);

struct PresentLog {
    bool found = false;
    std::string path; // "vblank" or "counter"
    int rate = 0;     // Hz the backend said it keeps; 0 when it could not say
    std::vector<double> intervalsMs;
};

// The last log entry of the screen ("windowed 640x480", "full 640x480").
PresentLog readPresentLog(const std::string& text, const std::string& screen);

struct Pacing {
    double medianMs = 0;
    double shortestMs = 0;
    double longestMs = 0;
    double periodMs = 0;
};

// Median, shortest and longest of the last `frames` intervals, against the period of the rate.
Pacing pacingOf(const PresentLog& log, size_t frames);

std::string readWholeFile(const std::string& path);

} // namespace desktop
