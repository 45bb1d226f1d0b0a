// Windows: the named mapping and mutex are the Win32 kernel objects the
// producer opens by the same names, so every call and argument here is part
// of the contract with it. The kernel keeps each object alive while any
// process holds a handle, and hands an abandoned mutex to the next waiter.
//
// Together with the durable file replacement (src/files/durable_file_win32.cpp)
// this is the only file of the library that includes <windows.h>.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "image/platform.h"

namespace orvane::platform {

namespace {

// The seam's object pointers are the HANDLEs themselves: there is nothing
// else to keep, and a null HANDLE is exactly the seam's "no object".
HANDLE ToHandle(NamedMutex* mutex) { return reinterpret_cast<HANDLE>(mutex); }
HANDLE ToHandle(NamedMapping* mapping) { return reinterpret_cast<HANDLE>(mapping); }
NamedMutex* ToMutex(HANDLE handle) { return reinterpret_cast<NamedMutex*>(handle); }
NamedMapping* ToMapping(HANDLE handle) { return reinterpret_cast<NamedMapping*>(handle); }

// Bytes that may be read and written from the start of a view. The calls that
// create and open a mapping say nothing about its size (an existing mapping
// of the same name is handed back at whatever size its creator chose), so ask
// the memory manager. A view is one allocation; it is reported as several
// regions only when parts of it differ in state or protection, so the
// addressable part is the leading run of committed, writable regions that
// share the view's allocation base. A mapping created with SEC_RESERVE by
// another party has reserved pages that would fault: they end the run.
std::uint64_t AddressableBytes(const void* base) {
    constexpr DWORD kWritable = PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE |
                                PAGE_EXECUTE_WRITECOPY;
    std::uint64_t total = 0;
    const char* cursor = static_cast<const char*>(base);
    for (;;) {
        MEMORY_BASIC_INFORMATION region{};
        if (VirtualQuery(cursor, &region, sizeof region) != sizeof region) break;
        if (region.AllocationBase != base || region.State != MEM_COMMIT) break;
        if ((region.Protect & kWritable) == 0 || (region.Protect & PAGE_GUARD) != 0) break;
        total += region.RegionSize;
        cursor = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
    }
    return total;
}

}  // namespace

NamedMutex* CreateNamedMutex(const char* name) {
    // Not initially owned: the creator takes it like anyone else, by waiting.
    return ToMutex(CreateMutexA(nullptr, FALSE, name));
}

NamedMutex* OpenNamedMutex(const char* name) {
    return ToMutex(OpenMutexA(MUTEX_ALL_ACCESS, FALSE, name));
}

LockOutcome LockNamedMutex(NamedMutex* mutex, std::uint32_t milliseconds) {
    static_assert(kWaitForever == INFINITE);
    switch (WaitForSingleObject(ToHandle(mutex), milliseconds)) {
        case WAIT_OBJECT_0:
            return LockOutcome::acquired;
        case WAIT_ABANDONED:
            // The previous owner ended while holding it; the kernel has made
            // the calling thread the owner.
            return LockOutcome::acquired_owner_died;
        case WAIT_TIMEOUT:
            return LockOutcome::timed_out;
        default:
            return LockOutcome::failed;
    }
}

bool UnlockNamedMutex(NamedMutex* mutex) { return ReleaseMutex(ToHandle(mutex)) != FALSE; }

void CloseNamedMutex(NamedMutex* mutex) {
    if (mutex != nullptr) CloseHandle(ToHandle(mutex));
}

NamedMapping* CreateNamedMapping(const char* name, std::uint64_t size) {
    // Backed by the paging file; the maximum size goes in as two 32-bit halves.
    return ToMapping(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE,
                                        static_cast<DWORD>(size >> 32), static_cast<DWORD>(size & 0xFFFFFFFFu),
                                        name));
}

NamedMapping* OpenNamedMapping(const char* name) {
    return ToMapping(OpenFileMappingA(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, name));
}

MappedView MapWholeMapping(NamedMapping* mapping) {
    // Offset 0 and length 0: the whole mapping, whatever its size.
    void* address = MapViewOfFile(ToHandle(mapping), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0);
    if (address == nullptr) return {};
    return {static_cast<std::byte*>(address), AddressableBytes(address)};
}

void UnmapView(MappedView view) {
    if (view.address != nullptr) UnmapViewOfFile(view.address);
}

void CloseNamedMapping(NamedMapping* mapping) {
    if (mapping != nullptr) CloseHandle(ToHandle(mapping));
}

// The kernel ends every object with its last handle, a dead process's
// handles included: nothing is ever left over.
void RemoveAbandonedObjects() {}

}  // namespace orvane::platform
