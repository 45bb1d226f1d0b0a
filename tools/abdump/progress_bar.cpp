#include "progress_bar.h"

#include <algorithm>
#include <ostream>

namespace orvane::abdump {

namespace {
constexpr int kBarWidth = 30;
constexpr std::size_t kLabelWidth = 40;
}  // namespace

ProgressBar::ProgressBar(std::ostream* stream, std::int64_t total)
    : stream_(stream), total_(std::max<std::int64_t>(total, 1)) {}

ProgressBar::~ProgressBar() { Finish(); }

void ProgressBar::Finish() {
    if (stream_ != nullptr && lastLength_ > 0) *stream_ << '\n' << std::flush;
    lastLength_ = 0;
}

void ProgressBar::Show(std::int64_t done, const std::string& label) {
    if (stream_ == nullptr) return;
    done = std::clamp<std::int64_t>(done, 0, total_);
    const auto filled = static_cast<int>(done * kBarWidth / total_);
    std::string line = "[" + std::string(static_cast<std::size_t>(filled), '#') +
                       std::string(static_cast<std::size_t>(kBarWidth - filled), '.') + "] " + std::to_string(done) +
                       "/" + std::to_string(total_) + " ";
    // Only the end of a long label: the file name is what tells files apart.
    line += label.size() > kLabelWidth ? "..." + label.substr(label.size() - (kLabelWidth - 3)) : label;
    const std::size_t length = line.size();
    // Blank out what is left of a longer previous line.
    if (length < lastLength_) line += std::string(lastLength_ - length, ' ');
    *stream_ << '\r' << line << std::flush;
    lastLength_ = length;
}

}  // namespace orvane::abdump
