// Acquiring, releasing and sweeping held shm objects; giving them up at exit.
#include "image/shm_holding_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string_view>

#include "image/shm_names_posix.h"

namespace orvane::platform {

namespace {

// Where the C library keeps the shm objects of Linux as files: the one place
// the sweep can list them. Elsewhere it does not exist and nothing is swept.
constexpr const char* kShmDirectory = "/dev/shm";

// ---------------------------------------------------------------------------
// System calls, retried when a signal interrupts them. The JVM we run in
// uses signals of its own, so EINTR is an ordinary event, not an error.
//
// Every open is non-blocking: another user may plant a FIFO under one of our
// names in the shared /dev/shm, and a plain read-only open of a FIFO waits
// for a writer without end. (The object is refused as soon as fstat shows
// it is no regular file; for regular files the flag changes nothing.)
int OpenShm(const std::string& name, int flags) {
    int fd;
    do {
        fd = shm_open(name.c_str(), flags | O_NONBLOCK, S_IRUSR | S_IWUSR);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

enum class FlockResult { granted, refused, failed };

// One attempt, never a wait: refused when another open file description
// holds a conflicting lock. Converting a lock we hold is not atomic: the old
// lock is dropped first, and a refused conversion leaves none.
FlockResult TryFlock(int fd, int operation) {
    while (flock(fd, operation | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return FlockResult::refused;
        if (errno != EINTR) return FlockResult::failed;
    }
    return FlockResult::granted;
}

void Unflock(int fd) {
    while (flock(fd, LOCK_UN) != 0 && errno == EINTR) {
    }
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
    return fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == geteuid() &&
           (status.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

// A few quick retries, then pauses: contention between creators, closers and
// cleaners resolves within a round or two; the pause lets a descheduled peer
// finish its step, and the longer pauses of the later rounds outlast a
// creator that reserves a large block under its exclusive lock.
void BackOff(int round) {
    if (round < 4) {
        sched_yield();
        return;
    }
    const timespec pause{0, round < kSlowRoundsFrom ? 1'000'000L : 10'000'000L};
    nanosleep(&pause, nullptr);
}

// ---------------------------------------------------------------------------
// The objects this process holds, given up when it exits.
//
// A process that ends without closing its objects leaves their names in
// /dev/shm (Windows closes a process's handles when it ends). So at normal
// exit, for every object still held, do what closing does to the name: the
// last holder removes it. Nothing is unmapped and no descriptor is closed:
// other threads (a JVM's, which run on while the process exits) may still be
// inside a call that uses them, and an unlinked object lives on while mapped.

pthread_mutex_t heldObjectsLock = PTHREAD_MUTEX_INITIALIZER;
HeldObject* heldObjects = nullptr;  // under heldObjectsLock
bool exitHandlerInstalled = false;  // under heldObjectsLock

void GiveUpHeldObjectsAtExit() {
    pthread_mutex_lock(&heldObjectsLock);
    for (HeldObject* held = heldObjects; held != nullptr; held = held->next) {
        // When refused, others hold it and keep it; our shared lock is gone
        // either way, as it would be a moment later when the process ends.
        if (TryFlock(held->fd, LOCK_EX) == FlockResult::granted) RemoveNameIfItLeadsTo(held->name, held->fd);
    }
    pthread_mutex_unlock(&heldObjectsLock);
}

void Register(HeldObject& held) {
    pthread_mutex_lock(&heldObjectsLock);
    if (!exitHandlerInstalled) {
        // Runs at exit(), and when a library holding this code is unloaded:
        // its objects could not be closed by anyone after that either.
        exitHandlerInstalled = std::atexit(GiveUpHeldObjectsAtExit) == 0;
    }
    held.previous = nullptr;
    held.next = heldObjects;
    if (heldObjects != nullptr) heldObjects->previous = &held;
    heldObjects = &held;
    pthread_mutex_unlock(&heldObjectsLock);
}

void Unregister(HeldObject& held) {
    pthread_mutex_lock(&heldObjectsLock);
    if (held.previous != nullptr) {
        held.previous->next = held.next;
    } else if (heldObjects == &held) {
        heldObjects = held.next;
    }
    if (held.next != nullptr) held.next->previous = held.previous;
    held.previous = nullptr;
    held.next = nullptr;
    pthread_mutex_unlock(&heldObjectsLock);
}

// ---------------------------------------------------------------------------
// One round of acquiring.

enum class RoundResult { held, again, failed };

RoundResult TryToHold(HeldObject& held, bool create, InitialiseObject initialise, std::uint64_t size,
                      CheckReadiness readiness) {
    const std::string& name = held.name;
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
                return RoundResult::failed;
            }
        } else if (errno != EEXIST) {
            return RoundResult::failed;
        }
    }
    if (fd < 0) {
        fd = OpenShm(name, O_RDWR);
        if (fd < 0) {
            // Removed between our two opens: try again to create it.
            return errno == ENOENT && create ? RoundResult::again : RoundResult::failed;
        }
        if (!IsOwnedByUsAlone(fd)) {
            close(fd);
            return RoundResult::failed;
        }
    }

    switch (TryFlock(fd, LOCK_EX)) {
        case FlockResult::granted:
            if (!created) {
                // Nobody holds it: every holder ended without closing (a crash),
                // or its creator has not taken its lock yet. Either way it is not
                // alive as a Win32 object would be; remove it and start over (a
                // creator whose object we removed notices below and retries).
                RemoveNameIfItLeadsTo(name, fd);
                close(fd);
                return RoundResult::again;
            }
            if (!initialise(fd, size)) {
                RemoveNameIfItLeadsTo(name, fd);
                close(fd);
                return RoundResult::failed;
            }
            // Publish by going down to a shared lock. The change is not atomic:
            // someone may take the exclusive lock in between, think the object
            // stale and remove it. Then the shared lock is refused, or the
            // name check below fails; either way, start over.
            if (TryFlock(fd, LOCK_SH) != FlockResult::granted) {
                close(fd);
                return RoundResult::again;
            }
            break;
        case FlockResult::refused:
            // Held by others (a shared lock: take ours beside theirs), or being
            // initialised or removed (an exclusive one: try again next round).
            switch (TryFlock(fd, LOCK_SH)) {
                case FlockResult::granted: break;
                case FlockResult::refused: close(fd); return RoundResult::again;
                case FlockResult::failed: close(fd); return RoundResult::failed;
            }
            break;
        case FlockResult::failed:
            close(fd);
            return RoundResult::failed;
    }

    // From here nobody can remove the name while we hold it; but it may have
    // been removed, and even made anew, before our lock was granted.
    if (!NameLeadsTo(name, fd)) {
        close(fd);
        return RoundResult::again;
    }

    switch (readiness(fd)) {
        case Readiness::ready:
            held.fd = fd;
            held.created = created;
            return RoundResult::held;
        case Readiness::incompatible:
            close(fd);
            return RoundResult::failed;
        case Readiness::unfinished:
            // Its creator died while holding the exclusive lock. Everyone else
            // who holds it now is finding out the same and lets go; whoever
            // then gets the exclusive lock removes it, and all start over. A
            // holder that does not let go (stopped, or not following this)
            // keeps it until the rounds run out.
            Unflock(fd);
            if (TryFlock(fd, LOCK_EX) == FlockResult::granted) RemoveNameIfItLeadsTo(name, fd);
            close(fd);
            return RoundResult::again;
    }
    close(fd);
    return RoundResult::failed;
}

}  // namespace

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

bool AcquireHeldObject(HeldObject& held, bool create, InitialiseObject initialise, std::uint64_t size,
                       CheckReadiness readiness) {
    for (int round = 0; round < kMaxAcquireRounds; ++round) {
        if (round > 0) BackOff(round);
        switch (TryToHold(held, create, initialise, size, readiness)) {
            case RoundResult::held:
                Register(held);
                return true;
            case RoundResult::again:
                continue;
            case RoundResult::failed:
                return false;
        }
    }
    return false;
}

void ReleaseHeldObject(HeldObject& held) {
    if (held.fd < 0) return;
    Unregister(held);
    // Going from shared to exclusive first drops the shared lock; when the
    // exclusive one is refused, others still hold the object and keep it.
    if (TryFlock(held.fd, LOCK_EX) == FlockResult::granted) RemoveNameIfItLeadsTo(held.name, held.fd);
    close(held.fd);
    held.fd = -1;
}

void RemoveUnheldObjectsOfOurUser() {
    DIR* directory = opendir(kShmDirectory);
    if (directory == nullptr) return;
    const std::uint32_t user = ShmUser();
    // File names, without the leading '/' of object names.
    const std::string mappingPrefix = ShmPrefix(ShmKind::mapping, user).substr(1);
    const std::string mutexPrefix = ShmPrefix(ShmKind::mutex, user).substr(1);
    while (const dirent* entry = readdir(directory)) {
        const std::string_view file = entry->d_name;
        if (!file.starts_with(mappingPrefix) && !file.starts_with(mutexPrefix)) continue;
        const std::string name = "/" + std::string{file};
        const int fd = OpenShm(name, O_RDONLY);
        if (fd < 0) continue;
        // Exactly the test every acquisition makes before it removes a stale
        // object: ours alone, and nobody's shared lock on it.
        if (IsOwnedByUsAlone(fd) && TryFlock(fd, LOCK_EX) == FlockResult::granted) RemoveNameIfItLeadsTo(name, fd);
        close(fd);
    }
    closedir(directory);
}

}  // namespace orvane::platform
