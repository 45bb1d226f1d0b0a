// Whether a standard stream is an interactive terminal: the progress bar is
// drawn only there, never into a file or pipe a script reads.
#pragma once

namespace orvane::abdump {

// terminal_posix.cpp or terminal_win32.cpp; the build compiles one.
bool StandardErrorIsTerminal();

}  // namespace orvane::abdump
