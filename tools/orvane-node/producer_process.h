// The producer as a child process of the node. The build compiles
// producer_process_posix.cpp; farms run on POSIX systems only.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orvane::farm {

struct ProcessEnd {
    bool exited = false;  // by exit(): `code` is set; else ended by signal `signal`
    int code = 0;
    int signal = 0;

    bool Succeeded() const { return exited && code == 0; }
    // "exit code 3", "signal 9 (Killed)".
    std::string Describe() const;
};

class ProducerProcess {
public:
    // Starts `program` with `arguments`, sharing this process's standard
    // streams. Nothing, with `error` naming the failing call, when it cannot.
    static std::optional<ProducerProcess> Start(const std::filesystem::path& program,
                                                const std::vector<std::string>& arguments, std::string& error);

    ProducerProcess(ProducerProcess&& other) noexcept;
    ProducerProcess& operator=(ProducerProcess&&) = delete;
    // A child still running is killed and reaped: none outlives the node.
    ~ProducerProcess();

    // Asks the producer to stop (SIGTERM); it then reports and exits.
    void RequestStop();
    // Ends it at once (SIGKILL).
    void Kill();
    // How it ended, once it has; nothing while it runs. Never blocks.
    std::optional<ProcessEnd> Poll();
    bool Running() { return !Poll().has_value(); }

private:
    explicit ProducerProcess(int pid) : pid_(pid) {}

    int pid_ = -1;
    std::optional<ProcessEnd> end_;
};

// orvane-producer beside the running program, when there is one; else the
// producer built with this program.
std::filesystem::path DefaultProducerPath();

}  // namespace orvane::farm
