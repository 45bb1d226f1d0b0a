// orvane-node: a headless render node of a farm. See render_node.h for what
// a run does and docs/farm.md for the farm around it.
#include <iostream>

#include "node_options.h"
#include "render_node.h"
#include "side_file.h"
#include "stop_signals.h"

int main(int argc, char** argv) {
    using namespace orvane::farm;
    // Before anything else: a stop asked for while starting up is kept.
    InstallStopSignals();
    int exitCode = kExitDone;
    const auto options = ParseNodeOptions(argc, argv, exitCode);
    if (!options) return exitCode;
    if (options->printRender) {
        std::cout << RenderLines(*options);
        return std::cout.flush() ? kExitDone : kExitCannotSave;
    }
    return RunNode(*options);
}
