// ImageZ's two dump members. They are declared with the rest of ImageZ in
// image/image_z.h, which is what the native interface calls, but defined
// here, beside the dump format, so that the image layer itself knows nothing
// of files: a program that saves or loads an image links orvane_files.
#include <cstdio>
#include <cstring>
#include <string_view>

#include "files/dump_file.h"
#include "files/dump_stream.h"
#include "files/plain_file.h"
#include "image/image_z.h"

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

void ImageZ::SaveToFile(const std::filesystem::path& path) noexcept {
    if (!IsAttached()) return;
    // A failed save is silent by contract. Where it goes, and what a failure
    // leaves, is the save policy of docs/reliability.md ("Where a save writes").
    files::WriteDump(path, {block, static_cast<std::size_t>(blockSize)});
}

bool ImageZ::LoadFromFile(const std::filesystem::path& path) noexcept {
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
