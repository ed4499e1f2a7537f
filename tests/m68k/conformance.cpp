// Runs every single-instruction vector file of a folder through the 68000 core and prints a
// per-file table: register/RAM agreement and total cycle agreement. Each case runs twice, with
// plain memory and through the bus hooks (which also catch writes to unlisted addresses).
//
//   m68k_conformance [folder] [-v N] [-t N] [-f name-substring]
//
// folder defaults to the shared vector set; -v prints the details of the first N failing cases,
// -t those of the first N cases whose data accesses come on other cycles than the vectors';
// -f runs only the files whose names contain the substring.
//
// A last column, for information only, gives the share of cases whose data-space bus cycles
// (reads and writes of operands and stack frames) came in the vectors' order, at the same
// addresses and starting on the same cycles, as seen by the bus hooks.
//
// Exit codes: 0 all requirements met, 1 a requirement failed, 2 a bad command line (or a named
// folder missing), 77 the default folder missing (skipped).
// Requirements: every register and RAM check passes and at least 99.5 % of the cycle counts
// agree, in every file but the two advisory ones (TAS, TRAPV), which are reported only.
#include "m68k/cpu.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kFileMagic = 0x1A3F5D71;
constexpr uint32_t kTestMagic = 0xABC12367;
constexpr uint32_t kNameMagic = 0x89ABCDEF;
constexpr uint32_t kStateMagic = 0x01234567;
constexpr uint32_t kTransMagic = 0x456789AB;

struct State {
    uint32_t regs[19] = {}; // D0-D7, A0-A6, USP, SSP, SR, PC
    std::vector<std::pair<uint32_t, uint16_t>> ram;
};

// A data-space bus cycle: where it starts, counted from the start of the instruction.
struct DataAccess {
    bool write;
    uint32_t addr;
    uint32_t start;
    bool operator==(const DataAccess&) const = default;
};

struct Case {
    std::string name;
    State initial, final;
    uint32_t cycles = 0;
    std::vector<DataAccess> data; // the vectors' data reads and writes, in order
};

// Bounds-checked little-endian reader.
struct Reader {
    const uint8_t* p;
    size_t size;
    size_t pos = 0;
    bool ok = true;
    uint32_t u32() {
        if (pos + 4 > size) {
            ok = false;
            return 0;
        }
        uint32_t v = p[pos] | p[pos + 1] << 8 | p[pos + 2] << 16 | uint32_t(p[pos + 3]) << 24;
        pos += 4;
        return v;
    }
    uint16_t u16() {
        if (pos + 2 > size) {
            ok = false;
            return 0;
        }
        uint16_t v = static_cast<uint16_t>(p[pos] | p[pos + 1] << 8);
        pos += 2;
        return v;
    }
};

bool readState(Reader& r, State& s) {
    size_t start = r.pos;
    uint32_t size = r.u32();
    if (r.u32() != kStateMagic) return false;
    for (auto& reg : s.regs) reg = r.u32();
    r.u32(); // prefetch words: the instruction words are also in the RAM list
    r.u32();
    uint32_t n = r.u32();
    if (!r.ok || n > (r.size - r.pos) / 6) return false;
    s.ram.resize(n);
    for (auto& e : s.ram) {
        e.first = r.u32();
        e.second = r.u16();
    }
    r.pos = start + size;
    return r.ok && r.pos <= r.size;
}

bool parseFile(const std::vector<uint8_t>& bytes, std::vector<Case>& out) {
    Reader r{bytes.data(), bytes.size()};
    if (r.u32() != kFileMagic) return false;
    uint32_t count = r.u32();
    for (uint32_t i = 0; i < count && r.ok; ++i) {
        size_t start = r.pos;
        uint32_t size = r.u32();
        if (size < 8 || start + size > bytes.size() || r.u32() != kTestMagic) return false;
        Case c;
        size_t nameStart = r.pos;
        uint32_t nameSize = r.u32();
        if (r.u32() != kNameMagic) return false;
        uint32_t len = r.u32();
        if (!r.ok || len > r.size - r.pos) return false;
        c.name.assign(reinterpret_cast<const char*>(bytes.data() + r.pos), len);
        r.pos = nameStart + nameSize;
        if (!readState(r, c.initial) || !readState(r, c.final)) return false;
        r.u32(); // transactions block size
        if (r.u32() != kTransMagic) return false;
        c.cycles = r.u32();
        uint32_t n = r.u32();
        uint32_t at = 0;
        for (uint32_t k = 0; k < n && r.ok && r.pos < start + size; ++k) {
            if (r.pos + 5 > r.size) return false;
            uint8_t kind = bytes[r.pos++];
            uint32_t len = r.u32();
            if (kind != 0) {
                uint32_t fc = r.u32(), addr = r.u32();
                r.u32(); // data
                r.u32(); // UDS
                r.u32(); // LDS
                if ((kind == 1 || kind == 2) && (fc == 1 || fc == 5))
                    c.data.push_back({kind == 1, addr & 0xFFFFFE, at}); // the bus has no A0
            }
            at += len;
        }
        r.pos = start + size;
        out.push_back(std::move(c));
    }
    return r.ok;
}

