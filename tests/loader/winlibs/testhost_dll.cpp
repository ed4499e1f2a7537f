// The host library that the fixture DLL imports on Windows, as a real DLL the system loads:
// hostAdd and hostNotify by name, hostMark by ordinal 7 only. Freestanding: no C runtime, no
// imports. hostNotify and hostMark hand each call on to the functions the test program sets.
typedef unsigned int DWORD; // 32 bits, as on Windows
typedef int BOOL;
typedef void (*NotifyTarget)(void* instance, DWORD reason);
typedef int (*MarkTarget)(int value);

static NotifyTarget notifyTarget;
static MarkTarget markTarget;

extern "C" {

// The system's own entry call for this DLL: nothing to set up.
BOOL TestHostEntry(void*, DWORD, void*) {
    return 1;
}

void setHostTargets(NotifyTarget notify, MarkTarget mark) {
    notifyTarget = notify;
    markTarget = mark;
}

int hostAdd(int a, int b) {
    return a + b;
}
void hostNotify(void* instance, DWORD reason) {
    if (notifyTarget != 0) notifyTarget(instance, reason);
}
int hostMark(int value) {
    return markTarget != 0 ? markTarget(value) : -1;
}
}
