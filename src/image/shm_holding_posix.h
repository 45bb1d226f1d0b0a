// Holding POSIX shared-memory objects so that they live as Win32 named
// objects do: while any process holds them, and no longer.
//
// Every holder keeps a shared flock on a descriptor of its own for as long
// as it holds an object, so an exclusive flock proves that nobody else holds
// it. Every removal of a name is made under an exclusive flock and only after
// checking that the name still leads to the locked object, and every holder
// checks the name after taking its shared flock: so all holders that got past
// that check hold the same object, and no name is removed while one of them
// still holds it. No step waits for a lock: every flock is a non-blocking
// attempt, retried for a bounded number of rounds, so a peer stopped while it
// holds a lock (SIGSTOP, a debugger) delays an acquisition but never blocks
// it for good.
//
// The protocol is set out for other producers in docs/shared-objects.md.
#pragma once

#include <cstdint>
#include <string>

namespace orvane::platform {

enum class Readiness {
    ready,         // initialised and of our format: use it
    unfinished,    // its creator ended before finishing: it can never become usable
    incompatible,  // complete, but not something this version can use
};

// Prepares a new object of our own while we hold the exclusive flock on it,
// before anyone else can use it. `size` is what the caller asked for.
using InitialiseObject = bool (*)(int fd, std::uint64_t size);
using CheckReadiness = Readiness (*)(int fd);

// One object this process holds. While held it is on the process's list of
// held objects, which is given up at exit; so it must not move in memory.
struct HeldObject {
    std::string name;  // the shm object name, "/orvane.<euid>...."
    int fd = -1;       // carries our LOCK_SH from acquisition to release
    bool created = false;  // this acquisition made the object, rather than finding it

    // Links of the list of held objects, under its lock.
    HeldObject* previous = nullptr;
    HeldObject* next = nullptr;
};

// Gives up after this many rounds: the first few back to back, then 1 ms
// apart, and from round kSlowRoundsFrom on 10 ms apart; about 1.1 s in all.
// That outlasts an initialiser reserving a block of several GB.
inline constexpr int kMaxAcquireRounds = 200;
inline constexpr int kSlowRoundsFrom = 100;

// Opens `held.name` (creating it when `create`) and holds it: true with
// held.fd holding LOCK_SH on an object that `readiness` accepts. A new object
// is given to `initialise` first. False, holding nothing, on any failure and
// when the rounds run out.
bool AcquireHeldObject(HeldObject& held, bool create, InitialiseObject initialise, std::uint64_t size,
                       CheckReadiness readiness);

// Lets go of an object; the last holder removes its name.
void ReleaseHeldObject(HeldObject& held);

// True while `name` leads to the object open on `fd`.
bool NameLeadsTo(const std::string& name, int fd);

// Removes every object of the calling user's namespace that nobody holds:
// those left by processes that ended without closing them (killed, crashed).
// Objects someone holds, or that belong to anyone else, are left alone.
void RemoveUnheldObjectsOfOurUser();

}  // namespace orvane::platform
