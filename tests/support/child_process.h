// A child process the tests talk to line by line, and can kill. The one
// place the tests start, stop and kill processes: child_process_posix.cpp and
// child_process_win32.cpp implement it, and the build compiles one of them.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::testing {

class ChildProcess {
public:
    // Starts `program` with `arguments`; its standard input and output become
    // pipes to this process. Started() tells whether that worked; Error() then
    // names the failing call and the system's error.
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments);
    // A child still running is killed and waited for: no test leaves one behind.
    ~ChildProcess();

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const;
    const std::string& Error() const;
    // The child's process id, as the system knows it (-1 before it started).
    long Id() const;

    // Writes `line` and a newline to the child's standard input; false once the
    // child has closed it.
    bool SendLine(std::string_view line);
    // The next line the child writes, without its newline; nothing at end of
    // output (the child ended or closed it).
    std::optional<std::string> ReadLine();

    // Ends the child at once, as a crash would (SIGKILL, TerminateProcess),
    // and waits until it is gone.
    void Kill();
    // Waits for the child to end; its exit code, or -1 when it was killed.
    int Wait();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Ends the calling process at once with no clean-up of any kind: no
// destructors, no atexit handlers, no flushing. What the OS releases for a
// crashed process is all that gets released.
[[noreturn]] void EndThisProcessAbruptly();

}  // namespace orvane::testing
