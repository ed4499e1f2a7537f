// The replay DLL's own memory and string functions, run from the mapped image on a megabyte: a
// function that the compiler turned into a call to itself recurses once per byte and overflows
// the stack long before. The functions are found through the link map written beside the DLL.
#include "image_base.h"
#include "loader/module_loader.h"
#include "music/replay_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr size_t kMiB = 1024 * 1024;

// Every symbol of the link map with its address: the lines that hold an address and one name,
// such as "                0x0000000010001000                memcpy".
std::map<std::string, uint64_t> mapSymbols() {
    const std::string dll = REPLAY_DLL_X86_64;
    std::ifstream in(dll.substr(0, dll.size() - 4) + ".map");
    std::map<std::string, uint64_t> symbols;
    const std::string hex = "0x";
    auto isWord = [](const std::string& w) {
        return !w.empty() && std::all_of(w.begin(), w.end(), [](unsigned char c) {
            return std::isalnum(c) != 0 || c == '_';
        });
    };
    std::string text;
    while (std::getline(in, text)) {
        if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])) == 0) continue;
        std::istringstream fields(text);
        std::string address, name, more;
        if (!(fields >> address >> name) || (fields >> more)) continue;
        if (address.rfind(hex, 0) != 0 || address.size() == hex.size() ||
            address.find_first_not_of("0123456789abcdef", hex.size()) != std::string::npos ||
            !isWord(name))
            continue;
        symbols[name] = std::stoull(address, nullptr, 16);
    }
    return symbols;
}

using Strlen = size_t(__attribute__((ms_abi)) *)(const char*);
using Memchr = const void*(__attribute__((ms_abi)) *)(const void*, int, size_t);
using Memcmp = int(__attribute__((ms_abi)) *)(const void*, const void*, size_t);
using Memcpy = void*(__attribute__((ms_abi)) *)(void*, const void*, size_t);
using Memset = void*(__attribute__((ms_abi)) *)(void*, int, size_t);

// Runs each function once on a megabyte; exits 0 when every answer is right.
[[noreturn]] void runOnAMegabyte(const std::map<std::string, uint8_t*>& fn) {
    std::vector<char> text(kMiB + 1, 'x');
    text[kMiB] = 0;
    std::vector<char> copy(kMiB + 1, 0);
    bool right = true;
    right &= reinterpret_cast<Strlen>(fn.at("strlen"))(text.data()) == kMiB;
    right &=
        reinterpret_cast<Memchr>(fn.at("memchr"))(text.data(), 0, kMiB + 1) == text.data() + kMiB;
    reinterpret_cast<Memcpy>(fn.at("memcpy"))(copy.data(), text.data(), kMiB + 1);
    right &= std::memcmp(copy.data(), text.data(), kMiB + 1) == 0;
    right &= reinterpret_cast<Memcmp>(fn.at("memcmp"))(copy.data(), text.data(), kMiB + 1) == 0;
    reinterpret_cast<Memcpy>(fn.at("memmove"))(copy.data() + 1, copy.data(), kMiB - 1);
    right &= copy[0] == 'x' && copy[kMiB - 1] == 'x' && copy[kMiB] == 0;
    reinterpret_cast<Memset>(fn.at("memset"))(copy.data(), 'y', kMiB);
    right &= copy[0] == 'y' && copy[kMiB - 1] == 'y' && copy[kMiB] == 0;
    std::_Exit(right ? 0 : 1);
}

TEST(ReplayDllRuntimeDeathTest, MemoryAndStringFunctionsTakeAMegabyteOnOneStackFrame) {
    const auto symbols = mapSymbols();
    ModuleHandle* module = loadModuleFromMemory(replayLibraryImage, replayLibraryImageSize);
    ASSERT_NE(module, nullptr);
    const char* anchor = "playOSMEMusicMem";
    ASSERT_EQ(symbols.count(anchor), 1u);
    auto* exported = static_cast<uint8_t*>(findModuleExport(module, anchor));
    ASSERT_NE(exported, nullptr);
    uint8_t* base = exported - (symbols.at(anchor) - preferredBase());
    std::map<std::string, uint8_t*> fn;
    for (const char* name : {"strlen", "memchr", "memcmp", "memcpy", "memmove", "memset"}) {
        ASSERT_EQ(symbols.count(name), 1u) << name << " is not in the link map";
        fn[name] = base + (symbols.at(name) - preferredBase());
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(runOnAMegabyte(fn), ::testing::ExitedWithCode(0), "");
    freeModule(module);
}

} // namespace
