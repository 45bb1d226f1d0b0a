// The part of saving a file that every platform shares.
#include "files/durable_file.h"

#include <string>

namespace orvane::files {

std::filesystem::path TemporaryName(const std::array<std::byte, kTemporaryNameRandomBytes>& random) {
    // Hidden on POSIX, and recognisable as a leftover of a crashed save, never
    // mistaken for a dump; the target's own name plays no part, so its length
    // does not matter.
    static constexpr char kHex[] = "0123456789abcdef";
    std::string name = ".orvane-";
    for (const std::byte b : random) {
        const auto value = std::to_integer<unsigned>(b);
        name += kHex[value >> 4];
        name += kHex[value & 0xF];
    }
    name += ".tmp";
    return name;
}

}  // namespace orvane::files
