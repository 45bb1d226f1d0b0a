/*
 * Asks the C runtime about standard error; _isatty promises non-zero, not 1.
 */
#include <io.h>
#include <stdio.h>

#include "terminal.h"

namespace orvane::abdump {

bool StandardErrorIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

}  // namespace orvane::abdump
