/*
 * Reads a whole file into a string, byte for byte, and replaces one through the same durable save
 * that files/durable_file.h offers.
 */
#include "text_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <span>
#include <sstream>

#include "files/durable_file.h"

namespace orvane::farm {

std::optional<std::string> ReadTextFile(const std::filesystem::path& path, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot open " + path.string() + ": " + std::strerror(errno);
        return std::nullopt;
    }
    std::ostringstream text;
    // An empty file inserts no characters, which sets failbit on `text` only; the caller then gets
    // an empty string, not a failure.
    text << file.rdbuf();
    if (file.bad()) {
        error = "cannot read " + path.string();
        return std::nullopt;
    }
    return text.str();
}

bool WriteTextFileDurably(const std::filesystem::path& path, std::string_view text) {
    const std::span<const std::byte> parts[] = {std::as_bytes(std::span(text.data(), text.size()))};
    return files::Saved(files::SaveFile(path, parts));
}

}  // namespace orvane::farm
