// Checking, reading and writing dump files, and ImageZ's two dump members.
#include "files/dump_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "files/durable_file.h"
#include "files/plain_file.h"

namespace orvane::files {

namespace {

constexpr std::uint64_t kHeaderBytes = sizeof(image::ImageHeader);

// Reads exactly `bytes.size()` bytes; false when the file ends or fails first.
bool ReadExactly(ReadableFile& file, std::span<std::byte> bytes) noexcept {
    return file.Read(bytes) == bytes.size();
}

// Leaves the file just after the header when there was one to read. When the
// system cannot tell the file's length (not a regular file), only the bytes
// already read are known to exist, which is what is taken as its length.
DumpPrefix ReadPrefix(ReadableFile& file) noexcept {
    DumpPrefix prefix;
    std::array<std::byte, kDumpSizeFieldBytes> sizeBytes{};
    const std::size_t got = file.Read(sizeBytes);
    prefix.sizeField = DecodeSizeField(std::span(sizeBytes).first(got));
    prefix.fileLength = file.Length().value_or(got);
    if (prefix.fileLength >= kDumpHeaderOffset + kHeaderBytes) {
        if (!ReadExactly(file, std::as_writable_bytes(std::span(&prefix.header, 1)))) prefix.header = {};
    }
    return prefix;
}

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
    return "unknown dump status";
}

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

LoadedDump::LoadedDump(std::unique_ptr<std::byte[]> block, std::uint64_t size) noexcept
    : storage_(std::move(block)), size_(size) {
    image_.block = storage_.get();
    image_.capacity = size_;
    image_.BindBlock();
}

DumpReadResult ReadDump(const std::filesystem::path& path) noexcept {
    ReadableFile file(path);
    if (!file.IsOpen()) return {DumpStatus::cannot_open, nullptr, file.error()};

    const DumpPrefix prefix = ReadPrefix(file);
    if (file.error().Failed()) return {DumpStatus::read_failed, nullptr, file.error()};
    const DumpStatus status = CheckDump(prefix.sizeField, prefix.header, prefix.fileLength);
    if (status != DumpStatus::well_formed) return {status, nullptr};

    const auto size = static_cast<std::uint64_t>(prefix.sizeField);
    if (size > SIZE_MAX) return {DumpStatus::out_of_memory, nullptr};
    std::unique_ptr<std::byte[]> block(new (std::nothrow) std::byte[static_cast<std::size_t>(size)]);
    if (!block) return {DumpStatus::out_of_memory, nullptr};

    std::memcpy(block.get(), &prefix.header, kHeaderBytes);
    if (!ReadExactly(file, {block.get() + kHeaderBytes, static_cast<std::size_t>(size - kHeaderBytes)}))
        return {DumpStatus::read_failed, nullptr, file.error()};
    std::unique_ptr<LoadedDump> dump(new (std::nothrow) LoadedDump(std::move(block), size));
    if (!dump) return {DumpStatus::out_of_memory, nullptr};
    return {DumpStatus::well_formed, std::move(dump)};
}

bool WriteDump(const std::filesystem::path& path, std::span<const std::byte> block) {
    const auto sizeField = EncodeSizeField(static_cast<std::int64_t>(block.size()));
    const std::span<const std::byte> parts[] = {sizeField, block};
    return Saved(SaveFile(path, parts));
}

}  // namespace orvane::files

namespace orvane::image {

namespace {

// The library's diagnostic line: origin, then the reason; flushed at once so
// that it reaches the stream even if the process ends soon after.
void ReportLoadFailure(std::string_view reason) {
    std::fprintf(stderr, "ImageZ::LoadFromFile: failed to load due to %.*s\n", static_cast<int>(reason.size()),
                 reason.data());
    std::fflush(stderr);
}

}  // namespace

void ImageZ::SaveToFile(const std::filesystem::path& path) {
    if (!IsAttached()) return;
    // A failed save is silent by contract. Where it goes, and what a failure
    // leaves, is the save policy of docs/reliability.md ("Where a save writes").
    files::WriteDump(path, {block, static_cast<std::size_t>(blockSize)});
}

bool ImageZ::LoadFromFile(const std::filesystem::path& path) {
    if (!IsAttached()) return false;
    files::ReadableFile file(path);
    if (!file.IsOpen()) return false;

    const files::DumpPrefix prefix = files::ReadPrefix(file);
    if (prefix.sizeField != blockSize) {
        ReportLoadFailure("different size of image in file and buffer");
        return false;
    }
    // Everything that can be checked is checked before the first byte of the
    // block is overwritten: a refused file leaves the image exactly as it was.
    const files::DumpStatus status = files::CheckDump(prefix.sizeField, prefix.header, prefix.fileLength);
    if (status != files::DumpStatus::well_formed) {
        ReportLoadFailure(files::DescribeDumpStatus(status));
        return false;
    }

    // The header goes in last: until then the image stays bound to the old
    // one, which describes a block of the same size, so a read that fails
    // midway (the file shrank under us) never leaves regions that disagree
    // with the header.
    const auto body = static_cast<std::size_t>(blockSize) - sizeof(ImageHeader);
    if (!files::ReadExactly(file, {block + sizeof(ImageHeader), body})) {
        ReportLoadFailure(files::DescribeDumpStatus(files::DumpStatus::shorter_than_size_field));
        return false;
    }
    std::memcpy(block, &prefix.header, sizeof(ImageHeader));
    return BindBlock();
}

}  // namespace orvane::image
