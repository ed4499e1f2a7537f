// Shared pieces of the loader tests: the test libraries, a standard synthetic image, leak snapshots
// and protection read-back.
//
// On Linux the test libraries are built-in libraries of the Windows-services layer, and the leak
// counters are the layer's own. On Windows they are real DLLs beside the test program (winlibs/),
// kept loaded by the tests, and the counters are read from the system (test_host_windows.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "module_loader.h"
#include "pe_writer.h"
#include "winsvc/winsvc.h"

namespace loadertest {

// "LOADERTEST.DLL" (64-bit addresses, callable): entryHook, alpha, beta (also ordinal 5), gamma.
// "LOW32.DLL" (addresses below 4 GiB, never called): the same names and ordinal.
inline constexpr const char* kTestLib = "LOADERTEST.DLL";
inline constexpr const char* kLowLib = "LOW32.DLL";
// Makes both libraries loadable (Linux) or loads them and keeps them loaded (Windows). Repeated
// calls do nothing.
void registerTestLibraries();

#if defined(_WIN32)
// Windows keeps a library's reference count to itself, and the tests hold a reference of their
// own: whether the loader dropped all of its references shows only once the tests drop theirs,
// at the end of the run. Linux's layer counts them, so there every test checks them.
// Drops the tests' references; true when neither library is loaded any longer.
bool releaseTestLibraries();
#endif

struct EntryCall {
    void* instance;
    winsvc::DWORD reason;
    void* reserved;
};
// Calls seen by entryHook, and what it answers.
std::vector<EntryCall>& entryCalls();
void setEntryResult(winsvc::BOOL result);
// What entryHook calls: records the call and answers with the result set above.
winsvc::BOOL WINCALL_STDCALL recordEntryCall(void* instance, winsvc::DWORD reason, void* reserved);

void* testExport(const char* name);
void* lowExport(const char* name);

// Counts of what the loader can leave behind: reserved address ranges, blocks of the process
// heap, and (where counted) references on the two test libraries. On Windows the reservations
// are the process's private allocations found by walking the address space, the heap blocks
// those of the process heap in use; the loader's list of library handles lives in the C
// runtime's heap, which neither count sees there.
struct Snapshot {
    std::size_t reservations;
    std::size_t heapBlocks;
    int testRefs;
    int lowRefs;
    bool operator==(const Snapshot&) const = default;
};
Snapshot snapshot();

// The protection of the page at `address` as the system reports it (VirtualQuery's Protect; on
// Linux the layer's own record).
winsvc::DWORD pageProtection(const void* address);
// The allocation state of that page (MEM_COMMIT, MEM_RESERVE, MEM_FREE); 0 where the Linux layer
// holds no range.
winsvc::DWORD pageState(const void* address);

#if !defined(_WIN32)
// Permissions ("r-xp" etc.) of the mapping that holds `address`, read from /proc/self/maps: what
// the layer's protections became in the Linux kernel.
std::string mapsPermissions(const void* address);
#endif

struct StandardImage {
    petest::Bytes bytes;
    std::uint64_t imageBase = 0;
    std::uint32_t textRva = 0, dataRva = 0, idataRva = 0, edataRva = 0, relocRva = 0;
    petest::ImportTable imports;
    petest::ExportTable exports;
    // Data locations that hold image addresses and carry a pointer-sized relocation.
    std::vector<std::uint32_t> pointerSites;
    // Data locations with relocation entries of other types, to be left alone.
    std::vector<std::uint32_t> untouchedSites;
};

struct StandardOptions {
    bool pe64 = true;
    bool entry = true; // entry point that forwards to entryHook (PE32+ only)
    bool lookupTable = false;
    std::vector<petest::ImportLibrary> extraImports;
};

// A complete image: .text (entry stub), .data (pointer sites), .idata, .edata ("alpha", "beta",
// "gamma" exported at code RVAs), .reloc (discardable).
StandardImage makeStandardImage(const StandardOptions& options);

// File offset of an RVA inside a section's raw data of the image file `file`; 0 if none holds it.
std::size_t rvaToFileOffset(const petest::Bytes& file, std::uint32_t rva);
// Data directory `index` of the image file `file`.
pe::DataDirectory fileDirectory(const petest::Bytes& file, unsigned index);
// RVAs of the pointer-sized relocation entries (DIR64 or HIGHLOW) of the image file `file`.
std::vector<std::uint32_t> relocationSites(const petest::Bytes& file);

// Makes every commit after the next `commits` fail (a negative count: none fails again). True
// where that can be done: on Linux, through the services layer; the system's own commits
// (Windows) cannot be made to fail.
bool makeCommitsFailAfter(int commits);

// Copies `bytes` to an exactly sized heap block so that reads past the end are caught.
struct ExactCopy {
    explicit ExactCopy(const petest::Bytes& b);
    ~ExactCopy();
    ExactCopy(const ExactCopy&) = delete;
    ExactCopy& operator=(const ExactCopy&) = delete;
    std::uint8_t* data;
    std::size_t size;
};

} // namespace loadertest
