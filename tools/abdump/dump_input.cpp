/*
 * Turns a path into a verdict on a dump and then into a block in memory, throwing ToolError with
 * the path in it at the first thing that rules the file out. A regular file has only its prefix
 * read for the layout, and its block is read from disk later. Anything else that is not a
 * directory is read while the layout is made, and the block waits in shared storage until it is
 * taken once. Tile indices lie inside the block, so they are checked last, after loading.
 */
#include "dump_input.h"

#include <array>
#include <cstring>
#include <fstream>
#include <new>

#include "file_kind.h"
#include "tool_error.h"

namespace orvane::abdump {

namespace {

using files::DumpStatus;

constexpr std::uint64_t kHeaderBytes = sizeof(image::ImageHeader);

// The file's first bytes as far as the prefix holds them: the size field's
// eight (as many as the file has) and the header's sixteen.
std::string FormatOfPrefix(const files::DumpPrefix& prefix) {
    // The array holds 8 + 16 = 24 bytes and starts zeroed. A file of 5 bytes is passed on as 5
    // bytes, so the padding never takes part in the recognition.
    std::array<std::byte, files::kDumpSizeFieldBytes + kHeaderBytes> bytes{};
    const auto field = files::EncodeSizeField(prefix.sizeField);
    std::copy(field.begin(), field.end(), bytes.begin());
    std::memcpy(bytes.data() + field.size(), &prefix.header, kHeaderBytes);
    const auto known = static_cast<std::size_t>(std::min<std::uint64_t>(prefix.fileLength, bytes.size()));
    return RecognisedFormat(std::span(bytes).first(known));
}

// Reads up to `bytes.size()` bytes; how many came.
std::size_t ReadSome(std::istream& in, std::span<std::byte> bytes) {
    // A short read sets the stream's fail state but still leaves the bytes that came, so the count
    // is taken from gcount and not from the state.
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<std::size_t>(in.gcount());
}

// A stream has no length to ask for: what it delivers is judged in the
// order CheckDump judges a file, reading no further than the header until
// the header and the size field agree on a block worth reading.
DumpLayout ReadStreamedLayout(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) FailOn(path, "cannot be opened for reading");
    // Setting the shared block, even while it is empty, is what makes IsStream() true for this
    // layout.
    DumpLayout layout{path, {}, DumpStatus::cannot_open, {}, std::make_shared<StreamedBlock>()};
    files::DumpPrefix& prefix = layout.prefix;

    std::array<std::byte, files::kDumpSizeFieldBytes + kHeaderBytes> start{};
    const std::size_t got = ReadSome(in, start);
    // From here on fileLength counts the bytes taken from the stream; the body is added once it
    // has been read.
    prefix.fileLength = got;
    prefix.sizeField = files::DecodeSizeField(std::span(start).first(std::min<std::size_t>(got, 8)));
    if (got == start.size()) std::memcpy(&prefix.header, start.data() + 8, kHeaderBytes);

    // Worked out early but consulted only after the branch for got < 24, since before that the
    // header may not have been filled in.
    const auto geometry = image::GeometryFor(prefix.header.width, prefix.header.height);
    if (got < files::kDumpSizeFieldBytes) {
        layout.status = DumpStatus::missing_size_field;
    } else if (prefix.sizeField < static_cast<std::int64_t>(kHeaderBytes)) {
        // The comparison is signed, so a negative size ends here too. That is what allows the
        // later cast to unsigned and the subtraction size - 16.
        layout.status = DumpStatus::unusable_size_field;
    } else if (got < start.size()) {
        layout.status = DumpStatus::shorter_than_size_field;
    } else if (!geometry) {
        layout.status = DumpStatus::unusable_header_dimensions;
    } else if (geometry->blockSize != prefix.sizeField) {
        layout.status = DumpStatus::header_disagrees_with_size_field;
    } else {
        const auto size = static_cast<std::uint64_t>(prefix.sizeField);
        StreamedBlock& streamed = *layout.streamed;
        // A size beyond the address space and a failed allocation both give a null block, and so
        // the same message.
        streamed.block.reset(size <= SIZE_MAX ? new (std::nothrow) std::byte[static_cast<std::size_t>(size)] : nullptr);
        if (!streamed.block) FailOn(path, "lack of memory for the image in the stream (" + std::to_string(size) + " bytes)");
        // The header has already been consumed from the stream, so it is put back at the front of
        // the block and the body follows at offset 16. The size field is not part of the block.
        std::memcpy(streamed.block.get(), &prefix.header, kHeaderBytes);
        const std::size_t body =
            ReadSome(in, {streamed.block.get() + kHeaderBytes, static_cast<std::size_t>(size - kHeaderBytes)});
        // For a block of 1000 bytes this gives 24 + 984 = 1008, which is 8 + 1000, so
        // TrailingBytes() comes to 0.
        prefix.fileLength += body;
        if (body < size - kHeaderBytes) {
            layout.status = DumpStatus::shorter_than_size_field;
            streamed.block.reset();
        } else {
            layout.status = DumpStatus::well_formed;
            streamed.size = size;
            // Peeking waits for one more byte or the end of the stream. A byte found this way is
            // flagged but not added to fileLength.
            streamed.moreFollowed = in.peek() != std::char_traits<char>::eof();
        }
    }
    layout.recognisedFormat = layout.IsWellFormed() ? std::string() : FormatOfPrefix(prefix);
    return layout;
}

}  // namespace

std::string Dimensions(const image::ImageHeader& header) {
    return std::to_string(header.width) + " x " + std::to_string(header.height);
}

