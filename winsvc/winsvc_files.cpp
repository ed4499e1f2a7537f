// Reading files for DLL code: CreateFileA (existing files, read access), ReadFile, GetFileSize.
#include "winsvc/winsvc_objects.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace winsvc {
namespace {

using detail::KernelObject;
using detail::ObjectKind;

constexpr ObjectKind kFile = ObjectKind::file;

} // namespace

HANDLE WINCALL_STDCALL CreateFileA(const char* path, DWORD access, DWORD, void*, DWORD disposition,
                                   DWORD, HANDLE) {
    if (path == nullptr || *path == '\0' || access != GENERIC_READ || disposition != OPEN_EXISTING)
        return INVALID_HANDLE_VALUE;
    // Not blocking, so that a FIFO cannot hold the caller up before it is turned away below.
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return INVALID_HANDLE_VALUE;
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) { // folders and devices fail
        close(fd);
        return INVALID_HANDLE_VALUE;
    }
    int fileFlags = fcntl(fd, F_GETFL);
    if (fileFlags >= 0) fcntl(fd, F_SETFL, fileFlags & ~O_NONBLOCK);
    auto* f = new KernelObject;
    f->kind = ObjectKind::file;
    f->fd = fd;
    return detail::openHandle(f);
}

BOOL WINCALL_STDCALL ReadFile(HANDLE file, void* buffer, DWORD bytes, DWORD* bytesRead,
                              void* overlapped) {
    if (bytesRead != nullptr) *bytesRead = 0;
    if (overlapped != nullptr || (buffer == nullptr && bytes != 0)) return 0;
    KernelObject* f = detail::referenceHandle(file, &kFile);
    if (f == nullptr) return 0;
    auto* out = static_cast<unsigned char*>(buffer);
    DWORD done = 0;
    bool failed = false;
    while (done < bytes) {
        ssize_t n = read(f->fd, out + done, bytes - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failed = true;
        if (n <= 0) break;
        done += static_cast<DWORD>(n);
    }
    detail::releaseObject(f);
    if (bytesRead != nullptr) *bytesRead = done;
    return failed ? 0 : 1;
}

DWORD WINCALL_STDCALL GetFileSize(HANDLE file, DWORD* high) {
    KernelObject* f = detail::referenceHandle(file, &kFile);
    if (f == nullptr) return INVALID_FILE_SIZE;
    struct stat info {};
    int rc = fstat(f->fd, &info);
    detail::releaseObject(f);
    if (rc != 0) return INVALID_FILE_SIZE;
    auto size = static_cast<std::uint64_t>(info.st_size);
    if (high != nullptr) *high = static_cast<DWORD>(size >> 32);
    return static_cast<DWORD>(size);
}

} // namespace winsvc
