#include "presentation_check.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace desktop {

namespace {
constexpr const char* linePrefix = "intro: ";
constexpr const char* vblankWords = "presents at the vertical blank";
constexpr const char* counterWords = "presents by the counter at ";
constexpr const char* reasonWords = "because ";
} // namespace

std::string presentationLine(const std::string& errors, const std::string& screen) {
    std::istringstream in(errors);
    std::string line, found;
    const std::string start = linePrefix + screen;
    while (std::getline(in, line))
        if (line.compare(0, start.size(), start) == 0) found = line;
    return found;
}

std::string judgePresentationLine(const std::string& line) {
    if (line.empty()) return "no presentation line";
    if (line.find(vblankWords) != std::string::npos) return "";
    const size_t counter = line.find(counterWords);
    if (counter == std::string::npos) return "the line names no presentation path";
    if (std::atoi(line.c_str() + counter + std::string(counterWords).size()) <= 0)
        return "the counter's rate is not given";
    const size_t because = line.find(reasonWords);
    if (because == std::string::npos || because + std::string(reasonWords).size() >= line.size())
        return "the counter runs instead of the vertical blank without saying why";
    return "";
}

PresentLog readPresentLog(const std::string& text, const std::string& screen) {
    PresentLog log;
    std::istringstream in(text);
    std::string line;
    const std::string start = "screen " + screen + " ";
    while (std::getline(in, line)) {
        if (line.compare(0, start.size(), start) != 0) continue;
        std::istringstream fields(line.substr(start.size()));
        PresentLog entry;
        std::string word;
        fields >> word >> entry.path >> word >> entry.rate >> word;
        if (!fields || word != "intervals_ms") continue;
        double ms = 0;
        while (fields >> ms) entry.intervalsMs.push_back(ms);
        entry.found = true;
        log = entry;
    }
    return log;
}

Pacing pacingOf(const PresentLog& log, size_t frames) {
    Pacing p;
    if (log.intervalsMs.empty()) return p;
    const size_t n = std::min(frames, log.intervalsMs.size());
    std::vector<double> last(log.intervalsMs.end() - static_cast<std::ptrdiff_t>(n),
                             log.intervalsMs.end());
    std::sort(last.begin(), last.end());
    p.medianMs = n % 2 ? last[n / 2] : (last[n / 2 - 1] + last[n / 2]) / 2;
    p.shortestMs = last.front();
    p.longestMs = last.back();
    p.periodMs = log.rate > 0 ? 1000.0 / log.rate : 0;
    return p;
}

std::string readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

} // namespace desktop
