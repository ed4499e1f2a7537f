// sndhtool: look at, render and play SNDH tunes with the replay library.
#include "sndhtool.h"

#include <csignal>
#include <cstdio>
#include <cstring>

namespace sndhtool {
std::atomic<bool> interrupted{false};
}

namespace {

extern "C" void onSignal(int) {
    sndhtool::interrupted.store(true);
}

} // namespace

int main(int argc, char** argv) {
    using namespace sndhtool;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) break;
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            printHelp();
            return exitOk;
        }
    }
    Options options;
    std::string error;
    if (!parseOptions(argc, argv, options, error)) {
        if (argc < 2) {
            printUsage();
        } else {
            std::fprintf(stderr, "sndhtool: %s (sndhtool --help lists the options)\n",
                         error.c_str());
        }
        return exitUsage;
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGPIPE, SIG_IGN); // a closed pipe is a write error like any other
    if (options.command == "info") return runInfo(options);
    if (options.command == "render") return runRender(options);
    if (options.command == "check") return runCheck(options);
    return runPlay(options);
}
