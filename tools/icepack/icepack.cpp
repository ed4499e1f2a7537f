// icepack: packs a file into the "ICE!" format, or depacks one.
//   icepack pack IN OUT
//   icepack depack IN OUT
#include "ice/ice.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

// Only a regular file is read: a folder would make the stream throw.
bool readFile(const char* path, std::vector<uint8_t>& out) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return false;
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        out.insert(out.end(), buffer, buffer + n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

const char* depackError(int status) {
    switch (status) {
    case replay::ice::kNotPacked:
        return "not ICE-packed";
    case replay::ice::kBadHeader:
        return "its header's sizes do not fit the data";
    default:
        return "the packed stream is broken";
    }
}

bool writeFile(const char* path, const std::vector<uint8_t>& data) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(out);
}

int usage() {
    std::fprintf(stderr, "usage: icepack pack|depack IN OUT (icepack --help tells more)\n");
    return 2;
}

int help() {
    std::printf("icepack: packs a file into the ICE format (\"ICE!\", the packed and unpacked\n"
                "lengths, the packed stream), as Atari ST tunes are often stored, or unpacks one.\n"
                "\n"
                "  icepack pack IN OUT     pack IN into OUT\n"
                "  icepack depack IN OUT   unpack IN into OUT\n"
                "  icepack --help          this text\n"
                "\n"
                "Exit codes: 0 done, 1 IN cannot be read, packed or unpacked, or OUT cannot be\n"
                "written, 2 bad command line.\n");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) return help();
    if (argc != 4) return usage();
    const bool packing = std::strcmp(argv[1], "pack") == 0;
    if (!packing && std::strcmp(argv[1], "depack") != 0) return usage();
    std::vector<uint8_t> input;
    if (!readFile(argv[2], input)) {
        std::fprintf(stderr, "icepack: cannot read %s (not a readable file)\n", argv[2]);
        return 1;
    }
    std::vector<uint8_t> output;
    if (packing) {
        output = replay::ice::pack(input.data(), input.size());
        if (output.empty()) {
            std::fprintf(stderr, "icepack: cannot pack %s (empty, too large or unmatchable)\n",
                         argv[2]);
            return 1;
        }
    } else {
        int status = 0;
        output = replay::ice::depackToVector(input.data(), input.size(), &status);
        if (output.empty()) {
            std::fprintf(stderr, "icepack: cannot depack %s: %s\n", argv[2], depackError(status));
            return 1;
        }
    }
    if (!writeFile(argv[3], output)) {
        std::fprintf(stderr, "icepack: cannot write %s\n", argv[3]);
        return 1;
    }
    std::printf("%s: %zu -> %zu bytes\n", argv[3], input.size(), output.size());
    return 0;
}
