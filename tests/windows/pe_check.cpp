// Checks a built Windows program by its headers: machine, optional-header kind, GUI subsystem,
// the libraries it imports (the system's only: the compiler's runtime is linked in, Direct3D 9 is
// loaded at run time), its icon and version resources and its size; with --embedded DLL, that the
// DLL's bytes sit whole in the program's read-only data. Prints what it found; exits non-zero on
// any failure.
//
// usage: pe_check EXE i386|amd64 [--embedded DLL]
#include "loader/pe_format.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr uint16_t subsystemGui = 2;
constexpr unsigned directoryResource = 2;
constexpr uint32_t resourceIcon = 3, resourceGroupIcon = 14, resourceVersion = 16;
constexpr uint32_t resourceSubdirectoryFlag = 0x80000000u;
constexpr size_t sizeLimit = 2u << 20; // 2 MiB

using Bytes = std::vector<uint8_t>;

struct Image {
    const Bytes& file;
    std::vector<pe::SectionHeader> sections;

    // File offset of `length` bytes at `rva`, or -1 when they do not lie in one section's data.
    long long offsetOf(uint32_t rva, uint32_t length) const {
        for (const auto& s : sections) {
            uint64_t start = s.VirtualAddress, size = s.SizeOfRawData;
            if (rva >= start && uint64_t(rva) + length <= start + size) {
                uint64_t off = uint64_t(s.PointerToRawData) + (rva - start);
                if (off + length <= file.size()) return static_cast<long long>(off);
            }
        }
        return -1;
    }

    template <typename T> bool read(uint32_t rva, T& out) const {
        long long off = offsetOf(rva, sizeof(T));
        if (off < 0) return false;
        std::memcpy(&out, file.data() + off, sizeof(T));
        return true;
    }

    bool readString(uint32_t rva, std::string& out) const {
        out.clear();
        for (uint32_t i = 0; i < 256; ++i) {
            long long off = offsetOf(rva + i, 1);
            if (off < 0) return false;
            char c = static_cast<char>(file[static_cast<size_t>(off)]);
            if (c == 0) return true;
            out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        return false;
    }
};

template <typename T> bool at(const Bytes& f, uint64_t off, T& out) {
    if (off + sizeof(T) > f.size()) return false;
    std::memcpy(&out, f.data() + off, sizeof(T));
    return true;
}

int fail(const std::string& what) {
    std::fprintf(stderr, "FAIL: %s\n", what.c_str());
    return 1;
}

bool readFile(const char* path, Bytes& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) return fail("usage: pe_check EXE i386|amd64 [--embedded DLL]");
    const std::string arch = argv[2];
    if (arch != "i386" && arch != "amd64") return fail("machine must be i386 or amd64");
    const bool is32 = arch == "i386";
    Bytes file, dll;
    if (!readFile(argv[1], file)) return fail(std::string("cannot read ") + argv[1]);
    if (argc > 4 && std::string(argv[3]) == "--embedded" && !readFile(argv[4], dll))
        return fail(std::string("cannot read ") + argv[4]);

    uint16_t mz = 0;
    uint32_t lfanew = 0, signature = 0;
    if (!at(file, 0, mz) || mz != pe::kDosMagic || !at(file, pe::kLfanewOffset, lfanew) ||
        !at(file, lfanew, signature) || signature != pe::kPeSignature)
        return fail("not a PE file");
    pe::FileHeader fh{};
    if (!at(file, lfanew + 4ull, fh)) return fail("truncated file header");
    const uint64_t optional = lfanew + 4ull + sizeof(fh);
    uint16_t magic = 0;
    if (!at(file, optional, magic)) return fail("truncated optional header");

