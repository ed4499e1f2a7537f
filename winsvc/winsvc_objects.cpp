// The table of open handles and CloseHandle.
#include "winsvc/winsvc_objects.h"

#include <unistd.h>
#include <unordered_set>

namespace winsvc::detail {
namespace {

struct HandleTable {
    std::mutex lock;
    std::unordered_set<KernelObject*> open;
};

// Never destroyed (see the header).
HandleTable& handleTable() {
    static HandleTable* table = new HandleTable;
    return *table;
}

void freeObject(KernelObject* object) {
    if (object->fd >= 0) close(object->fd);
    delete object;
}

} // namespace

HANDLE openHandle(KernelObject* object) {
    HandleTable& t = handleTable();
    std::lock_guard<std::mutex> g(t.lock);
    t.open.insert(object);
    return object;
}

KernelObject* referenceHandle(HANDLE handle, const ObjectKind* kind) {
    HandleTable& t = handleTable();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.open.find(static_cast<KernelObject*>(handle));
    if (it == t.open.end() || (kind != nullptr && (*it)->kind != *kind)) return nullptr;
    ++(*it)->references;
    return *it;
}

void addReference(KernelObject* object) {
    HandleTable& t = handleTable();
    std::lock_guard<std::mutex> g(t.lock);
    ++object->references;
}

void releaseObject(KernelObject* object) {
    HandleTable& t = handleTable();
    bool last;
    {
        std::lock_guard<std::mutex> g(t.lock);
        last = --object->references == 0;
    }
    if (last) freeObject(object);
}

void signalObject(KernelObject* object) {
    {
        std::lock_guard<std::mutex> g(object->lock);
        object->signalled = true;
    }
    object->signalChanged.notify_all();
}

} // namespace winsvc::detail

namespace winsvc {

BOOL WINCALL_STDCALL CloseHandle(HANDLE handle) {
    if (handle == CURRENT_THREAD_PSEUDO_HANDLE) return 1; // nothing to close, as on Windows
    detail::HandleTable& t = detail::handleTable();
    auto* object = static_cast<detail::KernelObject*>(handle);
    {
        std::lock_guard<std::mutex> g(t.lock);
        if (t.open.erase(object) == 0) return 0;
    }
    detail::releaseObject(object);
    return 1;
}

} // namespace winsvc
