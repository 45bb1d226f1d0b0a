// Named mappings and mutexes on POSIX shared memory, behaving as the Win32
// kernel objects do. The protocol (names, the mutex record, initialisation,
// holding and removal) is set out in the Design block of platform.h and, for
// other producers, in docs/shared-objects.md; holding objects is
// shm_holding_posix.cpp's.
#include "image/platform.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <ctime>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "image/memory_limit_posix.h"
#include "image/shm_holding_posix.h"
#include "image/shm_names_posix.h"

namespace orvane::platform {

namespace {

// ---------------------------------------------------------------------------
// The mutex record: the whole content of a mutex object.

inline constexpr std::uint32_t kMutexMagic = 0x4D56524Fu;  // bytes "ORVM"
inline constexpr std::uint32_t kMutexFormatVersion = 1;
inline constexpr std::uint32_t kMutexOffset = 64;
inline constexpr std::size_t kMutexRecordSize = 128;

struct alignas(64) MutexRecord {
    // 0 while the creator initialises the record (under its exclusive flock);
    // kMutexMagic from the moment the mutex may be used. Written once, last,
    // with release order, so whoever reads kMutexMagic with acquire order sees
    // every other field and the initialised mutex. Never written again.
    std::uint32_t magic;
    // kMutexFormatVersion. Written by the creator before magic.
    std::uint32_t formatVersion;
    // Byte offset and size of the pthread_mutex_t below. Written by the creator
    // before magic; a peer built against another pthread ABI refuses the record.
    std::uint32_t mutexOffset;
    std::uint32_t mutexSize;
    // Zero; keeps the mutex on its own cache line.
    std::byte reserved[48];
    // Process-shared, robust, recursive. Initialised by the creator before
    // magic; from then on changed only by pthread calls.
    pthread_mutex_t mutex;
};
static_assert(offsetof(MutexRecord, magic) == 0);
static_assert(offsetof(MutexRecord, formatVersion) == 4);
static_assert(offsetof(MutexRecord, mutexOffset) == 8);
static_assert(offsetof(MutexRecord, mutexSize) == 12);
static_assert(offsetof(MutexRecord, mutex) == kMutexOffset);
static_assert(sizeof(MutexRecord) <= kMutexRecordSize);
// The ready word is shared with other processes, so its atomic accesses must
// be plain instructions, never a lock of this process's runtime.
static_assert(__atomic_always_lock_free(sizeof(std::uint32_t), nullptr));

// ---------------------------------------------------------------------------
// Sizes and pages

bool Truncate(int fd, std::uint64_t size) {
    if (size > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return false;
    while (ftruncate(fd, static_cast<off_t>(size)) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

// Gives the object its pages now, as a Win32 mapping backed by the paging
// file is committed when it is created. Without this a block larger than
// shared memory can hold would be created "successfully" and its first
// writes (Clear, right after) would die of SIGBUS. On Linux's tmpfs this
// allocates the missing pages and leaves every written byte as it is, so it
// is safe on an object others are using; it never changes the size of an
// object that is at least `size` bytes long.
bool Reserve(int fd, std::uint64_t size) {
    if (size > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return false;
    int result;
    do {
        result = posix_fallocate(fd, 0, static_cast<off_t>(size));
    } while (result == EINTR);
    // A system whose shared memory cannot reserve keeps the plain size.
    return result == 0 || result == EOPNOTSUPP || result == ENODEV;
}

struct ObjectSize {
    std::uint64_t bytes;      // its length
    std::uint64_t allocated;  // bytes of it that have pages already
};

std::optional<ObjectSize> SizeOf(int fd) {
    struct stat status {};
    if (fstat(fd, &status) != 0 || status.st_size < 0 || status.st_blocks < 0) return std::nullopt;
    return ObjectSize{static_cast<std::uint64_t>(status.st_size), static_cast<std::uint64_t>(status.st_blocks) * 512};
}

// False when committing `bytes` more would exceed a known memory limit of
// this process's cgroups: the kernel would not fail the reservation but kill
// the process (the JVM) instead.
bool FitsUnderMemoryLimit(std::uint64_t bytes) {
    try {
        const auto room = MemoryRoomUnderCgroupLimits();
        return !room || bytes <= *room;
    } catch (...) {
        return false;  // out of memory while reading the limits
    }
}

std::uint64_t WholePages(std::uint64_t bytes) {
    const auto page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE) > 0 ? sysconf(_SC_PAGESIZE) : 4096);
    return bytes / page * page + (bytes % page != 0 ? page : 0);
}

// ---------------------------------------------------------------------------
// The mutex record's life.

MutexRecord* MapMutexRecord(int fd) {
    void* address = mmap(nullptr, kMutexRecordSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    return address == MAP_FAILED ? nullptr : static_cast<MutexRecord*>(address);
}

void UnmapMutexRecord(MutexRecord* record) { munmap(record, kMutexRecordSize); }

// Runs under our exclusive flock on a new, zero-filled object.
bool InitialiseMutexRecord(int fd, std::uint64_t) {
    // Reserved like a mapping: on a full /dev/shm the first write to the
    // record would otherwise die of SIGBUS.
    if (!Truncate(fd, kMutexRecordSize) || !Reserve(fd, kMutexRecordSize)) return false;
    MutexRecord* record = MapMutexRecord(fd);
    if (record == nullptr) return false;

    pthread_mutexattr_t attributes;
    bool initialised = pthread_mutexattr_init(&attributes) == 0;
    if (initialised) {
        initialised = pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED) == 0 &&
                      pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST) == 0 &&
                      pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE) == 0 &&
                      pthread_mutex_init(&record->mutex, &attributes) == 0;
        pthread_mutexattr_destroy(&attributes);
    }
    if (initialised) {
        record->formatVersion = kMutexFormatVersion;
        record->mutexOffset = kMutexOffset;
        record->mutexSize = sizeof(pthread_mutex_t);
        // Last: a peer that sees the magic may use the mutex at once.
        __atomic_store_n(&record->magic, kMutexMagic, __ATOMIC_RELEASE);
    }
    UnmapMutexRecord(record);
    return initialised;
}

Readiness MutexRecordReadiness(int fd) {
    const auto size = SizeOf(fd);
    if (!size) return Readiness::incompatible;
    // The creator sizes the object first thing under its exclusive lock.
    if (size->bytes == 0) return Readiness::unfinished;
    if (size->bytes < kMutexRecordSize) return Readiness::incompatible;

    MutexRecord* record = MapMutexRecord(fd);
    if (record == nullptr) return Readiness::incompatible;
    const std::uint32_t magic = __atomic_load_n(&record->magic, __ATOMIC_ACQUIRE);
    Readiness readiness = Readiness::ready;
    if (magic == 0) {
        readiness = Readiness::unfinished;
    } else if (magic != kMutexMagic || record->formatVersion != kMutexFormatVersion ||
               record->mutexOffset != kMutexOffset || record->mutexSize != sizeof(pthread_mutex_t)) {
        readiness = Readiness::incompatible;
    }
    UnmapMutexRecord(record);
    return readiness;
}

// Runs under our exclusive flock on a new, empty object.
bool InitialiseMapping(int fd, std::uint64_t size) {
    return FitsUnderMemoryLimit(WholePages(size)) && Truncate(fd, size) && Reserve(fd, size);
}

// A mapping is sized first thing under its creator's exclusive lock, and no
// one ever makes a mapping of zero bytes.
Readiness MappingReadiness(int fd) {
    const auto size = SizeOf(fd);
    if (!size) return Readiness::incompatible;
    return size->bytes == 0 ? Readiness::unfinished : Readiness::ready;
}

// A mapping someone else made, found when creating or opening: give what we
// are about to use its pages too, as a new mapping gets them. A peer may
// have sized it with ftruncate alone, and touching pages that shared memory
// cannot supply would kill us with SIGBUS (reading a missing page of a
// shared mapping allocates it as well). A creator needs `blockSize` bytes;
// an opener, which reads the header to learn the block, reserves the whole
// object. A mapping smaller than the block is left as it is (never grown:
// its holders have it mapped at its size); the caller refuses it.
bool ReserveFoundMapping(int fd, std::optional<std::uint64_t> blockSize) {
    const auto found = SizeOf(fd);
    if (!found) return false;
    const std::uint64_t size = blockSize.value_or(found->bytes);
    if (found->bytes < size) return true;
    const std::uint64_t missing = WholePages(size) - std::min(WholePages(size), found->allocated);
    return FitsUnderMemoryLimit(missing) && Reserve(fd, size);
}

void SweepQuietly() {
    try {
        RemoveUnheldObjectsOfOurUser();
    } catch (...) {
        // Out of memory while listing: the leftovers wait for the next sweep.
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Mutex

struct NamedMutex {
    HeldObject held;      // held.fd holds LOCK_SH for as long as this handle lives
    MutexRecord* record;  // the whole object, mapped read-write
    // Acquisitions made through this handle and not yet released, by any
    // thread of this process. Changed only after the pthread call succeeded.
    std::atomic<std::int64_t> acquisitions{0};
};

namespace {

NamedMutex* AcquireNamedMutex(const char* name, bool create) {
    if (name == nullptr) return nullptr;
    NamedMutex* mutex = nullptr;
    try {
        auto objectName = ShmObjectName(ShmKind::mutex, name);
        if (!objectName) return nullptr;
        mutex = new NamedMutex{HeldObject{std::move(*objectName)}, nullptr};
    } catch (...) {
        return nullptr;  // out of memory
    }
    if (!AcquireHeldObject(mutex->held, create, InitialiseMutexRecord, kMutexRecordSize, MutexRecordReadiness)) {
        delete mutex;
        return nullptr;
    }
    mutex->record = MapMutexRecord(mutex->held.fd);
    if (mutex->record == nullptr) {
        ReleaseHeldObject(mutex->held);
        delete mutex;
        return nullptr;
    }
    return mutex;
}

timespec Now(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return now;
}

std::int64_t Nanoseconds(const timespec& time) { return std::int64_t{time.tv_sec} * 1'000'000'000 + time.tv_nsec; }

timespec FromNanoseconds(std::int64_t nanoseconds) {
    return {static_cast<time_t>(nanoseconds / 1'000'000'000), static_cast<long>(nanoseconds % 1'000'000'000)};
}

// Each slice of a timed wait, at most.
inline constexpr std::int64_t kWaitSliceNanoseconds = 20'000'000;

// Waits up to `milliseconds` measured on the monotonic clock. The C
// libraries we must run on (glibc 2.28) time a mutex wait only against the
// wall clock, so the wait is made of short wall-clock slices, and after each
// the monotonic deadline decides whether to go on: a step of the wall clock
// forwards ends a slice early, never the wait. (A step backwards while a
// slice runs lengthens that slice by the step.) The lock is tried at the
// start of every slice, however late.
int TimedLock(pthread_mutex_t* mutex, std::uint32_t milliseconds) {
    const std::int64_t deadline = Nanoseconds(Now(CLOCK_MONOTONIC)) + std::int64_t{milliseconds} * 1'000'000;
    for (;;) {
        const std::int64_t remaining = deadline - Nanoseconds(Now(CLOCK_MONOTONIC));
        const std::int64_t slice = remaining < 0 ? 0 : remaining < kWaitSliceNanoseconds ? remaining
                                                                                          : kWaitSliceNanoseconds;
        const timespec sliceEnd = FromNanoseconds(Nanoseconds(Now(CLOCK_REALTIME)) + slice);
        const int result = pthread_mutex_timedlock(mutex, &sliceEnd);
        if (result != ETIMEDOUT || remaining <= 0) return result;
    }
}

}  // namespace

NamedMutex* CreateNamedMutex(const char* name) { return AcquireNamedMutex(name, true); }

NamedMutex* OpenNamedMutex(const char* name) { return AcquireNamedMutex(name, false); }

LockOutcome LockNamedMutex(NamedMutex* mutex, std::uint32_t milliseconds) {
    if (mutex == nullptr) return LockOutcome::failed;
    pthread_mutex_t* const pthreadMutex = &mutex->record->mutex;

    int result;
    if (milliseconds == 0) {
        result = pthread_mutex_trylock(pthreadMutex);
    } else if (milliseconds == kWaitForever) {
        result = pthread_mutex_lock(pthreadMutex);
    } else {
        result = TimedLock(pthreadMutex, milliseconds);
    }

    switch (result) {
        case 0:
            mutex->acquisitions.fetch_add(1);
            return LockOutcome::acquired;
        case EOWNERDEAD:
            // Repair before consistent: the record holds nothing the mutex
            // guards besides the mutex itself, so there is nothing of ours to
            // put right. The image it guards may be half-written; judging it is
            // the caller's, which is why this outcome is told apart.
            if (pthread_mutex_consistent(pthreadMutex) != 0) {
                pthread_mutex_unlock(pthreadMutex);
                return LockOutcome::failed;
            }
            mutex->acquisitions.fetch_add(1);
            return LockOutcome::acquired_owner_died;
        case EBUSY:
        case ETIMEDOUT:
            return LockOutcome::timed_out;
        default:
            // ENOTRECOVERABLE (a peer gave up on repairing it), EAGAIN (the
            // recursion count is exhausted), EINVAL.
            return LockOutcome::failed;
    }
}

bool UnlockNamedMutex(NamedMutex* mutex) {
    if (mutex == nullptr) return false;
    // A robust recursive mutex refuses (EPERM) a thread that does not own it,
    // and stays with its owner.
    if (pthread_mutex_unlock(&mutex->record->mutex) != 0) return false;
    mutex->acquisitions.fetch_sub(1);
    return true;
}

void CloseNamedMutex(NamedMutex* mutex) {
    if (mutex == nullptr) return;
    // A mutex still owned by a thread of ours stays owned after the handle is
    // gone, as a Win32 mutex does, and is handed on as abandoned when that
    // thread ends. Its record therefore stays mapped: the thread's robust list
    // links through it, and unmapping it would leave the list pointing into
    // memory that the kernel and the next robust lock still write.
    if (mutex->acquisitions.load() == 0) UnmapMutexRecord(mutex->record);
    ReleaseHeldObject(mutex->held);
    delete mutex;
}

// ---------------------------------------------------------------------------
// Mapping

struct NamedMapping {
    HeldObject held;  // held.fd holds LOCK_SH for as long as this handle lives
};

namespace {

NamedMapping* AcquireNamedMapping(const char* name, bool create, std::uint64_t size) {
    if (name == nullptr) return nullptr;
    NamedMapping* mapping = nullptr;
    try {
        auto objectName = ShmObjectName(ShmKind::mapping, name);
        if (!objectName) return nullptr;
        mapping = new NamedMapping{HeldObject{std::move(*objectName)}};
    } catch (...) {
        return nullptr;  // out of memory
    }
    // An existing mapping keeps its size: it is never shrunk under a holder
    // that has it mapped (that would make its accesses fault), and the
    // caller learns the real size from MapWholeMapping.
    if (!AcquireHeldObject(mapping->held, create, InitialiseMapping, size, MappingReadiness)) {
        delete mapping;
        return nullptr;
    }
    const auto reserved = create ? std::optional<std::uint64_t>{size} : std::nullopt;
    if (!mapping->held.created && !ReserveFoundMapping(mapping->held.fd, reserved)) {
        ReleaseHeldObject(mapping->held);
        delete mapping;
        return nullptr;
    }
    return mapping;
}

}  // namespace

NamedMapping* CreateNamedMapping(const char* name, std::uint64_t size) {
    // As with a paging-file-backed Win32 mapping, a new mapping needs a size.
    if (size == 0) return nullptr;
    return AcquireNamedMapping(name, true, size);
}

NamedMapping* OpenNamedMapping(const char* name) { return AcquireNamedMapping(name, false, 0); }

MappedView MapWholeMapping(NamedMapping* mapping) {
    if (mapping == nullptr) return {};
    const auto size = SizeOf(mapping->held.fd);
    if (!size || size->bytes == 0 || size->bytes > std::numeric_limits<std::size_t>::max()) return {};
    void* address =
        mmap(nullptr, static_cast<std::size_t>(size->bytes), PROT_READ | PROT_WRITE, MAP_SHARED, mapping->held.fd, 0);
    if (address == MAP_FAILED) return {};
    return {static_cast<std::byte*>(address), size->bytes};
}

void UnmapView(MappedView view) {
    if (view.address != nullptr) munmap(view.address, static_cast<std::size_t>(view.size));
}

void CloseNamedMapping(NamedMapping* mapping) {
    if (mapping == nullptr) return;
    ReleaseHeldObject(mapping->held);
    delete mapping;
}

// ---------------------------------------------------------------------------
// Leftovers

void RemoveAbandonedObjects() { SweepQuietly(); }

}  // namespace orvane::platform