    uint16_t subsystem = 0;
    pe::DataDirectory importDir{}, resourceDir{};
    if (is32) {
        pe::OptionalHeader32 oh{};
        if (!at(file, optional, oh)) return fail("truncated optional header");
        subsystem = oh.Subsystem;
        importDir = oh.Directories[pe::kDirectoryImport];
        resourceDir = oh.Directories[directoryResource];
    } else {
        pe::OptionalHeader64 oh{};
        if (!at(file, optional, oh)) return fail("truncated optional header");
        subsystem = oh.Subsystem;
        importDir = oh.Directories[pe::kDirectoryImport];
        resourceDir = oh.Directories[directoryResource];
    }
    std::printf("size %zu bytes, machine 0x%04x, %s, subsystem %u\n", file.size(), fh.Machine,
                magic == pe::kMagicPe32       ? "PE32"
                : magic == pe::kMagicPe32Plus ? "PE32+"
                                              : "?",
                subsystem);
    if (fh.Machine != (is32 ? pe::kMachineI386 : pe::kMachineAmd64)) return fail("wrong machine");
    if (magic != (is32 ? pe::kMagicPe32 : pe::kMagicPe32Plus)) return fail("wrong header kind");
    if (subsystem != subsystemGui) return fail("not a GUI program");
    if (file.size() >= sizeLimit) return fail("2 MiB or larger");

    Image image{file, {}};
    for (uint16_t i = 0; i < fh.NumberOfSections; ++i) {
        pe::SectionHeader s{};
        if (!at(file, optional + fh.SizeOfOptionalHeader + uint64_t(i) * sizeof(s), s))
            return fail("truncated section table");
        image.sections.push_back(s);
    }

    std::set<std::string> imports;
    for (uint32_t rva = importDir.VirtualAddress;; rva += sizeof(pe::ImportDescriptor)) {
        pe::ImportDescriptor desc{};
        if (!image.read(rva, desc)) return fail("import table outside the file");
        if (desc.Name == 0) break;
        std::string name;
        if (!image.readString(desc.Name, name)) return fail("bad import name");
        imports.insert(name);
    }
    std::printf("imports:");
    for (const auto& n : imports) std::printf(" %s", n.c_str());
    std::printf("\n");
    for (const char* need : {"KERNEL32.DLL", "USER32.DLL", "GDI32.DLL", "WINMM.DLL"})
        if (!imports.count(need)) return fail(std::string("does not import ") + need);
    for (const auto& n : imports)
        if (n.find("LIBSTDC++") != std::string::npos || n.find("LIBGCC") != std::string::npos ||
            n.find("WINPTHREAD") != std::string::npos || n == "D3D9.DLL")
            return fail("imports " + n);

    // The resource directory's first level: one entry per resource type.
    std::set<uint32_t> types;
    uint16_t named = 0, ids = 0;
    if (!image.read(resourceDir.VirtualAddress + 12, named) ||
        !image.read(resourceDir.VirtualAddress + 14, ids))
        return fail("no resource directory");
    for (uint32_t i = 0; i < uint32_t(named) + ids; ++i) {
        uint32_t id = 0, target = 0;
        if (!image.read(resourceDir.VirtualAddress + 16 + i * 8, id) ||
            !image.read(resourceDir.VirtualAddress + 20 + i * 8, target))
            return fail("resource directory outside the file");
        if (target & resourceSubdirectoryFlag) types.insert(id);
    }
    std::printf(
        "resources: icon %s, icon group %s, version %s\n", types.count(resourceIcon) ? "yes" : "no",
        types.count(resourceGroupIcon) ? "yes" : "no", types.count(resourceVersion) ? "yes" : "no");
    if (!types.count(resourceIcon) || !types.count(resourceGroupIcon) ||
        !types.count(resourceVersion))
        return fail("icon or version resource missing");

    if (!dll.empty()) {
        auto found = std::search(file.begin(), file.end(), dll.begin(), dll.end());
        if (found == file.end()) return fail("the DLL is not embedded whole");
        uint64_t off = static_cast<uint64_t>(found - file.begin());
        const pe::SectionHeader* in = nullptr;
        for (const auto& s : image.sections)
            if (off >= s.PointerToRawData &&
                off + dll.size() <= uint64_t(s.PointerToRawData) + s.SizeOfRawData)
                in = &s;
        std::string section = in ? std::string(reinterpret_cast<const char*>(in->Name),
                                               strnlen(reinterpret_cast<const char*>(in->Name), 8))
                                 : "?";
        std::printf("embedded DLL of %zu bytes at file offset 0x%llx, section %s\n", dll.size(),
                    static_cast<unsigned long long>(off), section.c_str());
        if (section != ".rdata") return fail("the DLL is not in the read-only data");
    }
    std::printf("PASS\n");
    return 0;
}
