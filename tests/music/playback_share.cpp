// playback_share SECONDS TUNE.sndh BASELINE.dll CANDIDATE.dll
// Plays the tune through each replay DLL in turn (mapped by the loader, over SDL's dummy audio
// device unless SDL_AUDIODRIVER says otherwise), SECONDS each, twice in alternation, and prints
// the processor time of each thread the library started (the kernel's scheduler count, from
// /proc/self/task/TID/schedstat) as a share of one core, and the candidate's against the
// baseline's.
#include "loader/module_loader.h"
#include "replay/library_exports.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kRounds = 2;
constexpr double kNsPerSecond = 1e9;

std::vector<uint8_t> readFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::set<std::string> tasks() {
    std::set<std::string> ids;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') ids.insert(e->d_name);
        closedir(d);
    }
    return ids;
}

// Nanoseconds the task has run, and its name.
std::pair<double, std::string> taskTime(const std::string& id) {
    std::ifstream stat("/proc/self/task/" + id + "/schedstat");
    std::ifstream comm("/proc/self/task/" + id + "/comm");
    double ns = 0;
    std::string name;
    stat >> ns;
    std::getline(comm, name);
    return {ns, name};
}

// Share of one core per thread name (the library's own thread and the sound device's).
std::map<std::string, double> play(const std::vector<uint8_t>& dll,
                                   const std::vector<uint8_t>& tune, int seconds) {
    std::map<std::string, double> share;
    ModuleHandle* module = loadModuleFromMemory(dll.data(), dll.size());
    if (module == nullptr) return share;
    auto start =
        reinterpret_cast<osme::PlayMemFunction>(findModuleExport(module, "playOSMEMusicMem"));
    auto stop =
        reinterpret_cast<osme::NoArgumentFunction>(findModuleExport(module, "stopOSMEMusic"));
    auto vu =
        reinterpret_cast<osme::ChannelVuFunction>(findModuleExport(module, "getOSMEChannelVU"));
    const auto before = tasks();
    if (start(tune.data(), static_cast<int32_t>(tune.size()), 1) != 0) return share;
    const auto t0 = std::chrono::steady_clock::now();
    // The launcher's pattern: the three levels read once per frame.
    while (std::chrono::steady_clock::now() - t0 < std::chrono::seconds(seconds)) {
        for (int c = 0; c < 3; ++c) vu(c);
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    for (const auto& id : tasks()) {
        if (before.count(id)) continue;
        const auto [ns, name] = taskTime(id);
        share[name] += ns / kNsPerSecond / elapsed;
    }
    stop();
    freeModule(module);
    return share;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr,
                     "usage: playback_share SECONDS TUNE.sndh BASELINE.dll CANDIDATE.dll\n");
        return 2;
    }
    const int seconds = std::atoi(argv[1]);
    if (seconds <= 0 || seconds > 3600) {
        std::fprintf(stderr, "playback_share: SECONDS must be 1 to 3600, not %s\n", argv[1]);
        return 2;
    }
    const auto tune = readFile(argv[2]);
    const std::vector<uint8_t> dlls[2] = {readFile(argv[3]), readFile(argv[4])};
    for (int i = 0; i < 3; ++i)
        if ((i == 0 ? tune : dlls[i - 1]).empty()) {
            std::fprintf(stderr, "playback_share: cannot read %s\n", argv[2 + i]);
            return 3;
        }
    setenv("SDL_AUDIODRIVER",
           std::getenv("SDL_AUDIODRIVER") ? std::getenv("SDL_AUDIODRIVER") : "dummy", 1);
    double total[2] = {0, 0};
    for (int round = 0; round < kRounds; ++round)
        for (int which = 0; which < 2; ++which) {
            const auto share = play(dlls[which], tune, seconds);
            if (share.empty()) {
                std::fprintf(stderr, "playback_share: %s did not play\n", argv[3 + which]);
                return 4;
            }
            std::printf("%s, round %d:", which == 0 ? "baseline " : "candidate", round + 1);
            for (const auto& [name, s] : share) {
                std::printf("  %s %.2f %%", name.c_str(), 100 * s);
                total[which] += s;
            }
            std::printf("\n");
        }
    std::printf(
        "all threads: baseline %.2f %%, candidate %.2f %% of a core; candidate/baseline %.3f\n",
        100 * total[0] / kRounds, 100 * total[1] / kRounds, total[1] / total[0]);
    return 0;
}
