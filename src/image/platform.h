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
// POSIX (platform_posix.cpp and shm_holding_posix.cpp; docs/shared-objects.md
// gives the same protocol in full for producers written elsewhere):
//
// Shared memory objects. Each named object is one POSIX shm object, mode
// 0600 whatever the umask. Its name is "/orvane.<euid>.map." (mapping) or
// "/orvane.<euid>.mtx." (mutex), with the effective uid in decimal, followed
// by the caller's bytes, each byte outside [A-Za-z0-9._-] written as %XX
// (upper-case hex): every user has a namespace of their own, no caller name
// can leave it, a mapping and a mutex of one name never collide, and the
// name can be read back. Empty names, and names longer than 255 bytes after
// the '/', have no object. An existing object is used only when it belongs
// to our effective user and grants nothing to group or others.
//
// The mapping object is the image block, nothing else: its size is the
// block size its creator asked for, and an existing one is never resized.
// The mutex object is a 128-byte MutexRecord: magic "ORVM" (0x4D56524F) at
// 0, format version 1 at 4, offset (64) and size of the pthread_mutex_t at 8
// and 12, the mutex at 64. It is process-shared, robust and recursive; a
// record whose magic, version, offset or size differ is refused.
//
// Pages. Every object gets its pages when it is made (posix_fallocate, as a
// Win32 mapping is committed), a creator that reuses a mapping someone
// else made reserves the pages of its block in it too, and an opener those
// of the whole mapping, so that a block shared memory cannot hold fails the
// create or open instead of faulting (SIGBUS) on its first access. Where
// this process's cgroups set a memory limit (memory_limit_posix.h), a block
// that would not fit under it is refused before reserving, as the kernel
// would kill the process rather than fail the reservation. A peer of the
// same user that shrinks an object after we mapped it can still make our
// accesses fault; nothing here can prevent that.
//
// Lifetime, as Win32 handles: every holder keeps a shared flock on its own
// descriptor for as long as it holds the object, so an exclusive flock
// proves nobody else holds it. No flock ever waits: each is a non-blocking
// attempt, and an acquisition that cannot get the lock it needs starts its
// round again, for at most 200 rounds (about 1.1 s) before it fails.
//   - Creating: shm_open(O_CREAT | O_EXCL), exclusive flock, size and
//     reserve (a mutex record initialised, its magic last with release
//     order), then down to a shared flock. Others' shared flocks are refused
//     while the initialiser works, and they try again.
//   - Opening an existing object: if an exclusive flock is granted, nobody
//     holds it (its holders crashed): remove it and start over, so a create
//     makes it anew and an open finds none. Otherwise take a shared flock.
//   - Then, holding the shared flock, check that the name still leads to the
//     same inode (fstat of a fresh open); if not, it was removed before the
//     lock was granted: start over. An object found unfinished (size 0, or
//     a mutex record with magic 0) lost its creator mid-way: let go, try
//     for the exclusive flock, remove it if granted, and start over.
//   - Closing: try for an exclusive flock; granted means last holder, which
//     removes the name (after the same inode check) before closing.
//   - Sweeping: every ImageZ that creates or opens objects first removes
//     each object of our user's namespace that nobody holds (an exclusive
//     flock granted, then the inode check), so the leftovers of a killed
//     process go at the next use of any name.
//   - Exit: at normal process exit (atexit), every object still held is
//     given up as closing would give it up, without unmapping anything or
//     closing a descriptor: other threads may still be inside a call.
//   Every removal is made under an exclusive flock after the inode check,
//   and every holder checks after its shared flock, so all holders that got
//   through share one object, and none loses it while it holds it.
//
// Locking: trylock for 0 ms, lock for kWaitForever, otherwise
// pthread_mutex_timedlock in wall-clock slices of at most 20 ms until a
// CLOCK_MONOTONIC deadline passes (glibc 2.28 has no monotonic mutex wait):
// a wall-clock step forwards never shortens the wait; one backwards while a
// slice runs lengthens it by the step. EOWNERDEAD becomes
// acquired_owner_died after pthread_mutex_consistent; unlock by a thread
// that does not own the mutex fails with EPERM and changes nothing. A
// handle closed while a thread of this process still owns the mutex leaves
// the record mapped, so that thread's robust list stays valid.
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

// Removes the objects of the calling user that nobody holds any more: on
// POSIX, those of processes that ended without closing them (Windows ends
// them with the last handle, so there is nothing to do).
void RemoveAbandonedObjects();

}  // namespace orvane::platform
