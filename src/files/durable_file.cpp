// The part of saving a file that every platform shares.
#include "files/durable_file.h"

#include <string_view>

namespace orvane::files {

TemporaryNameText TemporaryNameChars(const std::array<std::byte, kTemporaryNameRandomBytes>& random) noexcept {
    // Hidden on POSIX, and recognisable as a leftover of a crashed save, never
    // mistaken for a dump; the target's own name plays no part, so its length
    // does not matter.
    static constexpr char kHex[] = "0123456789abcdef";
    static constexpr std::string_view kStart = ".orvane-";
    static constexpr std::string_view kEnd = ".tmp";
    TemporaryNameText name{};
    std::size_t at = 0;
    for (const char c : kStart) name[at++] = c;
    for (const std::byte b : random) {
        const auto value = std::to_integer<unsigned>(b);
        name[at++] = kHex[value >> 4];
        name[at++] = kHex[value & 0xF];
    }
    for (const char c : kEnd) name[at++] = c;
    name[at] = '\0';
    return name;
}

std::filesystem::path TemporaryName(const std::array<std::byte, kTemporaryNameRandomBytes>& random) {
    return TemporaryNameChars(random).data();
}

}  // namespace orvane::files