const char* const kRegNames[19] = {"D0", "D1", "D2", "D3", "D4", "D5",  "D6",  "D7", "A0", "A1",
                                   "A2", "A3", "A4", "A5", "A6", "USP", "SSP", "SR", "PC"};

struct Totals {
    size_t cases = 0, state = 0, cycles = 0, timing = 0;
};

constexpr uint32_t kAddressSpace = 0x1000000; // the 68000's 24-bit bus
constexpr uint32_t kAddressMask = kAddressSpace - 1;
// The registers' places in a vector state.
constexpr int kRegD0 = 0, kRegA0 = 8, kRegUsp = 15, kRegSsp = 16, kRegSr = 17, kRegPc = 18;
constexpr int kRegCount = 19;
// The vectors' PC is the next prefetch address, two words past the next instruction.
constexpr uint32_t kPrefetchBytes = 4;

class Runner {
  public:
    Runner() : ram_(kAddressSpace, 0) {}

    // Returns true when registers and RAM agree; `cyclesOk` tells about the cycle count.
    // With `viaHooks` every access goes through the bus hooks instead of plain memory, and a
    // write to an address the case does not list counts as a failure.
    bool run(const Case& t, bool& cyclesOk, bool verbose, bool viaHooks) {
        putWords(t.initial.ram);
        writes_.clear();
        seen_.clear();
        const m68k::Bus bus = viaHooks ? hookedBus() : plainBus();
        m68k::Cpu cpu(bus);
        cpu_ = &cpu;
        loadRegisters(cpu, t.initial.regs);
        const int used = cpu.step();
        timingOk_ = seen_ == t.data;
        if (verbose && viaHooks && !timingOk_) printDataAccesses(t);
        cpu_ = nullptr;

        bool ok = registersAgree(cpu, t, verbose);
        ok = ramAgrees(t, verbose) && ok;
        ok = writesListed(t, verbose) && ok;
        cyclesOk = static_cast<uint32_t>(used) == t.cycles;
        if (verbose && !cyclesOk) std::printf("    cycles: got %d want %u\n", used, t.cycles);
        clearWords(t.initial.ram);
        clearWords(t.final.ram);
        return ok;
    }

    // After a run through the hooks: whether the data reads and writes came in the vectors'
    // order, at the same addresses, each starting on the same cycle.
    bool dataTimingOk() const { return timingOk_; }

  private:
    using RamList = std::vector<std::pair<uint32_t, uint16_t>>;

    void putWords(const RamList& words) {
        for (auto& [addr, word] : words) {
            ram_[addr & kAddressMask] = static_cast<uint8_t>(word >> 8);
            ram_[(addr + 1) & kAddressMask] = static_cast<uint8_t>(word);
        }
    }
    void clearWords(const RamList& words) {
        for (auto& [addr, word] : words) {
            ram_[addr & kAddressMask] = 0;
            ram_[(addr + 1) & kAddressMask] = 0;
        }
    }

    m68k::Bus plainBus() {
        m68k::Bus bus;
        bus.ram = ram_.data();
        bus.ramLo = 0;
        bus.ramHi = kAddressSpace;
        return bus;
    }

    m68k::Bus hookedBus() {
        m68k::Bus bus;
        bus.ctx = this;
        bus.read = [](void* ctx, uint32_t addr, int size, m68k::Fc fc) -> uint32_t {
            auto* self = static_cast<Runner*>(ctx);
            self->note(false, addr, fc);
            const auto& ram = self->ram_;
            if (size == 1) return ram[addr];
            return uint32_t(ram[addr]) << 8 | ram[(addr + 1) & kAddressMask];
        };
        bus.write = [](void* ctx, uint32_t addr, uint32_t value, int size, m68k::Fc fc) {
            auto* self = static_cast<Runner*>(ctx);
            self->note(true, addr, fc);
            self->writes_.push_back(addr & ~1u);
            if (size == 1) {
                self->ram_[addr] = static_cast<uint8_t>(value);
            } else {
                self->ram_[addr] = static_cast<uint8_t>(value >> 8);
                self->ram_[(addr + 1) & kAddressMask] = static_cast<uint8_t>(value);
            }
            return true;
        };
        return bus;
    }

