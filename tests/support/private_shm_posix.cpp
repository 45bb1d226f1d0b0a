// A private /dev/shm in a mount namespace of its own, and a memory cgroup of
// our own, for tests that need a full shared memory or a memory limit.
#include "support/private_shm_posix.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace orvane::testing {

namespace {

// Reads errno, so it has to run straight after the failing call, before another call can overwrite
// it.
std::string ErrnoText(const std::string& call) { return call + ": " + std::strerror(errno); }

// The child's exit code that means "could not set up"; the reason comes
// through a pipe.
constexpr int kSetUpFailed = 77;

// Runs only in the forked child. _exit skips the exit handlers and stream buffers inherited from
// the parent, which would otherwise run or be flushed a second time.
[[noreturn]] void GiveUp(int reasonFd, const std::string& reason) {
    // A failed write is tolerated: the parent then finds no text and falls back on naming the exit
    // code.
    const ssize_t ignored = write(reasonFd, reason.data(), reason.size());
    (void)ignored;
    _exit(kSetUpFailed);
}

// The stream buffers its text, so without the flush a value the kernel refuses, as cgroup control
// files do, would not show in the result.
bool WriteFile(const std::string& path, const std::string& text) {
    std::ofstream file(path);
    file << text;
    file.flush();
    return static_cast<bool>(file);
}

// A file that cannot be opened reads as an empty string, so callers treat a missing file like one
// without the text they look for.
std::string ReadFile(const std::string& path) {
    std::ifstream file(path);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

bool Exists(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0;
}

}  // namespace

// The order matters: a failed set-up also has an exit code, and a child killed by a signal still
// has exitCode at -1, so the more specific cause is tested first.
std::string ChildEnd::Describe() const {
    if (!started) return "the child process did not start";
    if (!skipReason.empty()) return "set-up failed: " + skipReason;
    if (signal != 0) return std::string{"killed by signal "} + std::to_string(signal) + " (" + strsignal(signal) + ")";
    return "exit code " + std::to_string(exitCode);
}

ChildEnd RunWithPrivateShm(std::uint64_t bytes, const std::function<int()>& body) {
    ChildEnd end;
    int reason[2];
    // Close-on-exec keeps the write end out of programs started meanwhile; a stray copy would hold
    // back the end of file that the parent reads for.
    if (pipe2(reason, O_CLOEXEC) != 0) return end;
    const pid_t child = fork();
    if (child < 0) {
        close(reason[0]);
        close(reason[1]);
        return end;
    }
    if (child == 0) {
        close(reason[0]);
        // The namespace comes first, since every mount after it would otherwise change the
        // machine's own /dev/shm.
        if (unshare(CLONE_NEWNS) != 0) GiveUp(reason[1], ErrnoText("unshare(CLONE_NEWNS)") + " (needs root)");
        // Our mounts must not reach the machine's namespace.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            GiveUp(reason[1], ErrnoText("mount(/, MS_REC | MS_PRIVATE)"));
        // For 1048576 bytes this gives "size=1048576,mode=1777": writable by everyone with the
        // sticky bit, as /dev/shm usually is. The kernel rounds the size up to whole pages.
        const std::string options = "size=" + std::to_string(bytes) + ",mode=1777";
        if (mount("orvane-test-shm", "/dev/shm", "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
            GiveUp(reason[1], ErrnoText("mount(tmpfs on /dev/shm, " + options + ")"));
        // Closing before the body runs tells the parent that set-up succeeded, and keeps processes
        // the body starts from holding the pipe open.
        close(reason[1]);
        // Only the low eight bits of the result reach the parent, so 256 would look like 0. The
        // value 77 is reserved for a failed set-up.
        _exit(body());
    }
    // The parent's own copy must go too, or the read loop below would never see the end of the
    // pipe.
    close(reason[1]);
    end.started = true;
    char buffer[512];
    ssize_t got;
    while ((got = read(reason[0], buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR)) {
        if (got > 0) end.skipReason.append(buffer, static_cast<std::size_t>(got));
    }
    close(reason[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status)) {
        end.signal = WTERMSIG(status);
    } else if (WIFEXITED(status)) {
        end.exitCode = WEXITSTATUS(status);
        if (end.exitCode == kSetUpFailed && end.skipReason.empty()) end.skipReason = "exit code 77";
    }
    // A reason counts only together with exit code 77; a child killed after writing one is
    // reported by its signal instead.
    if (end.exitCode != kSetUpFailed) end.skipReason.clear();
    return end;
}

bool FillFileSystem(const std::string& directory, const std::string& fileName) {
    const std::string path = directory + "/" + fileName;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // Real bytes are written because merely extending the file would leave a sparse one that takes
    // up no blocks.
    const std::vector<char> chunk(4096, 'x');
    bool full = false;
    for (;;) {
        const ssize_t written = write(fd, chunk.data(), chunk.size());
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) {
            // A short write just goes round again, and the next one reports the error. Only ENOSPC
            // means full; another error makes the function return false.
            full = errno == ENOSPC;
            break;
        }
    }
    // The file is left in place, since it is what keeps the space occupied.
    close(fd);
    struct statvfs status {};
    return full && statvfs(directory.c_str(), &status) == 0 && status.f_bavail == 0;
}

LimitedMemoryCgroup::LimitedMemoryCgroup(std::uint64_t limitBytes) {
    // "hierarchy:controllers:path" lines; v1's memory controller, or v2's "0::".
    std::string v1Path;
    std::string v2Path;
    std::istringstream lines{ReadFile("/proc/self/cgroup")};
    std::string line;
    while (std::getline(lines, line)) {
        // "4:memory:/a" has its colons at 1 and 8, giving controllers "memory" and path "/a";
        // "0::/a" has them at 1 and 2, so its controller list is empty.
        const std::size_t first = line.find(':');
        const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        // The added commas make the search match a whole name anywhere in the list, as in
        // "cpu,memory", and not part of a longer name.
        const std::string controllers = "," + line.substr(first + 1, second - first - 1) + ",";
        if (controllers.find(",memory,") != std::string::npos) v1Path = line.substr(second + 1);
        if (line.compare(0, first, "0") == 0 && second == first + 1) v2Path = line.substr(second + 1);
    }
    static std::atomic<int> counter{0};
    // The process id separates test programs running at once, the counter separates groups within
    // one program.
    const std::string leaf = "/orvane-test-" + std::to_string(getpid()) + "-" + std::to_string(++counter);

    // v1 goes first because a machine can mount both hierarchies, and a memory controller bound to
    // v1 is not available in v2. A path that is not visible here falls through to v2.
    if (!v1Path.empty() && Exists("/sys/fs/cgroup/memory" + v1Path)) {
        const std::string parent = "/sys/fs/cgroup/memory" + (v1Path == "/" ? "" : v1Path);
        if (mkdir((parent + leaf).c_str(), 0755) != 0) {
            problem_ = ErrnoText("mkdir(" + parent + leaf + ") in the cgroup v1 memory hierarchy");
            return;
        }
        // Set only once mkdir has succeeded, so the destructor removes nothing it did not make,
        // yet before the limit is written, so a failure there is still cleaned up.
        directory_ = parent + leaf;
        if (!WriteFile(directory_ + "/memory.limit_in_bytes", std::to_string(limitBytes)))
            problem_ = "cannot write " + directory_ + "/memory.limit_in_bytes";
        return;
    }
    if (!v2Path.empty() && Exists("/sys/fs/cgroup/cgroup.controllers")) {
        const std::string parent = "/sys/fs/cgroup" + (v2Path == "/" ? "" : v2Path);
        // A child cgroup gets its memory.max file only if the parent lists memory in
        // subtree_control.
        if (ReadFile(parent + "/cgroup.subtree_control").find("memory") == std::string::npos &&
            !WriteFile(parent + "/cgroup.subtree_control", "+memory")) {
            problem_ = "cannot enable the memory controller below " + parent +
                       " (cgroup v2 allows it only in a cgroup with no processes of its own)";
            return;
        }
        if (mkdir((parent + leaf).c_str(), 0755) != 0) {
            problem_ = ErrnoText("mkdir(" + parent + leaf + ") in the cgroup v2 hierarchy");
            return;
        }
        directory_ = parent + leaf;
        if (!WriteFile(directory_ + "/memory.max", std::to_string(limitBytes)))
            problem_ = "cannot write " + directory_ + "/memory.max";
        // Without this, pages over the limit could move to swap and the limit would not be felt.
        if (Exists(directory_ + "/memory.swap.max")) WriteFile(directory_ + "/memory.swap.max", "0");
        return;
    }
    problem_ = "no memory cgroup of this process under /sys/fs/cgroup (neither a v1 memory hierarchy nor cgroup v2)";
}

LimitedMemoryCgroup::~LimitedMemoryCgroup() {
    if (directory_.empty()) return;
    // Its processes have ended, but the kernel may take a moment to let go.
    for (int attempt = 0; attempt < 100 && rmdir(directory_.c_str()) != 0 && errno == EBUSY; ++attempt) {
        // Up to 100 attempts of 10 ms wait about a second in all; errors other than EBUSY end the
        // loop at once.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool LimitedMemoryCgroup::Add(pid_t pid) {
    return problem_.empty() && WriteFile(directory_ + "/cgroup.procs", std::to_string(pid));
}

}  // namespace orvane::testing
