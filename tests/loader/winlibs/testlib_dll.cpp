// The test library that synthetic images import on Windows, as a real DLL the system loads:
// entryHook, alpha, beta (also ordinal 5) and gamma. Built twice from this source: as
// LOADERTEST.DLL, placed above 4 GiB, and as LOW32.DLL, placed below. Freestanding: no C runtime,
// no imports. entryHook hands each call on to the function the test program sets.
typedef unsigned int DWORD; // 32 bits, as on Windows
typedef int BOOL;
typedef BOOL (*EntryTarget)(void* instance, DWORD reason, void* reserved);

static EntryTarget target;

extern "C" {

// The system's own entry call for this DLL: nothing to set up.
BOOL TestLibEntry(void*, DWORD, void*) {
    return 1;
}

void setEntryTarget(EntryTarget t) {
    target = t;
}

// Called by the entry stubs of the synthetic images with their entry point's arguments.
BOOL entryHook(void* instance, DWORD reason, void* reserved) {
    return target != 0 ? target(instance, reason, reserved) : 0;
}

int alpha() {
    return 1;
}
int beta() {
    return 2;
}
int gamma() {
    return 3;
}
}
