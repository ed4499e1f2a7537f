// The replay library DLLs as files: the processor they are for, the libraries and functions they
// import and the names they export. Read with offsets taken from the PE/COFF format description,
// independently of the program's own loader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct PeFile {
    std::vector<uint8_t> bytes;
    uint16_t machine = 0;
    uint16_t magic = 0;
    uint16_t subsystem = 0;
    uint16_t characteristics = 0;
    std::map<std::string, std::vector<std::string>> imports; // library -> functions ("#N": ordinal)
    std::set<std::string> exports;
    uint64_t imageBase = 0;
    struct Section {
        uint32_t va, raw, ptr;
    };
    std::vector<Section> sections;
};

uint32_t u16(const std::vector<uint8_t>& b, size_t at) {
    return at + 2 <= b.size() ? b[at] | b[at + 1] << 8 : 0;
}
uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
    return at + 4 <= b.size() ? u16(b, at) | u16(b, at + 2) << 16 : 0;
}
uint64_t u64(const std::vector<uint8_t>& b, size_t at) {
    return u32(b, at) | static_cast<uint64_t>(u32(b, at + 4)) << 32;
}

bool readPe(const std::string& path, PeFile& pe) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    pe.bytes.assign(std::istreambuf_iterator<char>(in), {});
    const auto& b = pe.bytes;
    if (u16(b, 0) != 0x5A4D) return false;
    const size_t nt = u32(b, 0x3C);
    if (u32(b, nt) != 0x4550) return false;
    const size_t file = nt + 4;
    pe.machine = static_cast<uint16_t>(u16(b, file));
    const uint32_t sections = u16(b, file + 2);
    const uint32_t optionalSize = u16(b, file + 16);
    pe.characteristics = static_cast<uint16_t>(u16(b, file + 18));
    const size_t opt = file + 20;
    pe.magic = static_cast<uint16_t>(u16(b, opt));
    const bool plus = pe.magic == 0x20B;
    pe.subsystem = static_cast<uint16_t>(u16(b, opt + 68));
    const size_t dirs = opt + (plus ? 112 : 96);
    pe.imageBase = plus ? u64(b, opt + 24) : u32(b, opt + 28);
    const size_t table = opt + optionalSize;
    for (uint32_t s = 0; s < sections; ++s) {
        const size_t h = table + 40 * s;
        pe.sections.push_back({u32(b, h + 12), u32(b, h + 16), u32(b, h + 20)});
    }
    auto fileOffset = [&](uint32_t rva) -> size_t {
        for (uint32_t s = 0; s < sections; ++s) {
            const size_t h = table + 40 * s;
            const uint32_t va = u32(b, h + 12), raw = u32(b, h + 16), ptr = u32(b, h + 20);
            if (rva >= va && rva < va + raw) return ptr + (rva - va);
        }
        return b.size();
    };
    auto text = [&](uint32_t rva) {
        const size_t start = fileOffset(rva);
        size_t end = start;
        while (end < b.size() && b[end]) ++end;
        return std::string(b.begin() + static_cast<std::ptrdiff_t>(std::min(start, end)),
                           b.begin() + static_cast<std::ptrdiff_t>(end));
    };
    // Imports.
    for (size_t d = fileOffset(u32(b, dirs + 8));; d += 20) {
        if (d + 20 > b.size() || u32(b, d + 12) == 0) break;
        const std::string library = text(u32(b, d + 12));
        uint32_t thunks = u32(b, d) ? u32(b, d) : u32(b, d + 16);
        auto& list = pe.imports[library];
        for (size_t t = fileOffset(thunks);; t += plus ? 8 : 4) {
            const uint64_t slot = plus ? u64(b, t) : u32(b, t);
            if (slot == 0) break;
            const bool byOrdinal = plus ? (slot >> 63) != 0 : (slot >> 31) != 0;
            list.push_back(byOrdinal ? std::string("#").append(std::to_string(slot & 0xFFFF))
                                     : text(static_cast<uint32_t>(slot) + 2));
        }
    }
    // Exports.
    const size_t e = fileOffset(u32(b, dirs));
    const uint32_t names = u32(b, e + 24), nameTable = u32(b, e + 32);
    for (uint32_t i = 0; i < names; ++i)
        pe.exports.insert(text(u32(b, fileOffset(nameTable) + 4 * i)));
    return true;
}

// The Windows contract's functions as the import table names them: by name, or "#N" by ordinal.
struct ContractFunction {
    const char* library;
    const char* name;
    unsigned ordinal;
};
#define WINDOWS_FUNCTION(library, name, ordinal, ...) {library, #name, ordinal},
const ContractFunction kContract[] = {
#include "windows_functions.inc"
};
#undef WINDOWS_FUNCTION

struct Expect {
    const char* path;
    uint16_t machine;
    uint16_t magic;
};

class ReplayDll : public ::testing::TestWithParam<Expect> {};

