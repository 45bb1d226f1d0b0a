// Running part of a test in a process of its own, with a /dev/shm of its own
// or inside a memory cgroup: what a test needs to see the library on a full
// shared memory or under a container's memory limit without touching the
// machine's.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>

namespace orvane::testing {

// How a child process ended.
struct ChildEnd {
    bool started = false;
    std::string skipReason;  // non-empty: the child could not set up what the test needs
    int exitCode = -1;       // when it exited
    int signal = 0;          // when a signal ended it

    bool Passed() const { return started && skipReason.empty() && signal == 0 && exitCode == 0; }
    std::string Describe() const;
};

// Runs `body` in a child process whose /dev/shm is a fresh tmpfs of `bytes`
// in a mount namespace of its own (it needs the right to make one: root, as
// in CI). The body's result is the child's exit code: 0 when every check
// held. A body that dies (SIGBUS) shows as the signal.
ChildEnd RunWithPrivateShm(std::uint64_t bytes, const std::function<int()>& body);

// Fills the file system of `directory` until no byte is left, with one file
// of `fileName`; true when it is full.
bool FillFileSystem(const std::string& directory, const std::string& fileName);

// A memory cgroup of our own below this process's, with a limit; removed on
// destruction (after the processes put in it have ended). Not created, with
// the reason in Problem(), where the system does not let us.
class LimitedMemoryCgroup {
public:
    explicit LimitedMemoryCgroup(std::uint64_t limitBytes);
    ~LimitedMemoryCgroup();
    LimitedMemoryCgroup(const LimitedMemoryCgroup&) = delete;
    LimitedMemoryCgroup& operator=(const LimitedMemoryCgroup&) = delete;

    const std::string& Problem() const { return problem_; }
    // Moves a process into the cgroup; its later allocations count there.
    bool Add(pid_t pid);

private:
    std::string directory_;
    std::string problem_;
};

}  // namespace orvane::testing
