// Tunes read from disk, folders of tunes, and how long each sub-tune plays.
#include "sndhtool.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace sndhtool {

namespace {

std::string baseName(const std::string& path) {
    std::string name = path;
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    if (const size_t slash = name.rfind('/'); slash != std::string::npos)
        name = name.substr(slash + 1);
    if (const size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0)
        name = name.substr(0, dot);
    return name;
}

bool isTuneName(const std::string& name) {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    auto ends = [&](const char* ext) {
        const size_t n = std::strlen(ext);
        return lower.size() > n && lower.compare(lower.size() - n, n, ext) == 0;
    };
    return ends(".sndh") || ends(".snd");
}

} // namespace

int loadTune(const std::string& path, Tune& tune, std::string& error) {
    tune.path = path;
    tune.name = baseName(path);
    tune.bytes.clear();
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return exitInput;
    }
    if (S_ISDIR(st.st_mode)) {
        error = path + " is a folder, not a tune";
        return exitInput;
    }
    if (!S_ISREG(st.st_mode)) {
        error = path + " is not a regular file";
        return exitInput;
    }
    if (static_cast<uint64_t>(st.st_size) > replay::maxTuneBytes) {
        error = path + ": too large for a tune (" + std::to_string(st.st_size) +
                " bytes, at most " + std::to_string(replay::maxTuneBytes) + ")";
        return exitTune;
    }
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return exitInput;
    }
    tune.bytes.resize(static_cast<size_t>(st.st_size));
    const size_t got = std::fread(tune.bytes.data(), 1, tune.bytes.size(), f);
    const bool failed = std::ferror(f) != 0;
    const int readErrno = errno;
    std::fclose(f);
    if (failed) {
        error = "cannot read " + path + ": " + std::strerror(readErrno);
        return exitInput;
    }
    tune.bytes.resize(got);
    if (const int status = replay::readTuneInfo(tune.bytes.data(), tune.bytes.size(), tune.info);
        status != replay::statusOk) {
        error = path + ": " + replay::statusText(status);
        return exitTune;
    }
    return exitOk;
}

bool expandInputs(const std::vector<std::string>& args, std::vector<std::string>& files,
                  std::string& error) {
    for (const std::string& arg : args) {
        struct stat st {};
        if (::stat(arg.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            files.push_back(arg); // loadTune reports what is wrong with it
            continue;
        }
        DIR* dir = ::opendir(arg.c_str());
        if (!dir) {
            error = "cannot read the folder " + arg + ": " + std::strerror(errno);
            return false;
        }
        std::vector<std::string> found;
        while (const dirent* e = ::readdir(dir)) {
            const std::string name = e->d_name;
            if (name[0] == '.' || !isTuneName(name)) continue;
            const std::string full = arg + (arg.back() == '/' ? "" : "/") + name;
            struct stat fs {};
            if (::stat(full.c_str(), &fs) == 0 && S_ISREG(fs.st_mode)) found.push_back(full);
        }
        ::closedir(dir);
        if (found.empty()) {
            error = "the folder " + arg + " holds no *.sndh or *.snd files";
            return false;
        }
        std::sort(found.begin(), found.end());
        files.insert(files.end(), found.begin(), found.end());
    }
    return true;
}

LengthPlan planLength(const replay::TuneInfo& info, int subtune, const Options& o) {
    return playout::planLength(info, subtune, o.seconds, o.fade);
}

std::string clockText(double seconds) {
    if (seconds < 0) seconds = 0;
    const long tenths = std::lround(seconds * 10);
    const long minutes = tenths / 600;
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld.%ld", minutes, (tenths / 10) % 60, tenths % 10);
    return text;
}

} // namespace sndhtool
