// Waits, events and critical sections.
//
// A critical section lives inside the caller's own block: a recursive pthread mutex has exactly
// the size of the block on x86-64 and on i386 (40 and 24 bytes), so nothing is allocated and a
// section that is never deleted leaks nothing.
#include "winsvc/winsvc_objects.h"

#include <chrono>
#include <pthread.h>

namespace winsvc {
namespace {

using detail::KernelObject;
using detail::ObjectKind;

static_assert(sizeof(pthread_mutex_t) <= sizeof(CRITICAL_SECTION));
static_assert(alignof(pthread_mutex_t) <= alignof(CRITICAL_SECTION));

pthread_mutex_t* sectionMutex(CRITICAL_SECTION* section) {
    return reinterpret_cast<pthread_mutex_t*>(section->opaque);
}

} // namespace

DWORD WINCALL_STDCALL WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    KernelObject* o = detail::referenceHandle(handle);
    if (o == nullptr) return WAIT_FAILED;
    DWORD result = WAIT_FAILED;
    if (o->kind != ObjectKind::file) {
        std::unique_lock<std::mutex> g(o->lock);
        auto ready = [o] { return o->signalled; };
        bool done = true;
        if (milliseconds == INFINITE) {
            o->signalChanged.wait(g, ready);
        } else {
            done = o->signalChanged.wait_for(g, std::chrono::milliseconds(milliseconds), ready);
        }
        if (done && !o->manualReset) o->signalled = false; // this wait takes the signal
        result = done ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
    }
    detail::releaseObject(o);
    return result;
}

HANDLE WINCALL_STDCALL CreateEventA(void*, BOOL manualReset, BOOL initialState, const char* name) {
    if (name != nullptr) return nullptr; // named events are shared between processes: not here
    auto* e = new KernelObject;
    e->kind = ObjectKind::event;
    e->manualReset = manualReset != 0;
    e->signalled = initialState != 0;
    return detail::openHandle(e);
}

BOOL WINCALL_STDCALL SetEvent(HANDLE event) {
    const ObjectKind kind = ObjectKind::event;
    KernelObject* e = detail::referenceHandle(event, &kind);
    if (e == nullptr) return 0;
    {
        std::lock_guard<std::mutex> g(e->lock);
        e->signalled = true;
    }
    // Of an auto-reset event's waiters only the first to see the signal takes it.
    e->signalChanged.notify_all();
    detail::releaseObject(e);
    return 1;
}

BOOL WINCALL_STDCALL ResetEvent(HANDLE event) {
    const ObjectKind kind = ObjectKind::event;
    KernelObject* e = detail::referenceHandle(event, &kind);
    if (e == nullptr) return 0;
    {
        std::lock_guard<std::mutex> g(e->lock);
        e->signalled = false;
    }
    detail::releaseObject(e);
    return 1;
}

void WINCALL_STDCALL InitializeCriticalSection(CRITICAL_SECTION* section) {
    if (section == nullptr) return;
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(sectionMutex(section), &attr);
    pthread_mutexattr_destroy(&attr);
}

void WINCALL_STDCALL EnterCriticalSection(CRITICAL_SECTION* section) {
    if (section != nullptr) pthread_mutex_lock(sectionMutex(section));
}

void WINCALL_STDCALL LeaveCriticalSection(CRITICAL_SECTION* section) {
    if (section != nullptr) pthread_mutex_unlock(sectionMutex(section));
}

void WINCALL_STDCALL DeleteCriticalSection(CRITICAL_SECTION* section) {
    if (section != nullptr) pthread_mutex_destroy(sectionMutex(section));
}

} // namespace winsvc
