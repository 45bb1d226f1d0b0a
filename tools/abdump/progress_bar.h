// A one-line progress bar redrawn in place ("\r"), for long merges.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

namespace orvane::abdump {

class ProgressBar {
public:
    // Draws nothing when `stream` is null.
    ProgressBar(std::ostream* stream, std::int64_t total);
    // Finish().
    ~ProgressBar();

    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    // `done` of `total` steps, with what is happening now.
    void Show(std::int64_t done, const std::string& label);
    // Ends the line, so that what is printed next starts on its own.
    void Finish();

private:
    std::ostream* stream_;
    std::int64_t total_;
    std::size_t lastLength_ = 0;
};

}  // namespace orvane::abdump
