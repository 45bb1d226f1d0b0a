// The dump file: a whole image block saved to disk, behind its length.
//
//   offset   size   content
//   0        8      int64, little-endian: S, the blockSize of the image that
//                   wrote the file
//   8        S      the image block byte for byte as it lies in shared memory:
//                   16-byte ImageHeader, colour region, second-moment region,
//                   tile area including its reserved tail (image/block_format.h)
//   8 + S    ...    anything further is ignored
//
// There is no magic number and no version: stored files and the producer rely
// on exactly this layout. A dump is well-formed when the file holds the whole
// announced block and the header's dimensions are usable and give S again;
// those are the only things a dump carries that can be checked, and they are
// checked before a single byte of a block is overwritten.
//
// ImageZ::SaveToFile and ImageZ::LoadFromFile (declared in image/image_z.h,
// defined in files/image_z_dump.cpp) are built from the pieces below; tools that read dumps of any size into
// their own memory use ReadDumpPrefix, CheckDump, ReadDump and WriteDump
// directly.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "image/block_format.h"
#include "image/image_z.h"
#include "image/owned_image.h"

namespace orvane::files {

inline constexpr std::uint64_t kDumpSizeFieldBytes = 8;
inline constexpr std::uint64_t kDumpHeaderOffset = kDumpSizeFieldBytes;

// What a dump file turned out to be. Every value but well_formed names the
// first thing found wrong, in the order CheckDump looks.
enum class DumpStatus {
    well_formed,
    missing_size_field,                // fewer than 8 bytes
    unusable_size_field,               // S < 16: not even a header would fit
    shorter_than_size_field,           // fewer than 8 + S bytes
    unusable_header_dimensions,        // W, H not positive multiples of 16 or too large
    header_disagrees_with_size_field,  // usable W, H whose block size is not S
    // Only from ReadDump:
    cannot_open,
    read_failed,
    out_of_memory,
};

// The reason as a phrase to follow "failed to load due to " or a tool's own
// prefix, e.g. "file shorter than the size of image it announces".
std::string_view DescribeDumpStatus(DumpStatus status);

// Little-endian int64 from the first 8 bytes; a shorter span reads as if the
// missing bytes were zero (so an empty file announces size 0).
std::int64_t DecodeSizeField(std::span<const std::byte> bytes);
std::array<std::byte, kDumpSizeFieldBytes> EncodeSizeField(std::int64_t size);

// Judges a dump from what can be read without trusting it: the size field,
// the header (bytes 8 .. 23; read only when the file is long enough, so pass
// anything, e.g. zeros, otherwise) and the file's length in bytes. The checks
// run in the order of DumpStatus so that the header is examined only once the
// file is known to hold it.
DumpStatus CheckDump(std::int64_t sizeField, const image::ImageHeader& header, std::uint64_t fileLength);

// The start of a dump as it can be read without trusting it: the size field
// (from the bytes there are, as DecodeSizeField reads them), the header
// (zeros when the file is too short to hold one) and the file's length.
// CheckDump judges exactly these; a tool shows them beside its verdict.
struct DumpPrefix {
    std::int64_t sizeField = 0;
    image::ImageHeader header{};
    std::uint64_t fileLength = 0;
};

// Reads the prefix of the file at `path`; nothing when it cannot be opened.
std::optional<DumpPrefix> ReadDumpPrefix(const std::filesystem::path& path) noexcept;

// A dump read whole into memory of its own: an OwnedImage bound to it.
class LoadedDump {
public:
    LoadedDump(std::unique_ptr<std::byte[]> block, std::uint64_t size) noexcept : image_(std::move(block), size) {}
    LoadedDump(const LoadedDump&) = delete;
    LoadedDump& operator=(const LoadedDump&) = delete;

    // Bound: its header, regions and counts describe the loaded block.
    image::ImageZ& image() { return image_; }
    const image::ImageZ& image() const { return image_; }
    std::span<const std::byte> block() const { return image_.bytes(); }

private:
    image::OwnedImage image_;
};

struct DumpReadResult {
    DumpStatus status = DumpStatus::cannot_open;
    std::unique_ptr<LoadedDump> dump;  // set exactly when status is well_formed
    // For cannot_open and read_failed: the call that failed and its error.
    platform::SystemError error{};
};

// Reads a well-formed dump of any size.
DumpReadResult ReadDump(const std::filesystem::path& path) noexcept;

// Writes the size field and `block` as a dump to `path`, atomically where
// the save policy (docs/reliability.md, "Where a save writes") allows,
// otherwise in place. True when every byte was written.
bool WriteDump(const std::filesystem::path& path, std::span<const std::byte> block);

}  // namespace orvane::files
