// Named mappings and mutexes on POSIX shared memory, behaving as the Win32
// kernel objects do. The protocol (names, the mutex record, initialisation,
// holding and removal) is set out in the Design block of platform.h and, for
// other producers, in docs/shared-objects.md.
#include "image/platform.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <ctime>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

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
static_assert(std::atomic_ref<std::uint32_t>::is_always_lock_free,
              "the ready word is shared with other processes, so it must not need a lock of ours");

// ---------------------------------------------------------------------------
// System calls, retried when a signal interrupts them. The JVM we run in
// uses signals of its own, so EINTR is an ordinary event, not an error.

int OpenShm(const std::string& name, int flags) {
    int fd;
    do {
        fd = shm_open(name.c_str(), flags, S_IRUSR | S_IWUSR);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool Flock(int fd, int operation) {
    while (flock(fd, operation) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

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
// writes (Clear, right after) would die of SIGBUS.
bool Reserve(int fd, std::uint64_t size) {
    if (size > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return false;
    int result;
    do {
        result = posix_fallocate(fd, 0, static_cast<off_t>(size));
    } while (result == EINTR);
    // A system whose shared memory cannot reserve keeps the plain size.
    return result == 0 || result == EOPNOTSUPP || result == ENODEV;
}

std::optional<std::uint64_t> SizeOf(int fd) {
    struct stat status {};
    if (fstat(fd, &status) != 0 || status.st_size < 0) return std::nullopt;
    return static_cast<std::uint64_t>(status.st_size);
}

// ---------------------------------------------------------------------------
// Holding objects. Each holder keeps a shared flock on its descriptor for as
// long as it holds the object; an exclusive flock therefore proves that no
// one else holds it. Every removal of a name is made under an exclusive flock
// and only after checking that the name still leads to the locked object, and
// every holder checks the name after taking its shared flock: so all holders
// that got past that check hold the same object, and no name is removed while
// one of them still holds it.

// True while `name` leads to the object open on `fd`.
bool NameLeadsTo(const std::string& name, int fd) {
    struct stat mine {};
    if (fstat(fd, &mine) != 0) return false;
    const int other = OpenShm(name, O_RDONLY);
    if (other < 0) return false;
    struct stat theirs {};
    const bool same = fstat(other, &theirs) == 0 && theirs.st_dev == mine.st_dev && theirs.st_ino == mine.st_ino;
    // Closing another open file description drops none of the flocks on `fd`
    // (fcntl locks would be dropped, which is why the protocol uses flock).
    close(other);
    return same;
}

// Caller holds LOCK_EX on fd: nobody else holds the object.
void RemoveNameIfItLeadsTo(const std::string& name, int fd) {
    if (NameLeadsTo(name, fd)) shm_unlink(name.c_str());
}

// An object made by someone else is used only when it is as owner-only as
// ours: same user, no access for group or others. One that is not was not
// made by this protocol, and its data may be seen or changed by others.
bool IsOwnedByUsAlone(int fd) {
    struct stat status {};
    return fstat(fd, &status) == 0 && status.st_uid == geteuid() && (status.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

enum class Readiness {
    ready,         // initialised and of our format: use it
    unfinished,    // its creator ended before finishing: it can never become usable
    incompatible,  // complete, but not something this version can use
};

// A few quick retries, then millisecond pauses: contention between creators,
// closers and cleaners resolves within a round or two; the pause lets a
// descheduled peer finish its step.
void BackOff(int attempt) {
    if (attempt < 4) {
        sched_yield();
        return;
    }
    const timespec pause{0, 1'000'000};
    nanosleep(&pause, nullptr);
}

inline constexpr int kMaxAttempts = 200;

// Opens `name` (creating it when `create`) and returns a descriptor holding
// LOCK_SH on an object that `readiness` accepts, or -1. `initialise` prepares
// a new object of our own while we hold LOCK_EX on it, before anyone else
// can use it.
template <typename Initialise, typename CheckReadiness>
int AcquireHeldObject(const std::string& name, bool create, Initialise initialise, CheckReadiness readiness) {
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        if (attempt > 0) BackOff(attempt);

        bool created = false;
        int fd = -1;
        if (create) {
            fd = OpenShm(name, O_RDWR | O_CREAT | O_EXCL);
            if (fd >= 0) {
                created = true;
                // The umask may have taken the owner's own bits away; nobody
                // else's bits were ever given.
                if (fchmod(fd, S_IRUSR | S_IWUSR) != 0) {
                    shm_unlink(name.c_str());
                    close(fd);
                    return -1;
                }
            } else if (errno != EEXIST) {
                return -1;
            }
        }
        if (fd < 0) {
            fd = OpenShm(name, O_RDWR);
            if (fd < 0) {
                // Removed between our two opens: try again to create it.
                if (errno == ENOENT && create) continue;
                return -1;
            }
            if (!IsOwnedByUsAlone(fd)) {
                close(fd);
                return -1;
            }
        }

        if (Flock(fd, LOCK_EX | LOCK_NB)) {
            if (!created) {
                // Nobody holds it: every holder ended without closing (a crash),
                // or its creator has not taken its lock yet. Either way it is not
                // alive as a Win32 object would be; remove it and start over (a
                // creator whose object we removed notices below and retries).
                RemoveNameIfItLeadsTo(name, fd);
                close(fd);
                continue;
            }
            if (!initialise(fd)) {
                RemoveNameIfItLeadsTo(name, fd);
                close(fd);
                return -1;
            }
            // Publish by going down to a shared lock. The change is not atomic:
            // someone may take the exclusive lock in between, think the object
            // stale and remove it. The name check below catches that.
            if (!Flock(fd, LOCK_SH)) {
                RemoveNameIfItLeadsTo(name, fd);
                close(fd);
                return -1;
            }
        } else {
            // Held by others, or being initialised or removed: LOCK_SH waits
            // for an initialiser or remover to finish.
            if (errno != EWOULDBLOCK || !Flock(fd, LOCK_SH)) {
                close(fd);
                return -1;
            }
        }

        // From here nobody can remove the name while we hold it; but it may
        // have been removed, and even made anew, before our lock was granted.
        if (!NameLeadsTo(name, fd)) {
            close(fd);
            continue;
        }

        switch (readiness(fd)) {
            case Readiness::ready:
                return fd;
            case Readiness::incompatible:
                close(fd);
                return -1;
            case Readiness::unfinished:
                // Its creator died while holding the exclusive lock. Everyone
                // else who holds it now is finding out the same and lets go, so
                // the blocking exclusive lock is granted soon; the first to get
                // it removes the object and all start over.
                if (Flock(fd, LOCK_UN) && Flock(fd, LOCK_EX)) RemoveNameIfItLeadsTo(name, fd);
                close(fd);
                continue;
        }
    }
    return -1;
}

// Lets go of an object; the last holder removes its name.
void ReleaseHeldObject(const std::string& name, int fd) {
    // Going from shared to exclusive first drops the shared lock; when the
    // exclusive one is refused, others still hold the object and keep it.
    if (Flock(fd, LOCK_EX | LOCK_NB)) RemoveNameIfItLeadsTo(name, fd);
    close(fd);
}

// ---------------------------------------------------------------------------
// The mutex record's life.

MutexRecord* MapMutexRecord(int fd) {
    void* address = mmap(nullptr, kMutexRecordSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    return address == MAP_FAILED ? nullptr : static_cast<MutexRecord*>(address);
}

void UnmapMutexRecord(MutexRecord* record) { munmap(record, kMutexRecordSize); }

// Runs under our exclusive flock on a new, zero-filled object.
bool InitialiseMutexRecord(int fd) {
    if (!Truncate(fd, kMutexRecordSize)) return false;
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
        std::atomic_ref<std::uint32_t>{record->magic}.store(kMutexMagic, std::memory_order_release);
    }
    UnmapMutexRecord(record);
    return initialised;
}

Readiness MutexRecordReadiness(int fd) {
    const auto size = SizeOf(fd);
    if (!size) return Readiness::incompatible;
    // The creator sizes the object first thing under its exclusive lock.
    if (*size == 0) return Readiness::unfinished;
    if (*size < kMutexRecordSize) return Readiness::incompatible;

    MutexRecord* record = MapMutexRecord(fd);
    if (record == nullptr) return Readiness::incompatible;
    const std::uint32_t magic = std::atomic_ref<std::uint32_t>{record->magic}.load(std::memory_order_acquire);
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

// A mapping is sized first thing under its creator's exclusive lock, and no
// one ever makes a mapping of zero bytes.
Readiness MappingReadiness(int fd) {
    const auto size = SizeOf(fd);
    if (!size) return Readiness::incompatible;
    return *size == 0 ? Readiness::unfinished : Readiness::ready;
}

}  // namespace

// ---------------------------------------------------------------------------
// Mutex

struct NamedMutex {
    std::string objectName;
    int fd;               // holds LOCK_SH for as long as this handle lives
    MutexRecord* record;  // the whole object, mapped read-write
    // Acquisitions made through this handle and not yet released, by any
    // thread of this process. Changed only after the pthread call succeeded.
    std::atomic<std::int64_t> acquisitions{0};
};

namespace {

NamedMutex* AcquireNamedMutex(const char* name, bool create) {
    if (name == nullptr) return nullptr;
    auto objectName = ShmObjectName(ShmKind::mutex, name);
    if (!objectName) return nullptr;

    const int fd = AcquireHeldObject(*objectName, create, InitialiseMutexRecord, MutexRecordReadiness);
    if (fd < 0) return nullptr;
    MutexRecord* record = MapMutexRecord(fd);
    if (record == nullptr) {
        ReleaseHeldObject(*objectName, fd);
        return nullptr;
    }
    auto* mutex = new (std::nothrow) NamedMutex{std::move(*objectName), fd, record};
    if (mutex == nullptr) {
        UnmapMutexRecord(record);
        ReleaseHeldObject(*objectName, fd);
    }
    return mutex;
}

timespec MonotonicDeadline(std::uint32_t milliseconds) {
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    const std::int64_t nanoseconds = std::int64_t{deadline.tv_nsec} + std::int64_t{milliseconds % 1000} * 1'000'000;
    deadline.tv_sec += static_cast<time_t>(milliseconds / 1000 + nanoseconds / 1'000'000'000);
    deadline.tv_nsec = static_cast<long>(nanoseconds % 1'000'000'000);
    return deadline;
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
        // Monotonic, so a change of the wall clock neither shortens nor
        // stretches the wait.
        const timespec deadline = MonotonicDeadline(milliseconds);
        result = pthread_mutex_clocklock(pthreadMutex, CLOCK_MONOTONIC, &deadline);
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
    ReleaseHeldObject(mutex->objectName, mutex->fd);
    delete mutex;
}

// ---------------------------------------------------------------------------
// Mapping

struct NamedMapping {
    std::string objectName;
    int fd;  // holds LOCK_SH for as long as this handle lives
};

namespace {

NamedMapping* AcquireNamedMapping(const char* name, bool create, std::uint64_t size) {
    if (name == nullptr) return nullptr;
    auto objectName = ShmObjectName(ShmKind::mapping, name);
    if (!objectName) return nullptr;

    // An existing mapping keeps its size: it is never shrunk under a holder
    // that has it mapped (that would make its accesses fault), and the
    // caller learns the real size from MapWholeMapping.
    const auto initialise = [size](int fd) { return Truncate(fd, size) && Reserve(fd, size); };
    const int fd = AcquireHeldObject(*objectName, create, initialise, MappingReadiness);
    if (fd < 0) return nullptr;
    auto* mapping = new (std::nothrow) NamedMapping{std::move(*objectName), fd};
    if (mapping == nullptr) ReleaseHeldObject(*objectName, fd);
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
    const auto size = SizeOf(mapping->fd);
    if (!size || *size == 0 || *size > std::numeric_limits<std::size_t>::max()) return {};
    void* address = mmap(nullptr, static_cast<std::size_t>(*size), PROT_READ | PROT_WRITE, MAP_SHARED, mapping->fd, 0);
    if (address == MAP_FAILED) return {};
    return {static_cast<std::byte*>(address), *size};
}

void UnmapView(MappedView view) {
    if (view.address != nullptr) munmap(view.address, static_cast<std::size_t>(view.size));
}

void CloseNamedMapping(NamedMapping* mapping) {
    if (mapping == nullptr) return;
    ReleaseHeldObject(mapping->objectName, mapping->fd);
    delete mapping;
}

}  // namespace orvane::platform
