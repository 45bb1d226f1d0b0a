// The producer child through posix_spawn, signalled and reaped by its pid.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "producer_process.h"

extern char** environ;

namespace orvane::farm {

std::string ProcessEnd::Describe() const {
    if (exited) return "exit code " + std::to_string(code);
    return "signal " + std::to_string(signal) + " (" + strsignal(signal) + ")";
}

std::optional<ProducerProcess> ProducerProcess::Start(const std::filesystem::path& program,
                                                      const std::vector<std::string>& arguments,
                                                      std::string& error) {
    std::vector<std::string> words;
    words.push_back(program.string());
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    // The child starts with default signal dispositions and an empty mask,
    // whatever the node set up for itself.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGPIPE);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = -1;
    const int result = posix_spawn(&pid, argv[0], nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (result != 0) {
        error = "posix_spawn(\"" + program.string() + "\") failed: errno " + std::to_string(result) + " (" +
                std::strerror(result) + ")";
        return std::nullopt;
    }
    return ProducerProcess(pid);
}

ProducerProcess::ProducerProcess(ProducerProcess&& other) noexcept : pid_(other.pid_), end_(other.end_) {
    other.pid_ = -1;
}

ProducerProcess::~ProducerProcess() {
    if (pid_ < 0 || end_) return;
    kill(pid_, SIGKILL);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
}

// The pid stays ours until it is reaped, so signalling it can never reach
// another process that reused the number.
void ProducerProcess::RequestStop() {
    if (pid_ >= 0 && !end_) kill(pid_, SIGTERM);
}

void ProducerProcess::Kill() {
    if (pid_ >= 0 && !end_) kill(pid_, SIGKILL);
}

std::optional<ProcessEnd> ProducerProcess::Poll() {
    if (end_ || pid_ < 0) return end_;
    int status = 0;
    pid_t reaped;
    do {
        reaped = waitpid(pid_, &status, WNOHANG);
    } while (reaped < 0 && errno == EINTR);
    if (reaped == pid_) {
        ProcessEnd end;
        end.exited = WIFEXITED(status);
        end.code = end.exited ? WEXITSTATUS(status) : 0;
        end.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        end_ = end;
    } else if (reaped < 0) {
        // Only a child that is not ours fails like this; treat it as gone.
        end_ = ProcessEnd{false, 0, 0};
    }
    return end_;
}

std::filesystem::path DefaultProducerPath() {
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        const auto beside = self.parent_path() / "orvane-producer";
        if (access(beside.c_str(), X_OK) == 0) return beside;
    }
    return ORVANE_BUILT_PRODUCER;
}

}  // namespace orvane::farm
