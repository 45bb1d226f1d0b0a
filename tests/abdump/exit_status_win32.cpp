#include "abdump_runner.h"

namespace orvane::abdump_test {

// cmd hands back the child's exit code itself.
int ExitCodeOf(int systemResult) { return systemResult; }

}  // namespace orvane::abdump_test
