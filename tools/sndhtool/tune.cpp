// Tunes read from disk, folder trees of tunes, and how long each sub-tune plays.
#include "sndhtool.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <set>
#include <sys/stat.h>
#include <utility>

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

namespace {

// A depth-first walk of a folder tree: each folder's entries in byte order of their names,
// hidden ones left out; links to tunes are taken, links to folders are not followed.
struct Walk {
    std::vector<InputFile>& files;
    std::set<std::pair<dev_t, ino_t>> seen;
    std::string error;
};

std::string joined(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder + (folder.back() == '/' ? "" : "/") + name;
}

bool walkFolder(const std::string& path, const std::string& below, Walk& walk) {
    DIR* dir = ::opendir(path.c_str());
    if (!dir) {
        walk.error = "cannot read the folder " + path + ": " + std::strerror(errno);
        return false;
    }
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(dir))
        if (e->d_name[0] != '.') names.emplace_back(e->d_name);
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string full = joined(path, name);
        struct stat st {};
        if (::lstat(full.c_str(), &st) != 0) continue; // gone meanwhile
        const bool link = S_ISLNK(st.st_mode);
        if (link && ::stat(full.c_str(), &st) != 0) continue; // a broken link
        if (S_ISDIR(st.st_mode)) {
            if (link) continue; // it may lead out of the tree or back up it
            if (walk.seen.insert({st.st_dev, st.st_ino}).second && // a folder mounted twice
                !walkFolder(full, joined(below, name), walk))
                return false;
        } else if (S_ISREG(st.st_mode) && isTuneName(name)) {
            walk.files.push_back({full, below});
        }
    }
    return true;
}

} // namespace

bool expandInputs(const std::vector<std::string>& args, std::vector<InputFile>& files,
                  std::string& error) {
    for (const std::string& arg : args) {
        struct stat st {};
        if (::stat(arg.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            files.push_back({arg, ""}); // loadTune reports what is wrong with it
            continue;
        }
        const size_t before = files.size();
        Walk walk{files, {{st.st_dev, st.st_ino}}, {}};
        if (!walkFolder(arg, "", walk)) {
            error = walk.error;
            return false;
        }
        if (files.size() == before) {
            error = "the folder " + arg + " holds no *.sndh or *.snd files, nor do its sub-folders";
            return false;
        }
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