    static void loadRegisters(m68k::Cpu& cpu, const uint32_t* in) {
        cpu.setSr(static_cast<uint16_t>(in[kRegSr]));
        for (int i = 0; i < 8; ++i) cpu.setD(i, in[kRegD0 + i]);
        for (int i = 0; i < 7; ++i) cpu.setA(i, in[kRegA0 + i]);
        cpu.setUsp(in[kRegUsp]);
        cpu.setSsp(in[kRegSsp]);
        cpu.setPc(in[kRegPc] - kPrefetchBytes);
    }

    void printDataAccesses(const Case& t) const {
        std::printf("    data accesses (write, address, cycle): got");
        for (auto& a : seen_) std::printf(" %c%06X@%u", a.write ? 'w' : 'r', a.addr, a.start);
        std::printf("\n    want");
        for (auto& a : t.data) std::printf(" %c%06X@%u", a.write ? 'w' : 'r', a.addr, a.start);
        std::printf("\n");
    }

    static bool registersAgree(const m68k::Cpu& cpu, const Case& t, bool verbose) {
        uint32_t got[kRegCount];
        for (int i = 0; i < 8; ++i) got[kRegD0 + i] = cpu.d(i);
        for (int i = 0; i < 7; ++i) got[kRegA0 + i] = cpu.a(i);
        got[kRegUsp] = cpu.usp();
        got[kRegSsp] = cpu.ssp();
        got[kRegSr] = cpu.sr();
        // A stopped processor has not refilled its queue.
        got[kRegPc] = cpu.pc() + (cpu.stopped() ? 0 : kPrefetchBytes);
        bool ok = true;
        for (int i = 0; i < kRegCount; ++i) {
            if (got[i] == t.final.regs[i]) continue;
            ok = false;
            if (verbose)
                std::printf("    %s: got %08X want %08X (was %08X)\n", kRegNames[i], got[i],
                            t.final.regs[i], t.initial.regs[i]);
        }
        return ok;
    }

    bool ramAgrees(const Case& t, bool verbose) const {
        bool ok = true;
        for (auto& [addr, word] : t.final.ram) {
            const uint16_t have = static_cast<uint16_t>(ram_[addr & kAddressMask] << 8 |
                                                        ram_[(addr + 1) & kAddressMask]);
            if (have == word) continue;
            ok = false;
            if (verbose) std::printf("    RAM %06X: got %04X want %04X\n", addr, have, word);
        }
        return ok;
    }

    // Every word written through the hooks must be one the case lists; each is cleared again.
    bool writesListed(const Case& t, bool verbose) {
        bool ok = true;
        for (uint32_t w : writes_) {
            bool listed = false;
            for (auto& e : t.final.ram) listed = listed || (e.first & kAddressMask) == w;
            if (!listed) {
                ok = false;
                if (verbose) std::printf("    stray write at %06X\n", w);
            }
            ram_[w] = 0;
            ram_[w + 1] = 0;
        }
        return ok;
    }

    void note(bool write, uint32_t addr, m68k::Fc fc) {
        if (fc == m68k::Fc::UserData || fc == m68k::Fc::SuperData)
            seen_.push_back({write, addr & 0xFFFFFE, static_cast<uint32_t>(cpu_->cycles())});
    }

    std::vector<uint8_t> ram_;
    m68k::Cpu* cpu_ = nullptr;
    std::vector<DataAccess> seen_;
    bool timingOk_ = false;
    std::vector<uint32_t> writes_; // word addresses written through the hooks
};

bool advisory(const std::string& file) {
    return file.rfind("TAS.", 0) == 0 || file.rfind("TRAPV.", 0) == 0;
}

struct Options {
    std::string folder = INTRO_M68K_VECTORS;
    int verboseLimit = 0;
    int timingLimit = 0;
    std::string filter;
    bool folderGiven = false; // a folder named on the command line must exist
};

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitSkipped = 77; // the test driver's code for a skipped test

// A count for -v or -t: digits only.
bool parseCount(const char* text, int& out) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < 0 || v > 1000000) return false;
    out = static_cast<int>(v);
    return true;
}

