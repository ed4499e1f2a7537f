// The services as a real cross-compiled DLL meets them (probe/probe_dll.cpp): mapped by the module
// loader, its imports bound to the built-in KERNEL32.DLL, USER32.dll and DSOUND.dll (by ordinal),
// every call made from code of the Windows calling convention with records laid out by the
// Windows compiler.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include <SDL.h>

#include "dsound_abi.h"
#include "loader/module_loader.h"

extern "C" const unsigned char winsvcProbeDll[];
extern "C" const unsigned char winsvcProbeDllEnd[];

namespace {

using IntFn = int(WINCALL_CDECL*)();
using ReadFn = long long(WINCALL_CDECL*)(const char*, unsigned char*, winsvc::DWORD);
using SoundFn = long long(WINCALL_CDECL*)(winsvc::DWORD, winsvc::DWORD, winsvc::DWORD,
                                          winsvc::DWORD);

class WinsvcProbe : public testing::Test {
  protected:
    void SetUp() override {
        for (int i = 0; i < 3; ++i) references_[i] = winsvc::libraryReferenceCount(kLibraries[i]);
        module_ = loadModuleFromMemory(
            winsvcProbeDll, static_cast<std::size_t>(winsvcProbeDllEnd - winsvcProbeDll));
        ASSERT_NE(module_, nullptr);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(winsvc::libraryReferenceCount(kLibraries[i]), references_[i] + 1)
                << kLibraries[i];
    }
    void TearDown() override {
        freeModule(module_);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(winsvc::libraryReferenceCount(kLibraries[i]), references_[i]);
    }
    template <class F> F probe(const char* name) {
        void* p = findModuleExport(module_, name);
        EXPECT_NE(p, nullptr) << name;
        return reinterpret_cast<F>(p);
    }
    static constexpr const char* kLibraries[3] = {"KERNEL32.DLL", "USER32.dll", "DSOUND.dll"};
    int references_[3] = {};
    ModuleHandle* module_ = nullptr;
};

TEST_F(WinsvcProbe, EventsThreadsAndCriticalSections) {
    EXPECT_EQ(probe<IntFn>("probeEvents")(), 0);
    EXPECT_EQ(probe<IntFn>("probeCriticalSection")(), 0);
}

TEST_F(WinsvcProbe, HeapAndTiming) {
    int sleptMs = probe<IntFn>("probeHeapAndTiming")();
    EXPECT_GE(sleptMs, 19); // a Sleep(20) by the counter, allowing for the rounding down
    EXPECT_LT(sleptMs, 2000);
}

TEST_F(WinsvcProbe, ReadsFiles) {
    std::string path = testing::TempDir() + "winsvc_probe_" + std::to_string(getpid()) + ".bin";
    std::vector<unsigned char> bytes(12345);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 31);
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    std::vector<unsigned char> got(20000, 0xEE);
    auto read = probe<ReadFn>("probeReadFile");
    ASSERT_EQ(read(path.c_str(), got.data(), 20000), 12345);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), got.begin()));
    EXPECT_EQ(got[12345], 0xEE);
    std::remove(path.c_str());
    EXPECT_EQ(read(path.c_str(), got.data(), 20000), -1); // missing: the invalid handle
}

TEST_F(WinsvcProbe, StreamsSoundThroughTheDevice) {
    const std::string file =
        testing::TempDir() + "winsvc_probe_" + std::to_string(getpid()) + ".raw";
    auto sound = probe<SoundFn>("probeSound");

    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    EXPECT_EQ(sound(44100, 2, 65536, 16384), dsabi::errNoDriver);

    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    const unsigned ring = 65536;
    long long stoppedAt = sound(44100, 2, ring, 16384);
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
    ASSERT_GE(stoppedAt, 0);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);

    // Every sound sample the device received is the ring's next one (the pattern the DLL wrote:
    // 1 + sample index modulo 32000), from the start up to where it stopped.
    std::vector<short> out;
    FILE* f = std::fopen(file.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    short s;
    while (std::fread(&s, sizeof s, 1, f) == 1) out.push_back(s);
    std::fclose(f);
    std::remove(file.c_str());
    std::size_t heard = 0;
    for (short v : out) {
        if (v == 0) continue;
        ASSERT_EQ(v, static_cast<short>(1 + (heard % (ring / 2)) % 32000)) << heard;
        ++heard;
    }
    EXPECT_GE(heard, 16384u / 2);
    EXPECT_EQ(heard % (ring / 2), static_cast<std::size_t>(stoppedAt) / 2);
}

} // namespace
