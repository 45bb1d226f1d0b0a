#include "app/stop_request.h"

#include <csignal>

namespace orvane::producer::app {

namespace {

// A lock-free atomic is one of the few things a signal handler may write.
std::atomic<bool> signalled{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnStopSignal(int) { signalled.store(true); }

}  // namespace

StopRequest::StopRequest() {
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
}

StopRequest::~StopRequest() {
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
}

const std::atomic<bool>& StopRequest::Flag() const { return signalled; }

void StopRequest::Request() { signalled.store(true); }

}  // namespace orvane::producer::app
