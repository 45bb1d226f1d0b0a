// How abdump fails: one message naming the file and what is wrong with it,
// and an exit status scripts can tell apart.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace orvane::abdump {

// 0: done (info: well-formed; diff: equal). 1: a negative verdict that is not
// an error (info: the dump is malformed; diff: the dumps differ). 2: the
// command could not do its job: bad arguments, unreadable or malformed input,
// unwritable output.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitVerdict = 1;
inline constexpr int kExitFailure = 2;

// A failure the user can act on. what() is the whole message, usually
// "PATH: what is wrong".
class ToolError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The path as the user wrote it, in UTF-8 whatever the platform's encoding.
std::string DisplayPath(const std::filesystem::path& path);

// The extension in lower case, with its dot (".png"); empty when there is none.
std::string LowerCaseExtension(const std::filesystem::path& path);

// "PATH: what".
[[noreturn]] void FailOn(const std::filesystem::path& path, const std::string& what);

}  // namespace orvane::abdump
