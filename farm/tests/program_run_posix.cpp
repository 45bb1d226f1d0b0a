/*
 * Starts a child with posix_spawnp and collects its exit status with waitpid. Running and Wait can
 * both reap it: whichever does so first stores the exit code and sets reaped_, and later calls
 * answer from those fields. RunToEnd builds on this, sending the output to a temporary file that
 * it reads back once the program has ended.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "program_run.h"

extern char** environ;

namespace orvane::farm::testing {

RunningProgram::RunningProgram(const std::string& program, const std::vector<std::string>& arguments,
                               const std::filesystem::path& output) {
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // These pointers lead into the strings of words, so words must stay unchanged until the spawn.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Comes after descriptor 1 is opened; both then share one file offset, so output and errors
    // don't overwrite each other.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Group 0 makes the child's pid its group id, which KillGroup relies on.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);

    pid_t pid = -1;
    const int result = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The error number is the return value, not errno. pid_ stays -1, which turns the other
    // methods into no-ops.
    if (result != 0) {
        error_ = "posix_spawnp(\"" + program + "\") failed: " + std::strerror(result);
        return;
    }
    pid_ = pid;
}

RunningProgram::~RunningProgram() {
    if (pid_ > 0 && !reaped_) {
        KillGroup();
        Wait();
    }
}

bool RunningProgram::Running() {
    if (pid_ <= 0 || reaped_) return false;
    int status = 0;
    const pid_t reaped = waitpid(pid_, &status, WNOHANG);
    // 0 means the child is still running; -1 is a failed call and counts as not running.
    if (reaped != pid_) return reaped == 0;
    reaped_ = true;
    // Exit code 3 gives 3; death by SIGKILL (9) gives 137.
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
}

void RunningProgram::Signal(int signal) {
    // Once reaped, the pid may belong to another process.
    if (pid_ > 0 && !reaped_) kill(pid_, signal);
}

void RunningProgram::KillGroup() {
    // The group keeps the program's pid as its id while any member lives.
    if (pid_ > 0) kill(-pid_, SIGKILL);
}

int RunningProgram::Wait() {
    if (pid_ <= 0) return -1;
    if (!reaped_) {
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        reaped_ = true;
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return exitCode_;
}

Finished RunToEnd(const std::string& program, const std::vector<std::string>& arguments) {
    std::random_device random;
    const auto output = std::filesystem::temp_directory_path() /
                        ("orvane-farm-output-" + std::to_string(getpid()) + "-" + std::to_string(random()));
    Finished finished;
    {
        RunningProgram run(program, arguments, output);
        // A failed start is reported as exit code -1, with the error text as output.
        if (!run.Started()) return {-1, run.Error()};
        finished.exitCode = run.Wait();
    }
    std::ifstream file(output);
    std::ostringstream text;
    text << file.rdbuf();
    finished.output = text.str();
    std::error_code ignored;
    std::filesystem::remove(output, ignored);
    return finished;
}

}  // namespace orvane::farm::testing
