/*
 * Tells by isatty whether standard error is a terminal; failure counts as no.
 */
#include <unistd.h>

#include "terminal.h"

namespace orvane::abdump {

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

}  // namespace orvane::abdump
