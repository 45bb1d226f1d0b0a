#include <signal.h>

#include <atomic>

#include "stop_signals.h"

namespace orvane::farm {

namespace {

// A lock-free atomic is one of the few things a handler may write.
std::atomic<int> received{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void OnStopSignal(int signal) { received.store(signal); }

}  // namespace

void InstallStopSignals() {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a wait that a signal interrupts returns at once.
    action.sa_flags = 0;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

int StopSignal() { return received.load(); }

}  // namespace orvane::farm
