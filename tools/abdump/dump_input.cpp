#include "dump_input.h"

#include "tool_error.h"

namespace orvane::abdump {

namespace {

std::string Dimensions(const image::ImageHeader& header) {
    return std::to_string(header.width) + " x " + std::to_string(header.height);
}

// Why a file that exists cannot be opened is not reported by the stream;
// what can be told portably is told.
std::string WhyNotReadable(const std::filesystem::path& path) {
    std::error_code code;
    const auto status = std::filesystem::status(path, code);
    if (!std::filesystem::exists(status)) return "no such file";
    if (std::filesystem::is_directory(status)) return "is a directory, not a dump file";
    return "cannot be opened for reading";
}

}  // namespace

std::uint64_t DumpLayout::TrailingBytes() const {
    if (!IsWellFormed()) return 0;
    return prefix.fileLength - files::kDumpSizeFieldBytes - static_cast<std::uint64_t>(prefix.sizeField);
}

std::string DumpLayout::Problem() const {
    using files::DumpStatus;
    if (IsWellFormed()) return {};
    std::string text(files::DescribeDumpStatus(status));
    const std::string size = std::to_string(prefix.sizeField);
    switch (status) {
        case DumpStatus::missing_size_field:
            text += " (" + std::to_string(prefix.fileLength) + " bytes; the size field alone takes 8)";
            break;
        case DumpStatus::unusable_size_field: text += " (the size field says " + size + " bytes)"; break;
        case DumpStatus::shorter_than_size_field:
            text += " (" + std::to_string(prefix.fileLength) + " bytes, 8 + " + size + " announced)";
            break;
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
    const auto prefix = files::ReadDumpPrefix(path);
    if (!prefix) FailOn(path, WhyNotReadable(path));
    DumpLayout layout{path, *prefix, files::CheckDump(prefix->sizeField, prefix->header, prefix->fileLength)};
    return layout;
}

void RequireWellFormed(const DumpLayout& layout) {
    if (!layout.IsWellFormed()) FailOn(layout.path, layout.Problem());
}

std::unique_ptr<files::LoadedDump> LoadDump(const DumpLayout& layout) {
    RequireWellFormed(layout);
    files::DumpReadResult result = files::ReadDump(layout.path);
    if (result.status != files::DumpStatus::well_formed)
        FailOn(layout.path, std::string(files::DescribeDumpStatus(result.status)) +
                                (result.status == files::DumpStatus::out_of_memory
                                     ? " (" + std::to_string(layout.prefix.sizeField) + " bytes)"
                                     : "") +
                                (result.error.Failed() ? " (" + platform::DescribeSystemError(result.error) + ")" : ""));
    return std::move(result.dump);
}

void ReloadDump(const DumpLayout& layout, files::LoadedDump& target) {
    RequireWellFormed(layout);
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
