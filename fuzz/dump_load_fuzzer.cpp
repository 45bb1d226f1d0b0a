// Fuzzes loading an arbitrary file as a dump: ImageZ::LoadFromFile into an
// image of 32 x 16 (block size 56,336, shared with 16 x 32), the tools' reader
// ReadDump, and the BMP conversion of whatever was accepted.
//
// Input: the whole content of the file.
//
// Acceptable: any file refused (false, one diagnostic line, the image byte
// for byte as it was and still bound as before). Everything else is a fault:
// any sanitizer report; an accepted file whose block is not the file's bytes
// 8 .. 8 + S, or whose header does not describe a block of exactly S bytes;
// LoadFromFile and ReadDump disagreeing about a file of the image's size; a
// conversion of an accepted image that is not W * H * 3 bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "fault.h"
#include "files/bmp.h"
#include "files/picture_rows.h"
#include "files/dump_file.h"
#include "image/image_z.h"
#include "image/owned_image.h"

namespace {

constexpr std::int32_t kWidth = 32;
constexpr std::int32_t kHeight = 16;

[[noreturn]] void Fault(const char* what) { orvane::fuzz::Fault("dump_load_fuzzer", what); }

// One file per fuzzing process, rewritten for every input and removed when
// the process ends normally.
class InputFile {
public:
    InputFile()
        : path_(std::filesystem::temp_directory_path() /
                ("orvane-dump-fuzzer-" + std::to_string(std::random_device{}()) + ".dump")) {}
    ~InputFile() {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }

    const std::filesystem::path& Write(const std::uint8_t* data, std::size_t size) {
        std::ofstream file(path_, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        file.close();
        if (!file) Fault("cannot write the input file");
        return path_;
    }

private:
    std::filesystem::path path_;
};

std::int64_t SizeField(const std::uint8_t* data, std::size_t size) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < 8 && i < size; ++i) value |= std::uint64_t{data[i]} << (8 * i);
    return static_cast<std::int64_t>(value);
}

void CheckAccepted(const orvane::image::ImageZ& image, std::span<const std::byte> block, const std::uint8_t* data,
                   std::size_t size) {
    if (!image.IsAttached()) Fault("an accepted dump left the image unattached");
    const auto geometry = orvane::image::GeometryFor(image.header->width, image.header->height);
    if (!geometry || geometry->blockSize != image.blockSize) Fault("accepted header does not describe the block");
    if (size < 8 + block.size()) Fault("accepted a file shorter than its block");
    if (std::memcmp(block.data(), data + 8, block.size()) != 0) Fault("loaded block differs from the file");

    const auto converted = orvane::files::ConvertToBytes(image, orvane::files::kExportGamma,
                                                         orvane::files::ChannelOrder::bgr,
                                                         orvane::files::RowOrder::first_row_first);
    if (converted.bytes.size() != std::size_t(image.header->width) * std::size_t(image.header->height) * 3)
        Fault("converted picture has the wrong size");
    const auto bmp = orvane::files::EncodeBMPToMemory(converted.bytes, converted.width, converted.height);
    if (bmp.size() != converted.bytes.size() + orvane::files::kBmpHeaderBytes) Fault("encoded BMP has the wrong size");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static InputFile input;
    const std::filesystem::path& path = input.Write(data, size);

    // B as the Java side has it: bound, with contents a refused load must keep.
    orvane::image::OwnedImage memory(kWidth, kHeight);
    orvane::image::ImageZ& image = memory;
    auto bytes = memory.bytes();
    for (std::size_t i = sizeof(orvane::image::ImageHeader); i < bytes.size(); ++i)
        bytes[i] = static_cast<std::byte>(i * 7 + 3);
    const std::vector<std::byte> before(bytes.begin(), bytes.end());
    const orvane::image::TileRecord* tilesBefore = image.tiles;

    const bool loaded = image.LoadFromFile(path);
    if (loaded) {
        CheckAccepted(image, bytes.first(static_cast<std::size_t>(image.blockSize)), data, size);
    } else {
        if (std::memcmp(bytes.data(), before.data(), before.size()) != 0) Fault("a refused dump changed the image");
        if (!image.IsAttached() || image.tiles != tilesBefore) Fault("a refused dump changed the binding");
    }

    // The tools' reader takes dumps of any size into memory of its own.
    const auto read = orvane::files::ReadDump(path);
    if ((read.status == orvane::files::DumpStatus::well_formed) != (read.dump != nullptr))
        Fault("ReadDump's status and result disagree");
    if (read.dump) {
        CheckAccepted(read.dump->image(), read.dump->block(), data, size);
        if (static_cast<std::int64_t>(read.dump->block().size()) != SizeField(data, size))
            Fault("ReadDump's block is not of the announced size");
    }
    if (SizeField(data, size) == image.blockSize || loaded) {
        if (loaded != (read.status == orvane::files::DumpStatus::well_formed))
            Fault("LoadFromFile and ReadDump judge the same file differently");
    }
    return 0;
}
