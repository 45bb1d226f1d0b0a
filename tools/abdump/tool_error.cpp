#include "tool_error.h"

namespace orvane::abdump {

std::string DisplayPath(const std::filesystem::path& path) {
    const std::u8string utf8 = path.u8string();
    return std::string(utf8.begin(), utf8.end());
}

void FailOn(const std::filesystem::path& path, const std::string& what) {
    throw ToolError(DisplayPath(path) + ": " + what);
}

}  // namespace orvane::abdump