bool parseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if ((a == "-v" || a == "-t") && hasValue) {
            if (!parseCount(argv[++i], a == "-v" ? o.verboseLimit : o.timingLimit)) {
                std::fprintf(stderr, "m68k_conformance: %s needs a count, not '%s'\n", a.c_str(),
                             argv[i]);
                return false;
            }
        } else if (a == "-f" && hasValue) {
            o.filter = argv[++i];
        } else if (!a.empty() && a[0] == '-') {
            std::fprintf(stderr,
                         "m68k_conformance: unknown option or missing value: %s\n"
                         "usage: m68k_conformance [folder] [-v N] [-t N] [-f name-substring]\n",
                         a.c_str());
            return false;
        } else {
            o.folder = a;
            o.folderGiven = true;
        }
    }
    return true;
}

std::vector<std::filesystem::path> vectorFiles(const Options& o) {
    namespace fs = std::filesystem;
    std::error_code ec;
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(o.folder, ec)) {
        std::string n = e.path().filename().string();
        if (e.is_regular_file() && n.size() > 4 && n.substr(n.size() - 4) == ".bin" &&
            (o.filter.empty() || n.find(o.filter) != std::string::npos))
            files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Runs one case both ways and adds it to `t`; prints details while the limits allow.
void runCase(Runner& runner, const Case& c, Options& o, int& shown, Totals& t) {
    // Once with plain memory, once through the bus hooks: both must agree.
    bool cyc = false, cycHooks = false;
    bool ok = runner.run(c, cyc, false, false);
    const bool okHooks = runner.run(c, cycHooks, false, true);
    t.timing += runner.dataTimingOk();
    if (!runner.dataTimingOk() && o.timingLimit > 0) {
        --o.timingLimit;
        std::printf("  TIMING %s\n", c.name.c_str());
        bool again = false;
        runner.run(c, again, true, true);
    }
    if ((!ok || !cyc || !okHooks || !cycHooks) && shown < o.verboseLimit) {
        // run the case again, printing each disagreement
        ++shown;
        std::printf("  FAIL %s\n", c.name.c_str());
        bool again = false;
        runner.run(c, again, true, !(ok && cyc));
    }
    ++t.cases;
    t.state += ok && okHooks;
    t.cycles += cyc && cycHooks;
}

double percent(size_t part, size_t whole) {
    return whole ? 100.0 * static_cast<double>(part) / static_cast<double>(whole) : 0.0;
}

void printRow(const char* name, const Totals& t, const char* verdict) {
    std::printf("%-22s %7zu %8zu %6.2f%% %8zu %6.2f%%  %-8s %6.2f%%\n", name, t.cases, t.state,
                percent(t.state, t.cases), t.cycles, percent(t.cycles, t.cases), verdict,
                percent(t.timing, t.cases));
}

// One file's row; false when the file fails a requirement.
bool runFile(Runner& runner, const std::filesystem::path& path, Options& o, int& shown,
             Totals& sum) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<Case> cases;
    const std::string name = path.filename().string();
    if (!parseFile(bytes, cases)) {
        std::printf("%-22s unreadable\n", name.c_str());
        return false;
    }
    Totals t;
    for (const auto& c : cases) runCase(runner, c, o, shown, t);
    // At least 99.5 % of the cycle counts must agree.
    const bool meets = t.state == t.cases && t.cycles * 1000 >= t.cases * 995;
    printRow(name.c_str(), t, meets ? "ok" : advisory(name) ? "advisory" : "FAIL");
    sum.cases += t.cases;
    sum.state += t.state;
    sum.cycles += t.cycles;
    sum.timing += t.timing;
    return meets || advisory(name);
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parseOptions(argc, argv, o)) return kExitUsage;
    std::error_code ec;
    if (!std::filesystem::is_directory(o.folder, ec)) {
        if (o.folderGiven) {
            std::fprintf(stderr, "m68k_conformance: %s is not a folder\n", o.folder.c_str());
            return kExitUsage;
        }
        std::printf("vector folder %s not found: skipped\n", o.folder.c_str());
        return kExitSkipped;
    }
    const std::vector<std::filesystem::path> files = vectorFiles(o);
    if (files.empty()) {
        std::printf("no vector files in %s\n", o.folder.c_str());
        return kExitFailed;
    }
    Runner runner;
    bool allOk = true;
    Totals sum;
    int shown = 0;
    std::printf("%-22s %7s %16s %16s  %-8s %s\n", "file", "cases", "regs+RAM", "cycles", "verdict",
                "data timing (information)");
    for (const auto& path : files) allOk = runFile(runner, path, o, shown, sum) && allOk;
    printRow("total", sum, allOk ? "PASS" : "FAIL");
    return allOk ? 0 : kExitFailed;
}
