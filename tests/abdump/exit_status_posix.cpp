/*
 * Unpacks a wait status into the exit code, or -1 without a normal exit, and builds a cat command.
 */
#include <sys/wait.h>

#include "abdump_runner.h"

namespace orvane::abdump_test {

int ExitCodeOf(int systemResult) { return WIFEXITED(systemResult) ? WEXITSTATUS(systemResult) : -1; }

std::string CopyToStandardOutput(const std::filesystem::path& file) { return "cat \"" + file.string() + "\""; }

}  // namespace orvane::abdump_test