TEST_P(ReplayDll, IsAWindowsDllForItsProcessorWithTheContractsImportsAndExports) {
    PeFile pe;
    ASSERT_TRUE(readPe(GetParam().path, pe)) << GetParam().path;
    EXPECT_EQ(pe.machine, GetParam().machine);
    EXPECT_EQ(pe.magic, GetParam().magic);
    EXPECT_NE(pe.characteristics & 0x2000, 0) << "IMAGE_FILE_DLL";
    EXPECT_EQ(pe.subsystem, 3); // console subsystem as a DLL: no GUI of its own

    std::set<std::string> libraries;
    for (const auto& [name, functions] : pe.imports) libraries.insert(name);
    EXPECT_EQ(libraries, (std::set<std::string>{"KERNEL32.DLL", "DSOUND.dll", "USER32.dll"}));
    EXPECT_EQ(pe.imports["DSOUND.dll"], std::vector<std::string>{"#11"});
    EXPECT_EQ(pe.imports["USER32.dll"], std::vector<std::string>{"GetDesktopWindow"});
    // Nothing of a C runtime: only the system's own services.
    for (const auto& f : pe.imports["KERNEL32.DLL"]) {
        EXPECT_NE(f, "ExitProcess");
        EXPECT_EQ(f.find("malloc"), std::string::npos);
    }
    for (const char* f : {"CreateThread", "WaitForSingleObject", "HeapAlloc", "CreateFileA",
                          "QueryPerformanceCounter", "EnterCriticalSection"}) {
        const auto& k = pe.imports["KERNEL32.DLL"];
        EXPECT_NE(std::find(k.begin(), k.end(), f), k.end()) << f;
    }
    // Every import, read from the built image, is a function of the contract, imported the way the
    // contract says (the services layer provides exactly those).
    for (const auto& [library, functions] : pe.imports)
        for (const auto& f : functions) {
            bool listed = false;
            for (const auto& c : kContract) {
                const std::string form = c.ordinal
                                             ? std::string("#").append(std::to_string(c.ordinal))
                                             : std::string(c.name);
                listed |= library == c.library && f == form;
            }
            EXPECT_TRUE(listed) << library << " " << f << " is not in the Windows contract";
        }
    EXPECT_EQ(pe.exports,
              (std::set<std::string>{"playOSMEMusicMem", "getOSMEChannelVU", "stopOSMEMusic",
                                     "pauseOSMEMusic", "resumeOSMEMusic", "setOSMEVolume",
                                     "playOSMEMusicFile", "getOSMEMusicInfo"}));
}

// Where the link map (written beside the DLL) puts each function of the runtime: the address and
// size of its own code section.
struct MapEntry {
    uint64_t address = 0, size = 0;
};
std::map<std::string, MapEntry> runtimeSections(const std::string& dllPath) {
    std::ifstream in(dllPath.substr(0, dllPath.size() - 4) + ".map");
    std::map<std::string, MapEntry> found;
    const std::string section = ".text$", hex = "0x";
    std::string text;
    // Lines such as "  .text$memcpy  0x0000000180001000  0x1a  runtime.o" (i686 names start with
    // an underscore); a section that was not placed has the address 0.
    while (std::getline(in, text)) {
        std::istringstream fields(text);
        std::string name, address, size, object;
        if (!(fields >> name >> address >> size >> object)) continue;
        if (name.rfind(section, 0) != 0 || address.rfind(hex, 0) != 0 || size.rfind(hex, 0) != 0)
            continue;
        name.erase(0, section.size());
        if (!name.empty() && name[0] == '_') name.erase(0, 1);
        const uint64_t at = std::stoull(address, nullptr, 16);
        if (!name.empty() && at != 0) found[name] = {at, std::stoull(size, nullptr, 16)};
    }
    return found;
}

// The file offset of an image address, or the file's size when no section holds it.
size_t fileOffsetOf(const PeFile& pe, uint64_t address) {
    const uint64_t rva = address - pe.imageBase;
    for (const auto& s : pe.sections)
        if (rva >= s.va && rva < uint64_t(s.va) + s.raw) return s.ptr + (rva - s.va);
    return pe.bytes.size();
}

// A function of the DLL's runtime that calls (or jumps with a 32-bit displacement) to its own
// start recurses once per byte or block: a megabyte overflows any thread's stack. x86 encodes
// both as one opcode byte (E8 call, E9 jmp) and a displacement from the next instruction.
TEST_P(ReplayDll, RuntimeFunctionsNeverCallThemselves) {
    PeFile pe;
    ASSERT_TRUE(readPe(GetParam().path, pe)) << GetParam().path;
    const auto functions = runtimeSections(GetParam().path);
    for (const char* name : {"memcpy", "memmove", "memset", "memcmp", "memchr", "strlen"}) {
        const auto f = functions.find(name);
        ASSERT_NE(f, functions.end()) << name << " is missing from the link map";
        const size_t start = fileOffsetOf(pe, f->second.address);
        ASSERT_LE(start + f->second.size, pe.bytes.size()) << name;
        constexpr uint8_t kCallRel32 = 0xE8, kJmpRel32 = 0xE9;
        constexpr size_t kInstructionBytes = 5;
        for (size_t at = start; at + kInstructionBytes <= start + f->second.size; ++at) {
            if (pe.bytes[at] != kCallRel32 && pe.bytes[at] != kJmpRel32) continue;
            const auto displacement = static_cast<int32_t>(u32(pe.bytes, at + 1));
            const int64_t target = static_cast<int64_t>(at + kInstructionBytes) + displacement;
            EXPECT_NE(target, static_cast<int64_t>(start))
                << name << " calls itself at +" << (at - start);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Builds, ReplayDll,
                         ::testing::Values(Expect{REPLAY_DLL_X86_64, 0x8664, 0x20B}
#ifdef REPLAY_DLL_I686
                                           ,
                                           Expect{REPLAY_DLL_I686, 0x014C, 0x10B}
#endif
                                           ),
                         [](const ::testing::TestParamInfo<Expect>& p) {
                             return std::string(p.param.machine == 0x8664 ? "x86_64" : "i686");
                         });

} // namespace
