#include "files/dump_stream.h"

#include <array>
#include <cstdint>

namespace orvane::files {

namespace {

// The stream's length, leaving the read position where it was. When the
// stream cannot tell (not a regular file), only the bytes already consumed
// are known to exist, which is what is returned.
std::uint64_t StreamLength(std::ifstream& file) {
    const std::streamoff position = file.tellg();
    file.seekg(0, std::ios::end);
    const std::streamoff end = file.tellg();
    file.clear();
    file.seekg(position);
    if (end < 0) return position < 0 ? 0 : static_cast<std::uint64_t>(position);
    return static_cast<std::uint64_t>(end);
}

}  // namespace

bool ReadExactly(std::ifstream& file, std::span<std::byte> bytes) {
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<std::uint64_t>(file.gcount()) == bytes.size();
}

DumpPrefix ReadPrefix(std::ifstream& file) {
    DumpPrefix prefix;
    std::array<std::byte, kDumpSizeFieldBytes> sizeBytes{};
    file.read(reinterpret_cast<char*>(sizeBytes.data()), sizeBytes.size());
    prefix.sizeField = DecodeSizeField(std::span(sizeBytes).first(static_cast<std::size_t>(file.gcount())));
    file.clear();
    prefix.fileLength = StreamLength(file);
    if (prefix.fileLength >= kDumpHeaderOffset + sizeof(image::ImageHeader)) {
        if (!ReadExactly(file, std::as_writable_bytes(std::span(&prefix.header, 1)))) prefix.header = {};
    }
    return prefix;
}

}  // namespace orvane::files
