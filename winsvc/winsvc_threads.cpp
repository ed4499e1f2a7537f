// Threads for DLL code over pthreads (CreateThread, GetExitCodeThread, the current thread's id
// and pseudo handle, priorities, Sleep) and the performance counter.
#include "winsvc/winsvc_objects.h"

#include <atomic>
#include <cerrno>
#include <ctime>
#include <pthread.h>
#include <sched.h>

namespace winsvc {
namespace {

using detail::KernelObject;
using detail::ObjectKind;

constexpr DWORD kStackSizeIsReservation = 0x10000;
constexpr std::size_t kMinimumStack = std::size_t(1) << 20;
// The counter runs at the rate Windows reports on current systems, so that callers' arithmetic
// (ticks times 1000, say) has the same headroom as there.
constexpr std::int64_t kCounterFrequency = 10'000'000;
constexpr std::int64_t kNanosecondsPerTick = 1'000'000'000 / kCounterFrequency;

std::atomic<DWORD> gNextThreadId{1};
thread_local DWORD tThreadId = 0;

void* threadMain(void* arg) {
    auto* t = static_cast<KernelObject*>(arg);
    tThreadId = t->threadId;
    DWORD code = t->start(t->parameter);
    {
        std::lock_guard<std::mutex> g(t->lock);
        t->exitCode = code;
    }
    detail::signalObject(t);
    detail::releaseObject(t);
    return nullptr;
}

} // namespace

HANDLE WINCALL_STDCALL CreateThread(void*, SIZE_T stackSize, LPTHREAD_START_ROUTINE start,
                                    void* parameter, DWORD flags, DWORD* threadId) {
    if (start == nullptr || (flags & ~kStackSizeIsReservation) != 0) return nullptr;
    auto* t = new KernelObject;
    t->kind = ObjectKind::thread;
    t->references = 2; // the handle and the running thread
    t->start = start;
    t->parameter = parameter;
    t->threadId = gNextThreadId.fetch_add(1);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (stackSize != 0)
        pthread_attr_setstacksize(&attr, stackSize < kMinimumStack ? kMinimumStack : stackSize);
    HANDLE handle = detail::openHandle(t);
    pthread_t thread;
    int rc = pthread_create(&thread, &attr, threadMain, t);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        detail::releaseObject(t); // the thread's reference
        CloseHandle(handle);
        return nullptr;
    }
    if (threadId != nullptr) *threadId = t->threadId;
    return handle;
}

BOOL WINCALL_STDCALL GetExitCodeThread(HANDLE thread, DWORD* exitCode) {
    if (exitCode == nullptr) return 0;
    if (thread == CURRENT_THREAD_PSEUDO_HANDLE) {
        *exitCode = STILL_ACTIVE;
        return 1;
    }
    const ObjectKind kind = ObjectKind::thread;
    KernelObject* t = detail::referenceHandle(thread, &kind);
    if (t == nullptr) return 0;
    {
        std::lock_guard<std::mutex> g(t->lock);
        *exitCode = t->exitCode;
    }
    detail::releaseObject(t);
    return 1;
}

DWORD WINCALL_STDCALL GetCurrentThreadId() {
    if (tThreadId == 0) tThreadId = gNextThreadId.fetch_add(1);
    return tThreadId;
}

HANDLE WINCALL_STDCALL GetCurrentThread() {
    return CURRENT_THREAD_PSEUDO_HANDLE;
}

BOOL WINCALL_STDCALL SetThreadPriority(HANDLE thread, int) {
    if (thread == CURRENT_THREAD_PSEUDO_HANDLE) return 1;
    const ObjectKind kind = ObjectKind::thread;
    KernelObject* t = detail::referenceHandle(thread, &kind);
    if (t == nullptr) return 0;
    detail::releaseObject(t);
    return 1;
}

void WINCALL_STDCALL Sleep(DWORD milliseconds) {
    if (milliseconds == 0) {
        sched_yield();
        return;
    }
    timespec left{static_cast<time_t>(milliseconds / 1000),
                  static_cast<long>(milliseconds % 1000) * 1'000'000};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

BOOL WINCALL_STDCALL QueryPerformanceCounter(std::int64_t* count) {
    if (count == nullptr) return 0;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    *count = static_cast<std::int64_t>(now.tv_sec) * kCounterFrequency +
             now.tv_nsec / kNanosecondsPerTick;
    return 1;
}

BOOL WINCALL_STDCALL QueryPerformanceFrequency(std::int64_t* frequency) {
    if (frequency == nullptr) return 0;
    *frequency = kCounterFrequency;
    return 1;
}

} // namespace winsvc
