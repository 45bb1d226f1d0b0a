// Child processes through posix_spawn, with their standard streams on pipes.
#include "support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// Runs a child through posix_spawn with one pipe into its standard input and one out of its
// standard output. The constructor either stores the pid and the parent's two pipe ends in Impl or
// leaves an error text and a pid of -1, which the other methods test before acting. SendLine
// writes to one pipe, and ReadLine cuts the bytes of the other into lines through a buffer kept
// between calls. Kill and the destructor both end in Wait, which reaps the child once and
// remembers its exit code.
extern char** environ;

namespace orvane::testing {

struct ChildProcess::Impl {
    pid_t pid = -1;
    int toChild = -1;    // the child's standard input
    int fromChild = -1;  // the child's standard output
    std::string error;
    std::string buffered;  // read from the child, not yet returned as a line
    // Set once waitpid has reaped the child. From then on the system may reuse the pid, so Kill
    // must not signal it again.
    bool ended = false;
    int exitCode = -1;
};

namespace {

// Takes the code as a parameter because posix_spawn returns its error, while pipe2 leaves it in
// errno.
std::string Failure(const char* call, int error) {
    return std::string{call} + " failed: errno " + std::to_string(error) + " (" + std::strerror(error) + ")";
}

void CloseIfOpen(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments)
    : impl_(std::make_unique<Impl>()) {
    // A child that dies while we write to it must fail the write, not end
    // the test program.
    signal(SIGPIPE, SIG_IGN);

    // Close-on-exec everywhere, so no child inherits another child's pipes
    // (nor, through the library's descriptors, its shared locks).
    int input[2];
    int output[2];
    if (pipe2(input, O_CLOEXEC) != 0) {
        impl_->error = Failure("pipe2", errno);
        return;
    }
    if (pipe2(output, O_CLOEXEC) != 0) {
        impl_->error = Failure("pipe2", errno);
        close(input[0]);
        close(input[1]);
        return;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicates made by dup2 lack the close-on-exec flag, so these two survive the exec while
    // the original pipe ends close.
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    const int spawned = posix_spawn(&impl_->pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop the child's ends: while it held output[1] open, ReadLine would never
    // see end of output.
    close(input[0]);
    close(output[1]);
    if (spawned != 0) {
        impl_->error = Failure("posix_spawn", spawned);
        impl_->pid = -1;
        close(input[1]);
        close(output[0]);
        return;
    }
    impl_->toChild = input[1];
    impl_->fromChild = output[0];
}

ChildProcess::~ChildProcess() {
    if (impl_->pid > 0 && !impl_->ended) Kill();
    CloseIfOpen(impl_->toChild);
    CloseIfOpen(impl_->fromChild);
}

bool ChildProcess::Started() const { return impl_->pid > 0; }

const std::string& ChildProcess::Error() const { return impl_->error; }

long ChildProcess::Id() const { return impl_->pid; }

bool ChildProcess::SendLine(std::string_view line) {
    if (impl_->toChild < 0) return false;
    std::string text{line};
    text += '\n';
    std::size_t written = 0;
    // A pipe may accept only part of the text, so the loop resumes after the bytes already
    // written.
    while (written < text.size()) {
        const ssize_t n = write(impl_->toChild, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        written += static_cast<std::size_t>(n);
    }
    return true;
}

std::optional<std::string> ChildProcess::ReadLine() {
    if (impl_->fromChild < 0) return std::nullopt;
    for (;;) {
        const std::size_t newline = impl_->buffered.find('\n');
        if (newline != std::string::npos) {
            std::string line = impl_->buffered.substr(0, newline);
            impl_->buffered.erase(0, newline + 1);
            return line;
        }
        // One read may hold several lines or part of one: "ab\ncd" yields "ab" now and keeps "cd"
        // for the next call.
        char chunk[256];
        const ssize_t n = read(impl_->fromChild, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        // Text left without a final newline stays in the buffer and is not returned.
        if (n <= 0) return std::nullopt;
        impl_->buffered.append(chunk, static_cast<std::size_t>(n));
    }
}

void ChildProcess::Kill() {
    if (impl_->pid <= 0 || impl_->ended) return;
    kill(impl_->pid, SIGKILL);
    Wait();
}

int ChildProcess::Wait() {
    if (impl_->pid <= 0) return -1;
    if (!impl_->ended) {
        int status = 0;
        while (waitpid(impl_->pid, &status, 0) < 0 && errno == EINTR) {
        }
        impl_->ended = true;
        // An exit with code 3 gives 3; death by a signal gives -1.
        impl_->exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return impl_->exitCode;
}

[[noreturn]] void EndThisProcessAbruptly() {
    raise(SIGKILL);
    _exit(137);  // not reached: SIGKILL cannot be caught
}

}  // namespace orvane::testing
