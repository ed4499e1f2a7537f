#include "faces.h"

#include "music/module_loader.h"
#include "music/replay_image.h"
#include "replay/playout.h"
#include "replay/replay.h"

#include <osme/osme.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sys/wait.h>

namespace faces {

namespace {

constexpr size_t wavHeaderBytes = 44;
constexpr uint64_t nanosecondsPerSecond = 1000000000;

std::vector<int16_t> samplesOf(const std::vector<uint8_t>& bytes, size_t skip) {
    std::vector<int16_t> out(bytes.size() > skip ? (bytes.size() - skip) / sizeof(int16_t) : 0);
    if (!out.empty()) std::memcpy(out.data(), bytes.data() + skip, out.size() * sizeof(int16_t));
    return out;
}

int run(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// GStreamer's programs find this build's decoder (and the system's plug-ins) in a registry of
// their own; under the sanitizers they get the run-time preloaded so that the instrumented plug-in
// loads into them.
std::string gstProgram(const char* program) {
    std::string env =
        "GST_PLUGIN_PATH='" PLUGIN_DIR "' GST_REGISTRY='" REGISTRY_FILE "' GST_REGISTRY_FORK=no ";
    if (std::strlen(SANITIZER_RUNTIME) > 0)
        env += "LD_PRELOAD='" SANITIZER_RUNTIME "' ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 ";
    return env + program;
}

std::string in(const std::string& scratch, const std::string& name) {
    run("mkdir -p '" + scratch + "'");
    return scratch + "/" + name;
}

} // namespace

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

long long nanosecondsOf(uint64_t frames) {
    return static_cast<long long>(frames * nanosecondsPerSecond / rate);
}

Rendered library(const std::vector<uint8_t>& tune, int subtune) {
    Rendered r;
    replay::Player player(rate);
    if (player.start(tune.data(), tune.size(), subtune) != replay::statusOk) return r;
    r.subtunes = player.info().subtuneCount;
    playout::Playout p;
    playout::beginPlayout(p, player, playout::planLength(player.info(), player.subtune(), 0));
    std::vector<int16_t> block(2 * playout::blockFrames);
    for (size_t n; (n = playout::pullPlayout(p, block.data(), playout::blockFrames)) > 0;)
        r.samples.insert(r.samples.end(), block.begin(), block.begin() + static_cast<long>(2 * n));
    r.length = r.samples.size() / 2;
    r.ok = true;
    return r;
}

Rendered cLibrary(const std::vector<uint8_t>& tune, int subtune) {
    Rendered r;
    osme_tune* t = osme_open(tune.data(), tune.size(), subtune, rate, nullptr);
    if (!t) return r;
    r.ok = osme_length(t, &r.length) == OSME_OK;
    r.subtunes = osme_subtune_count(t);
    std::vector<int16_t> block(2 * playout::blockFrames);
    size_t n = 0;
    while (osme_render_s16(t, block.data(), playout::blockFrames, &n) == OSME_OK && n > 0)
        r.samples.insert(r.samples.end(), block.begin(), block.begin() + static_cast<long>(2 * n));
    osme_close(t);
    return r;
}

Rendered sndhtool(const std::string& file, int subtune, const std::string& scratch) {
    Rendered r;
    const std::string wav = in(scratch, "sndhtool.wav");
    r.ok = run(std::string(SNDHTOOL_EXE) + " render '" + file + "' --subtune " +
               std::to_string(subtune) + " --quiet --out '" + wav + "'") == 0;
    r.samples = samplesOf(readFile(wav), wavHeaderBytes);
    r.length = r.samples.size() / 2;
    return r;
}

Rendered pipeline(const std::string& file, int subtune, const std::string& scratch) {
    Rendered r;
    const std::string raw = in(scratch, "gst.raw");
    r.ok = run(gstProgram(GST_LAUNCH) + " -q filesrc location='" + file +
               "' ! osmedec subtune=" + std::to_string(subtune) +
               " ! audio/x-raw,format=S16LE,rate=" + std::to_string(rate) +
               ",channels=2 ! filesink location='" + raw + "'") == 0;
    r.samples = samplesOf(readFile(raw), 0);
    r.length = r.samples.size() / 2;
    return r;
}

long long discoveredNanoseconds(const std::string& file, const std::string& scratch) {
    const std::string text = in(scratch, "discover.txt");
    run(gstProgram(GST_DISCOVERER) + " '" + file + "' > '" + text + "' 2>&1");
    std::ifstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        unsigned h = 0, m = 0, s = 0;
        unsigned long ns = 0;
        if (std::sscanf(line.c_str(), " Duration: %u:%u:%u.%lu", &h, &m, &s, &ns) == 4)
            return ((h * 60LL + m) * 60 + s) * static_cast<long long>(nanosecondsPerSecond) +
                   static_cast<long long>(ns);
    }
    return -1;
}

bool dllRecord(const std::vector<uint8_t>& tune, int subtune, OsmeMusicInfo& record) {
    record = OsmeMusicInfo{};
    setenv("SDL_AUDIODRIVER", "dummy", 0); // the DLL opens a sound device: one that plays nowhere
    ModuleHandle* module = loadModuleFromMemory(replayLibraryImage, replayLibraryImageSize);
    if (!module) return false;
    auto play =
        reinterpret_cast<osme::PlayMemFunction>(findModuleExport(module, "playOSMEMusicMem"));
    auto info =
        reinterpret_cast<osme::MusicInfoFunction>(findModuleExport(module, "getOSMEMusicInfo"));
    auto stop =
        reinterpret_cast<osme::NoArgumentFunction>(findModuleExport(module, "stopOSMEMusic"));
    bool ok = false;
    if (play && info && stop) {
        ok = play(tune.data(), static_cast<int32_t>(tune.size()), subtune) == 0 &&
             info(&record) == 0;
        stop();
    }
    freeModule(module);
    return ok;
}

} // namespace faces
