// Decoding speed through the GStreamer plug-in against sndhtool render of the same tune, each
// as the user runs it (a whole process, best of several runs, alternating):
//   sndhtool render TUNE --out FILE.wav
//   gst-launch-1.0 filesrc location=TUNE ! osmedec ! fakesink       (decoder alone)
//   gst-launch-1.0 filesrc location=TUNE ! decodebin ! fakesink     (type finder and decodebin)
// Usage: bench_gst_decode [TUNE [RUNS]]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

constexpr int defaultRuns = 5;

double timeOf(const std::string& command) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "bench_gst_decode: failed: %s\n", command.c_str());
        std::exit(1);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    const std::string tune = argc > 1 ? argv[1] : DEFAULT_TUNE;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : defaultRuns;
    const std::string scratch = "/tmp/bench_gst_decode_" + std::to_string(::getpid());
    const std::string env =
        std::string("GST_PLUGIN_PATH=") + PLUGIN_DIR + " GST_REGISTRY=" + scratch + ".registry ";
    const std::string render =
        std::string(SNDHTOOL_EXE) + " render '" + tune + "' --quiet --out " + scratch + ".wav";
    const std::string direct =
        env + "gst-launch-1.0 -q filesrc location='" + tune + "' ! osmedec ! fakesink";
    const std::string decodebin =
        env + "gst-launch-1.0 -q filesrc location='" + tune + "' ! decodebin ! fakesink";
    timeOf(direct); // builds the registry once
    double best[3] = {1e9, 1e9, 1e9};
    for (int r = 0; r < runs; ++r) {
        best[0] = std::min(best[0], timeOf(render));
        best[1] = std::min(best[1], timeOf(direct));
        best[2] = std::min(best[2], timeOf(decodebin));
    }
    std::remove((scratch + ".wav").c_str());
    std::remove((scratch + ".registry").c_str());
    std::printf("tune %s, best of %d runs\n", tune.c_str(), runs);
    std::printf("  sndhtool render          %7.3f s\n", best[0]);
    std::printf("  gst-launch osmedec       %7.3f s  (%.2f x sndhtool's time)\n", best[1],
                best[1] / best[0]);
    std::printf("  gst-launch decodebin     %7.3f s  (%.2f x sndhtool's time)\n", best[2],
                best[2] / best[0]);
    return 0;
}
