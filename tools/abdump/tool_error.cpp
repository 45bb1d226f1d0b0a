/*
 * Builds the texts and the exception for failures; messages made by FailOn show paths through
 * DisplayPath.
 */
#include "tool_error.h"

#include <algorithm>
#include <cctype>

namespace orvane::abdump {

std::string DisplayPath(const std::filesystem::path& path) {
    const std::u8string utf8 = path.u8string();
    // Copies byte by byte, as char8_t strings do not convert to std::string.
    return std::string(utf8.begin(), utf8.end());
}

std::string LowerCaseExtension(const std::filesystem::path& path) {
    std::string extension = DisplayPath(path.extension());
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    return extension;
}

void FailOn(const std::filesystem::path& path, const std::string& what) {
    throw ToolError(DisplayPath(path) + ": " + what);
}

}  // namespace orvane::abdump
