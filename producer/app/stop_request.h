// SIGINT and SIGTERM as a stop request: the producer finishes or abandons
// the batch at hand, writes its delivery report and ends normally.
#pragma once

#include <atomic>
#include <stop_token>
#include <thread>

namespace orvane::producer::app {

class StopRequest {
public:
    // Installs the handlers. One instance per process.
    StopRequest();
    ~StopRequest();

    // True once a signal arrived (or Request was called). The renderer polls it.
    const std::atomic<bool>& Flag() const;
    // Requested once a signal arrived; for the delivery's waits.
    std::stop_token Token() const { return source_.get_token(); }
    bool Requested() const { return Flag().load(); }
    void Request();

private:
    std::stop_source source_;
    // Turns the flag (all a signal handler may touch) into the stop token.
    std::jthread watcher_;
};

}  // namespace orvane::producer::app
