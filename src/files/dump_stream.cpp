#include "files/dump_stream.h"

#include <array>
#include <cstdint>

namespace orvane::files {

bool ReadExactly(ReadableFile& file, std::span<std::byte> bytes) noexcept {
    return file.Read(bytes) == bytes.size();
}

// When the system cannot tell the file's length (not a regular file), only
// the bytes already read are known to exist, which is what is taken as its
// length.
DumpPrefix ReadPrefix(ReadableFile& file) noexcept {
    DumpPrefix prefix;
    std::array<std::byte, kDumpSizeFieldBytes> sizeBytes{};
    const std::size_t got = file.Read(sizeBytes);
    prefix.sizeField = DecodeSizeField(std::span(sizeBytes).first(got));
    prefix.fileLength = file.Length().value_or(got);
    if (prefix.fileLength >= kDumpHeaderOffset + sizeof(image::ImageHeader)) {
        if (!ReadExactly(file, std::as_writable_bytes(std::span(&prefix.header, 1)))) prefix.header = {};
    }
    return prefix;
}

}  // namespace orvane::files
