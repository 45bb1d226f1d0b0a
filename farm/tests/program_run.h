// Programs the farm tests start: the node, the farm scripts, Slurm's
// commands. Each runs in a process group of its own, as a batch system runs
// a job, so that a test can end it together with its children. Standard
// output and error go to one file. program_run_posix.cpp implements it;
// farms run on POSIX systems only.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace orvane::farm::testing {

class RunningProgram {
public:
    RunningProgram(const std::string& program, const std::vector<std::string>& arguments,
                   const std::filesystem::path& output);
    // A program still running is killed with its group and reaped.
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    bool Started() const { return pid_ > 0; }
    const std::string& Error() const { return error_; }
    bool Running();

    // To the program alone.
    void Signal(int signal);
    // SIGKILL to the program and everything it started.
    void KillGroup();
    // Its exit code; 128 + the signal that ended it.
    int Wait();

private:
    int pid_ = -1;
    bool reaped_ = false;
    int exitCode_ = -1;
    std::string error_;
};

struct Finished {
    int exitCode = -1;
    std::string output;  // standard output and error
};

// Runs a program to its end.
Finished RunToEnd(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace orvane::farm::testing
