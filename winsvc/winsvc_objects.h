// The layer's kernel objects (threads, events, open files) and the table of open handles.
//
// A handle is the object's address, valid while it is in the table. Every user of an object holds
// one reference: the open handle, a running thread, a wait in progress. The object is freed when
// the last one is dropped, so closing a handle while another thread still waits on it or still
// runs is safe. The table itself is never destroyed: DLL threads may still call in while the
// process exits.
#pragma once

#include "winsvc/winsvc.h"

#include <condition_variable>
#include <mutex>

namespace winsvc::detail {

enum class ObjectKind { thread, event, file };

struct KernelObject {
    ObjectKind kind = ObjectKind::event;
    std::mutex lock;
    std::condition_variable signalChanged;
    bool signalled = false;
    bool manualReset = true; // threads stay signalled once they have returned
    int references = 1;      // guarded by the handle table's lock

    // Threads.
    LPTHREAD_START_ROUTINE start = nullptr;
    void* parameter = nullptr;
    DWORD threadId = 0;
    DWORD exitCode = STILL_ACTIVE;

    // Files.
    int fd = -1;
};

// Puts a new object (one reference, owned by the handle) into the table; returns its handle.
HANDLE openHandle(KernelObject* object);
// The object behind an open handle of that kind (any kind when `kind` is null), with one more
// reference that the caller gives back with releaseObject; null for anything else.
KernelObject* referenceHandle(HANDLE handle, const ObjectKind* kind = nullptr);
// Adds a reference to an object the caller already holds.
void addReference(KernelObject* object);
// Drops one reference; the last one closes a file's descriptor and frees the object.
void releaseObject(KernelObject* object);

// Sets an object's signal and wakes its waiters.
void signalObject(KernelObject* object);

} // namespace winsvc::detail
