// Entry of the loader tests on Windows. The test libraries are loaded once and kept loaded while
// the cases run; at the end the tests drop their own references, and a test library that is
// still loaded then holds a reference the loader never gave back.
#include <gtest/gtest.h>

#include "test_support.h"

namespace {

// Set by the program's thread callback when a new thread has been set up by the system.
HANDLE gThreadStarted = nullptr;

void WINCALL_STDCALL onThreadEvent(void*, DWORD reason, void*) {
    const DWORD threadAttach = 2;
    if (reason == threadAttach && gThreadStarted != nullptr) SetEvent(gThreadStarted);
}

class TestLibraries : public testing::Environment {
  public:
    void SetUp() override {
        loadertest::registerTestLibraries();
        // GoogleTest keeps its per-thread state on Windows with a thread that watches for the
        // owner's end, started on first use. Start it now and wait until the system has set it
        // up: the stack and heap blocks of a thread that starts later would count as left
        // behind by the case that runs at the time.
        gThreadStarted = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        ASSERT_NE(gThreadStarted, nullptr);
        { SCOPED_TRACE("start"); }
        EXPECT_EQ(WaitForSingleObject(gThreadStarted, 10000), WAIT_OBJECT_0)
            << "GoogleTest's watcher thread did not start";
        CloseHandle(gThreadStarted);
        gThreadStarted = nullptr;
    }
    void TearDown() override {
        EXPECT_TRUE(loadertest::releaseTestLibraries())
            << "a test library is still loaded: the loader kept a reference on it";
    }
};

} // namespace

// The program's thread callbacks: the C runtime calls those placed between its own markers in
// the .CRT$XL* sections.
using ThreadCallback = void(WINCALL_STDCALL*)(void*, DWORD, void*);
extern "C" __attribute__((section(".CRT$XLB"), used))
const ThreadCallback loaderTestThreadCallback = onThreadEvent;

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    testing::AddGlobalTestEnvironment(new TestLibraries);
    return RUN_ALL_TESTS();
}
