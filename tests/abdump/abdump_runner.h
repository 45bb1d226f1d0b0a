// Runs the real abdump binary as a child process, as a user or script would,
// and collects what it printed and its exit status.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace orvane::abdump_test {

struct ToolRun {
    int exitCode = -1;  // -1 when the child did not exit normally
    std::string out;
    std::string err;
};

// `arguments` follow the program name; each is passed quoted. `scratch` holds
// the captured streams.
ToolRun RunAbdump(const std::vector<std::string>& arguments, const std::filesystem::path& scratch);

// Any program, run the same way.
ToolRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                   const std::filesystem::path& scratch);

// The same, with the bytes of `input` piped into the tool's standard input,
// so that /dev/stdin is a pipe rather than a file.
ToolRun RunAbdumpReadingPipe(const std::filesystem::path& input, const std::vector<std::string>& arguments,
                             const std::filesystem::path& scratch);

// The shell command that writes a file's bytes to standard output:
// exit_status_posix.cpp or exit_status_win32.cpp.
std::string CopyToStandardOutput(const std::filesystem::path& file);

// The exit code inside the value std::system returned: exit_status_posix.cpp
// or exit_status_win32.cpp, the build compiles one.
int ExitCodeOf(int systemResult);

}  // namespace orvane::abdump_test
