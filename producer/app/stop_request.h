// SIGINT and SIGTERM as a stop request: the producer finishes or abandons
// the batch at hand, writes its delivery report and ends normally.
#pragma once

#include <atomic>

namespace orvane::producer::app {

class StopRequest {
public:
    // Installs the handlers. One instance per process.
    StopRequest();
    ~StopRequest();

    // True once a signal arrived (or Request was called). The renderer and
    // the delivery's waits poll it.
    const std::atomic<bool>& Flag() const;
    bool Requested() const { return Flag().load(); }
    void Request();
};

}  // namespace orvane::producer::app
