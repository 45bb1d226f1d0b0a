// The one seam between the library and the operating system's named kernel
// objects: a named shared mapping and a named inter-process mutex. The build
// compiles exactly one of platform_win32.cpp and platform_posix.cpp; nothing
// outside those two files knows which.
//
// Design
// ------
// Windows: the objects are the Win32 kernel objects themselves. A NamedMutex*
// or NamedMapping* is the HANDLE, a mapping is backed by the paging file, and
// the kernel keeps an object alive while any process holds a handle to it.
//
// POSIX: (the protocol is given in platform_posix.cpp and in the README:
// object names, the layout of the mutex object, locking and lifetime rules).
#pragma once

#include <cstddef>
#include <cstdint>

namespace orvane::platform {

struct NamedMutex;    // defined by each platform file
struct NamedMapping;  // defined by each platform file

// What waiting on a mutex came to. A mutex whose previous owner ended without
// releasing it is handed to the next waiter as acquired_owner_died: the data
// it guards may be half-written, but the mutex itself is sound again.
enum class LockOutcome {
    acquired,
    acquired_owner_died,
    timed_out,
    failed,
};

constexpr bool IsAcquired(LockOutcome outcome) {
    return outcome == LockOutcome::acquired || outcome == LockOutcome::acquired_owner_died;
}

// Milliseconds meaning "no time limit" (-1 from the Java side).
inline constexpr std::uint32_t kWaitForever = 0xFFFFFFFFu;

// Creates the mutex, or opens it when one of that name exists already; not
// initially owned. Null on failure.
NamedMutex* CreateNamedMutex(const char* name);
// Opens an existing mutex only. Null when there is none of that name.
NamedMutex* OpenNamedMutex(const char* name);
// Waits up to `milliseconds` (0 tries once, kWaitForever has no limit). The
// mutex is owned by the calling thread and may be re-acquired by it; every
// acquisition needs its own release.
LockOutcome LockNamedMutex(NamedMutex* mutex, std::uint32_t milliseconds);
// Releases one acquisition. From a thread that does not own the mutex this
// fails, and the mutex stays with its owner.
bool UnlockNamedMutex(NamedMutex* mutex);
void CloseNamedMutex(NamedMutex* mutex);

// Creates a mapping of at least `size` bytes, or opens it when one of that
// name exists already (which may then be of another size). Null on failure.
NamedMapping* CreateNamedMapping(const char* name, std::uint64_t size);
// Opens an existing mapping only. Null when there is none of that name.
NamedMapping* OpenNamedMapping(const char* name);

// A read-write view of a whole mapping, and how many bytes of it may be
// addressed. address is null when mapping failed.
struct MappedView {
    std::byte* address = nullptr;
    std::uint64_t size = 0;
};
MappedView MapWholeMapping(NamedMapping* mapping);
void UnmapView(MappedView view);
void CloseNamedMapping(NamedMapping* mapping);

}  // namespace orvane::platform
