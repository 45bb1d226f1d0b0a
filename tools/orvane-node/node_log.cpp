#include "node_log.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace orvane::farm {

void NodeLog::Line(std::string_view text) const {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    // The node has no threads, so gmtime's static result is safe to use.
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", std::gmtime(&seconds));
    // One write per line, flushed: lines of the node and its producer, which
    // share the stream, never interleave within a line.
    std::fprintf(stderr, "%s.%03dZ orvane-node %d: %.*s\n", stamp, static_cast<int>(millis), node_,
                 static_cast<int>(text.size()), text.data());
    std::fflush(stderr);
}

}  // namespace orvane::farm