std::uint64_t DumpLayout::TrailingBytes() const {
    // The subtraction below is unsigned and would wrap for a file shorter than its size field
    // announces. A well-formed file of 1020 bytes with a size field of 1000 has 1020 - 8 - 1000 =
    // 12 trailing bytes.
    if (!IsWellFormed()) return 0;
    return prefix.fileLength - files::kDumpSizeFieldBytes - static_cast<std::uint64_t>(prefix.sizeField);
}

std::string DumpLayout::Problem() const {
    if (IsWellFormed()) return {};
    // A picture's bytes read as a size field and a header say nothing true.
    if (!recognisedFormat.empty())
        return "this is " + recognisedFormat + ", not a dump file (dumps are what saveA and abdump merge write)";
    std::string text(files::DescribeDumpStatus(status));
    const std::string size = std::to_string(prefix.sizeField);
    const std::string length = std::to_string(prefix.fileLength) + (IsStream() ? " bytes in the stream" : " bytes");
    // Each case adds the figures that led to its status: 500 bytes with a size field of 1000 reads
    // "(500 bytes, 8 + 1000 announced)". Other statuses keep the library's words alone.
    switch (status) {
        case DumpStatus::missing_size_field: text += " (" + length + "; the size field alone takes 8)"; break;
        case DumpStatus::unusable_size_field: text += " (the size field says " + size + " bytes)"; break;
        case DumpStatus::shorter_than_size_field: text += " (" + length + ", 8 + " + size + " announced)"; break;
        case DumpStatus::unusable_header_dimensions:
            text += " (" + Dimensions(prefix.header) + "; both must be positive multiples of 16)";
            break;
        case DumpStatus::header_disagrees_with_size_field:
            text += " (a " + Dimensions(prefix.header) + " block is " +
                    std::to_string(image::BlockSize(prefix.header.width, prefix.header.height)) +
                    " bytes, the size field says " + size + ")";
            break;
        default: break;
    }
    return text;
}

DumpLayout ReadDumpLayout(const std::filesystem::path& path) {
    std::error_code code;
    // Symbolic links are followed, so a link to a pipe takes the stream route. The error_code
    // overload reports failure through the status instead of throwing.
    const auto status = std::filesystem::status(path, code);
    if (!std::filesystem::exists(status)) FailOn(path, "no such file");
    if (std::filesystem::is_directory(status)) FailOn(path, "is a directory, not a dump file");
    if (!std::filesystem::is_regular_file(status)) return ReadStreamedLayout(path);

    const auto prefix = files::ReadDumpPrefix(path);
    if (!prefix) FailOn(path, "cannot be opened for reading");
    DumpLayout layout{path, *prefix, files::CheckDump(prefix->sizeField, prefix->header, prefix->fileLength), {}, {}};
    if (!layout.IsWellFormed()) layout.recognisedFormat = FormatOfPrefix(layout.prefix);
    return layout;
}

void RequireWellFormed(const DumpLayout& layout) {
    if (!layout.IsWellFormed()) FailOn(layout.path, layout.Problem());
}

std::unique_ptr<files::LoadedDump> LoadDump(const DumpLayout& layout) {
    RequireWellFormed(layout);
    if (layout.IsStream()) {
        // Copies of a layout share one StreamedBlock, so taking the block through any of them
        // empties it for all, even though the layout is const.
        if (!layout.streamed->block) FailOn(layout.path, "a stream can be read only once");
        return std::make_unique<files::LoadedDump>(std::move(layout.streamed->block), layout.streamed->size);
    }
    // The file is opened afresh here and may have changed since its layout was read, so the result
    // carries a status of its own that has to be checked again.
    files::DumpReadResult result = files::ReadDump(layout.path);
    if (result.status != DumpStatus::well_formed)
        FailOn(layout.path, std::string(files::DescribeDumpStatus(result.status)) +
                                (result.status == DumpStatus::out_of_memory
                                     ? " (" + std::to_string(layout.prefix.sizeField) + " bytes)"
                                     : "") +
                                (result.error.Failed() ? " (" + platform::DescribeSystemError(result.error) + ")" : ""));
    return std::move(result.dump);
}

void ReloadDump(const DumpLayout& layout, files::LoadedDump& target) {
    RequireWellFormed(layout);
    if (layout.IsStream()) FailOn(layout.path, "a stream cannot be read again");
    // The library prints its own line on standard error should the file have
    // changed since its layout was read.
    if (!target.image().LoadFromFile(layout.path)) FailOn(layout.path, "reading the block failed");
}

std::optional<std::string> TileIndexProblem(const image::ImageZ& image) {
    std::int64_t outside = 0;
    std::int32_t firstRecord = -1;
    std::int32_t firstIndex = 0;
    for (std::int32_t i = 0; i < image.tileCount; ++i) {
        const std::int32_t index = image.tiles[i].index;
        if (index >= 0 && index < image.tileCount) continue;
        // Only the first offender is remembered, while the count goes on. Two records naming the
        // same tile are not reported, as only the range is tested.
        if (outside++ == 0) {
            firstRecord = i;
            firstIndex = index;
        }
    }
    if (outside == 0) return std::nullopt;
    return std::to_string(outside) + (outside == 1 ? " tile record names a tile" : " tile records name tiles") +
           " outside 0.." + std::to_string(image.tileCount - 1) + "; the first is record " +
           std::to_string(firstRecord) + ", naming tile " + std::to_string(firstIndex);
}

std::unique_ptr<files::LoadedDump> LoadWellFormedDump(const std::filesystem::path& path) {
    auto dump = LoadDump(ReadDumpLayout(path));
    if (const auto problem = TileIndexProblem(dump->image())) FailOn(path, *problem);
    return dump;
}

}  // namespace orvane::abdump
