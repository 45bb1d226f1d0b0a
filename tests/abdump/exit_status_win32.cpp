#include "abdump_runner.h"

namespace orvane::abdump_test {

// cmd hands back the child's exit code itself.
int ExitCodeOf(int systemResult) { return systemResult; }

std::string CopyToStandardOutput(const std::filesystem::path& file) { return "type \"" + file.string() + "\""; }

}  // namespace orvane::abdump_test
