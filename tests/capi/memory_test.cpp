// The C library when memory runs out: this program's own operator new fails the n-th allocation
// from a chosen moment, for every n until the call succeeds. Each call either works or answers
// OSME_NO_MEMORY with a null handle; nothing aborts, and (in the sanitizer builds) nothing leaks,
// whichever allocation failed: inside the C library, the player, the machine or the header reader.
#include "osme/osme.h"

#include <gtest/gtest.h>

#include "tune_files.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Allocations still allowed before one fails; negative: none fails.
std::atomic<long> allocationsLeft{-1};

void* allocate(std::size_t size) {
    long left = allocationsLeft.load();
    while (left >= 0 && !allocationsLeft.compare_exchange_weak(left, left - 1)) {
    }
    if (left == 0) throw std::bad_alloc();
    void* p = std::malloc(size != 0 ? size : 1);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

// Not the machine's own rate, so that setting its filters up for another one is among the
// allocations that fail.
constexpr int kRate = 48000;
// More allocations than opening a tune makes (a few hundred): the search ends long before.
constexpr long kMostAllocations = 100000;

} // namespace

void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

// Calls `call` with the n-th allocation failing, n = 0, 1, 2, ... until it succeeds; every
// failure must be `OSME_NO_MEMORY`. Returns how many allocations the successful call made room
// for (its failing runs).
template <class Call> long failEachAllocationInTurn(Call call) {
    for (long n = 0; n < kMostAllocations; ++n) {
        allocationsLeft = n;
        const int status = call();
        allocationsLeft = -1;
        if (status == OSME_OK) return n;
        EXPECT_EQ(status, OSME_NO_MEMORY) << "allocation " << n;
        if (status != OSME_NO_MEMORY) return n;
    }
    ADD_FAILURE() << "never succeeded";
    return kMostAllocations;
}

TEST(CApiMemory, EveryFailedAllocationIsReportedAsOutOfMemory) {
    for (const char* file : {"names.sndh", "names_ice.sndh"}) {
        SCOPED_TRACE(file);
        const std::vector<uint8_t> bytes = tunefiles::readFile(tunefiles::testTune(file));
        ASSERT_FALSE(bytes.empty());
        const long opens = failEachAllocationInTurn([&] {
            int status = 1;
            osme_tune* tune = osme_open(bytes.data(), bytes.size(), 0, kRate, &status);
            EXPECT_EQ(tune == nullptr, status != OSME_OK);
            osme_close(tune);
            return status;
        });
        const long probes =
            failEachAllocationInTurn([&] { return osme_probe(bytes.data(), bytes.size()); });
        EXPECT_GT(opens, 0);  // opening allocates: the machine, the copy of the tune
        EXPECT_GT(probes, 0); // reading the header allocates its texts
        osme_tune* tune = osme_open(bytes.data(), bytes.size(), 0, kRate, nullptr);
        ASSERT_NE(tune, nullptr);
        // Sub-tune 3 is untagged: its length is found by playing it on a second player.
        failEachAllocationInTurn([&] { return osme_select(tune, 3); });
        failEachAllocationInTurn([&] {
            uint64_t frames = 0;
            return osme_length(tune, &frames);
        });
        osme_close(tune);
    }
}

} // namespace
