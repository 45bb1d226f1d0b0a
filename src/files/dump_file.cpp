// Checking, reading and writing dump files.
#include "files/dump_file.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "files/dump_stream.h"
#include "files/durable_file.h"
#include "files/plain_file.h"

namespace orvane::files {

namespace {

// The size field counts the header as well as what follows it, so this is the smallest size
// accepted.
constexpr std::uint64_t kHeaderBytes = sizeof(image::ImageHeader);

}  // namespace

std::string_view DescribeDumpStatus(DumpStatus status) {
    switch (status) {
        case DumpStatus::well_formed: return "nothing: the dump is well-formed";
        case DumpStatus::missing_size_field: return "file too short to hold the size of image";
        case DumpStatus::unusable_size_field: return "size of image in file too small to hold a header";
        case DumpStatus::shorter_than_size_field: return "file shorter than the size of image it announces";
        case DumpStatus::unusable_header_dimensions: return "unusable dimensions of image in file";
        case DumpStatus::header_disagrees_with_size_field:
            return "dimensions of image in file that disagree with its size";
        case DumpStatus::cannot_open: return "file that cannot be opened";
        case DumpStatus::read_failed: return "error reading file";
        case DumpStatus::out_of_memory: return "lack of memory for the image in file";
    }
    // Reached only by a value outside the enumerators above, since each of those cases returns.
    return "unknown dump status";
}

// Assembles the value low byte first, whatever the host's byte order: bytes 00 01 give 256.
// Missing high bytes count as zero and bytes beyond the field are ignored.
std::int64_t DecodeSizeField(std::span<const std::byte> bytes) {
    std::uint64_t value = 0;
    const std::size_t count = std::min<std::size_t>(bytes.size(), kDumpSizeFieldBytes);
    for (std::size_t i = 0; i < count; ++i) value |= std::uint64_t{std::to_integer<std::uint8_t>(bytes[i])} << (8 * i);
    return static_cast<std::int64_t>(value);
}

std::array<std::byte, kDumpSizeFieldBytes> EncodeSizeField(std::int64_t size) {
    std::array<std::byte, kDumpSizeFieldBytes> bytes{};
    const auto value = static_cast<std::uint64_t>(size);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::byte>(value >> (8 * i));
    return bytes;
}

// The order of the checks matters: the first keeps the subtraction below from wrapping, and the
// second turns away negative sizes before the cast to unsigned would make them huge. A file longer
// than its size field announces still passes.
DumpStatus CheckDump(std::int64_t sizeField, const image::ImageHeader& header, std::uint64_t fileLength) {
    if (fileLength < kDumpSizeFieldBytes) return DumpStatus::missing_size_field;
    if (sizeField < static_cast<std::int64_t>(kHeaderBytes)) return DumpStatus::unusable_size_field;
    // Compared without adding to sizeField, which may be as large as INT64_MAX.
    if (fileLength - kDumpSizeFieldBytes < static_cast<std::uint64_t>(sizeField))
        return DumpStatus::shorter_than_size_field;
    const auto geometry = image::GeometryFor(header.width, header.height);
    if (!geometry) return DumpStatus::unusable_header_dimensions;
    if (geometry->blockSize != sizeField) return DumpStatus::header_disagrees_with_size_field;
    return DumpStatus::well_formed;
}

std::optional<DumpPrefix> ReadDumpPrefix(const std::filesystem::path& path) noexcept {
    ReadableFile file(path);
    if (!file.IsOpen()) return std::nullopt;
    return ReadPrefix(file);
}

DumpReadResult ReadDump(const std::filesystem::path& path) noexcept {
    ReadableFile file(path);
    if (!file.IsOpen()) return {DumpStatus::cannot_open, nullptr, file.error()};

    const DumpPrefix prefix = ReadPrefix(file);
    // Tested before CheckDump, which would otherwise judge a prefix that was never fully read and
    // blame the file's format for a read error.
    if (file.error().Failed()) return {DumpStatus::read_failed, nullptr, file.error()};
    const DumpStatus status = CheckDump(prefix.sizeField, prefix.header, prefix.fileLength);
    if (status != DumpStatus::well_formed) return {status, nullptr};

    const auto size = static_cast<std::uint64_t>(prefix.sizeField);
    // Matters where size_t is narrower than 64 bits: the cast in the allocation would cut the size
    // down and yield too small a block.
    if (size > SIZE_MAX) return {DumpStatus::out_of_memory, nullptr};
    std::unique_ptr<std::byte[]> block(new (std::nothrow) std::byte[static_cast<std::size_t>(size)]);
    if (!block) return {DumpStatus::out_of_memory, nullptr};

    // ReadPrefix has already consumed the header, so the checked copy goes into the block and
    // reading resumes just behind it. CheckDump guarantees size >= kHeaderBytes, so the remaining
    // length cannot wrap.
    std::memcpy(block.get(), &prefix.header, kHeaderBytes);
    if (!ReadExactly(file, {block.get() + kHeaderBytes, static_cast<std::size_t>(size - kHeaderBytes)}))
        return {DumpStatus::read_failed, nullptr, file.error()};
    // Should this allocation fail, the pixel block is still released on return, as a unique_ptr
    // owns it throughout.
    std::unique_ptr<LoadedDump> dump(new (std::nothrow) LoadedDump(std::move(block), size));
    if (!dump) return {DumpStatus::out_of_memory, nullptr};
    return {DumpStatus::well_formed, std::move(dump)};
}

// The size field comes from the span's length, so ReadDump accepts the file only if the block
// starts with its header and is exactly as long as GeometryFor gives for those dimensions.
bool WriteDump(const std::filesystem::path& path, std::span<const std::byte> block) {
    const auto sizeField = EncodeSizeField(static_cast<std::int64_t>(block.size()));
    const std::span<const std::byte> parts[] = {sizeField, block};
    return Saved(SaveFile(path, parts));
}

}  // namespace orvane::files
