// The node's small text files (side file, ledger, the producer's report).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::farm {

// The whole file; nothing when it cannot be read (`error` then says why).
std::optional<std::string> ReadTextFile(const std::filesystem::path& path, std::string& error);

// Replaces the file as dumps are replaced: the old one stays whole until the
// new one is entirely on disk. False on any failure.
bool WriteTextFileDurably(const std::filesystem::path& path, std::string_view text);

}  // namespace orvane::farm
