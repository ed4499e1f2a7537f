// tunemaker: makes an SNDH file from a text score.
//   tunemaker SCORE OUT [--ice]
// With --ice the file is stored ICE-packed. On any fault in the score it prints the line and
// what is wrong, writes nothing and exits with 1.
#include "ice/ice.h"
#include "score.h"
#include "song.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

const uint8_t kPlayer[] = {
#include "player_bin.inc"
};

int usage() {
    std::fprintf(stderr, "usage: tunemaker SCORE OUT [--ice] (tunemaker --help tells more)\n");
    return 2;
}

int help() {
    std::printf("tunemaker: makes an SNDH tune for the Atari ST from a text score: the header,\n"
                "our replay routine and the song (score format: tools/tunemaker/README.md).\n"
                "\n"
                "  tunemaker SCORE OUT         write the tune to OUT\n"
                "  tunemaker SCORE OUT --ice   write it ICE-packed\n"
                "  tunemaker --help            this text\n"
                "\n"
                "A fault in the score is reported as SCORE:LINE: what is wrong; nothing is\n"
                "written then.\n"
                "Exit codes: 0 done, 1 the score cannot be read or has a fault, or OUT cannot be\n"
                "written, 2 bad command line.\n");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) return help();
    if (argc < 3 || argc > 4) return usage();
    bool ice = false;
    if (argc == 4) {
        if (std::strcmp(argv[3], "--ice") != 0) return usage();
        ice = true;
    }
    const char* scorePath = argv[1];
    const char* outPath = argv[2];
    std::error_code ec;
    if (!std::filesystem::is_regular_file(scorePath, ec)) {
        std::fprintf(stderr, "tunemaker: %s: not a readable file\n", scorePath);
        return 1;
    }
    std::ifstream in(scorePath, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    if (!in) {
        std::fprintf(stderr, "tunemaker: cannot read %s\n", scorePath);
        return 1;
    }
    std::vector<uint8_t> file;
    try {
        const tunemaker::Score score = tunemaker::parseScore(text.str());
        file = tunemaker::buildSndh(score,
                                    std::vector<uint8_t>(std::begin(kPlayer), std::end(kPlayer)));
    } catch (const tunemaker::ScoreError& e) {
        std::fprintf(stderr, "%s:%d: %s\n", scorePath, e.line, e.what());
        return 1;
    }
    if (ice) {
        file = replay::ice::pack(file.data(), file.size());
        if (file.empty()) {
            std::fprintf(stderr, "tunemaker: the tune cannot be packed\n");
            return 1;
        }
    }
    std::ofstream out(outPath, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()),
              static_cast<std::streamsize>(file.size()));
    out.close();
    if (!out) {
        std::filesystem::remove(outPath, ec);
        std::fprintf(stderr, "tunemaker: cannot write %s\n", outPath);
        return 1;
    }
    return 0;
}
