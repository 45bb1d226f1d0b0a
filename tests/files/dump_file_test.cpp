// Dump files: the layout, the checks made before a block is overwritten, and
// reading dumps of any size into memory of their own.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "files/dump_file.h"
#include "image/owned_image.h"
#include "support/temp_dir.h"

namespace orvane::files {
namespace {

using image::ImageHeader;
using image::OwnedImage;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

// Covers dump files from the eight-byte size field through saving, loading into an existing block
// and reading into new memory. The helpers build blocks with position-dependent bytes and
// hand-made dumps with chosen size field, header and length. CheckDump is tested as a pure
// function, then the same faults are fed through real files to LoadFromFile, which must leave its
// block untouched, and to ReadDump, which must return a status and no dump.
constexpr std::int64_t kSize16x16 = 37'904;
// These sizes count the block alone. A dump is eight bytes longer: 37,912 for 16 x 16 and 56,344
// for 32 x 16.
constexpr std::int64_t kSize32x16 = 56'336;

// Every byte after the header, slack and reserved tail included, gets a value
// that depends on its position and on `seed`.
void FillBlock(OwnedImage& image, unsigned seed) {
    auto bytes = image.bytes();
    // Starts behind the header so the dimensions stay valid. The product i * 31 repeats every 256
    // bytes; adding i >> 9 shifts the pattern every 512, so displaced data is easier to notice.
    for (std::size_t i = sizeof(ImageHeader); i < bytes.size(); ++i)
        bytes[i] = static_cast<std::byte>((i * 31 + seed * 7 + (i >> 9)) & 0xFF);
}

// Makes an owned copy, which can be compared with == (std::span has none) and keeps its contents
// when the block changes later.
std::vector<std::byte> Bytes(std::span<const std::byte> span) { return {span.begin(), span.end()}; }

// A dump file's bytes: the size field, then `header` and zeros, cut or
// padded to `length` bytes.
std::vector<std::byte> DumpBytes(std::int64_t sizeField, ImageHeader header, std::size_t length) {
    // At least 24 bytes, 8 for the size field and 16 for the header, so both copies fit even when
    // a shorter dump is wanted. The final resize then cuts it, for example from 24 to 5.
    std::vector<std::byte> bytes(std::max<std::size_t>(length, 24));
    const auto field = EncodeSizeField(sizeField);
    std::memcpy(bytes.data(), field.data(), field.size());
    std::memcpy(bytes.data() + 8, &header, sizeof header);
    bytes.resize(length);
    return bytes;
}

// 37,904 is 0x9410, so the bytes begin 0x10, 0x94. With only the first byte present the value is
// 0x10, and with none it is 0. The minimum value checks that the sign bit in the last byte
// survives.
TEST(DumpSizeField, IsLittleEndianAndReadsMissingBytesAsZero) {
    const auto field = EncodeSizeField(kSize16x16);
    const std::vector<std::byte> expected = {std::byte{0x10}, std::byte{0x94}, std::byte{0}, std::byte{0},
                                             std::byte{0},    std::byte{0},    std::byte{0}, std::byte{0}};
    EXPECT_EQ(std::vector<std::byte>(field.begin(), field.end()), expected);
    EXPECT_EQ(DecodeSizeField(field), kSize16x16);
    EXPECT_EQ(DecodeSizeField(std::span(field).first(1)), 0x10);
    EXPECT_EQ(DecodeSizeField({}), 0);
    EXPECT_EQ(DecodeSizeField(EncodeSizeField(std::numeric_limits<std::int64_t>::min())),
              std::numeric_limits<std::int64_t>::min());
}

// Several rows have more than one fault, and the expected status shows which check comes first:
// size field, then file length, then header dimensions, then agreement between header and size
// field.
TEST(CheckDump, NamesTheFirstThingWrongWithADump) {
    struct Case {
        const char* behaviour;
        std::int64_t sizeField;
        std::int32_t width, height;
        // The full length including the size field, so exactly one 16 x 16 block needs 8 + 37,904
        // = 37,912.
        std::uint64_t fileLength;
        DumpStatus expected;
    };
    // Adding the eight bytes of the size field to this value would overflow a signed 64-bit
    // integer, so the length comparison has to avoid that sum.
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    const Case cases[] = {
        {"AcceptsExactlyOneBlock", kSize16x16, 16, 16, 37'912, DumpStatus::well_formed},
        {"IgnoresBytesBeyondTheBlock", kSize16x16, 16, 16, 50'000, DumpStatus::well_formed},
        {"AcceptsTransposedDimensionsOfTheSameSize", 11'714'576, 480, 640, 11'714'584, DumpStatus::well_formed},
        {"RefusesAnEmptyFile", 0, 0, 0, 0, DumpStatus::missing_size_field},
        {"RefusesAFileShorterThanTheSizeField", kSize16x16, 0, 0, 7, DumpStatus::missing_size_field},
        {"RefusesANegativeSizeField", -1, 16, 16, 37'912, DumpStatus::unusable_size_field},
        {"RefusesASizeFieldTooSmallForAHeader", 15, 0, 0, 100, DumpStatus::unusable_size_field},
        {"RefusesAFileHoldingOnlyTheSizeField", kSize16x16, 0, 0, 8, DumpStatus::shorter_than_size_field},
        {"RefusesAFileOneByteShort", kSize16x16, 16, 16, 37'911, DumpStatus::shorter_than_size_field},
        {"RefusesAHugeSizeFieldWithoutOverflow", kMax, 16, 16, 37'912, DumpStatus::shorter_than_size_field},
        {"RefusesWidthNotAMultipleOf16", kSize16x16, 17, 16, 37'912, DumpStatus::unusable_header_dimensions},
        {"RefusesZeroDimensions", kSize16x16, 0, 0, 37'912, DumpStatus::unusable_header_dimensions},
        {"RefusesNegativeDimensions", kSize16x16, -16, -16, 37'912, DumpStatus::unusable_header_dimensions},
        {"RefusesDimensionsOverflowingTheElementCount", kSize16x16, 65'536, 65'536, 37'912,
         DumpStatus::unusable_header_dimensions},
        {"RefusesDumpWhoseHeaderDisagreesWithSizeField", kSize16x16, 32, 16, 37'912,
         DumpStatus::header_disagrees_with_size_field},
        {"RefusesSizeFieldOfLargerDimensions", kSize32x16, 16, 16, 60'000,
         DumpStatus::header_disagrees_with_size_field},
    };
    for (const auto& c : cases) {
        // The last two header fields are zero in all cases; only the dimensions vary.
        const ImageHeader header{c.width, c.height, 0, 0.0f};
        EXPECT_EQ(CheckDump(c.sizeField, header, c.fileLength), c.expected) << c.behaviour;
    }
}

// The block follows the size field directly at offset 8 and is written whole, slack and reserved
// tail included.
TEST(SaveToFile, WritesTheSizeFieldThenTheWholeBlock) {
    TempDir dir;
    OwnedImage a(16, 16);
    FillBlock(a, 1);
    a.SaveToFile(dir / "a.dump");

    const auto file = ReadBytes(dir / "a.dump");
    ASSERT_EQ(file.size(), 37'912u);
    const std::vector<std::byte> start(file.begin(), file.begin() + 8);
    EXPECT_EQ(start, Bytes(EncodeSizeField(kSize16x16)));
    EXPECT_EQ(std::vector<std::byte>(file.begin() + 8, file.end()), Bytes(a.bytes()));
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"a.dump"});  // no temporary file left
}

// The empty directory shows that not even an empty file is created.
TEST(SaveToFile, DoesNothingForAnUnattachedImage) {
    TempDir dir;
    image::ImageZ unattached;
    unattached.SaveToFile(dir / "a.dump");
    EXPECT_TRUE(dir.Entries().empty());
}

TEST(LoadFromFile, ReproducesTheSavedBlockByteForByte) {
    TempDir dir;
    OwnedImage a(16, 32);
    FillBlock(a, 2);
    // FillBlock leaves the header alone, so these two fields are set by hand to show that header
    // values travel through the file as well.
    a.header->isEmpty = 0;
    a.header->progress = 0.25f;
    a.SaveToFile(dir / "a.dump");

    OwnedImage b(16, 32);
    ASSERT_TRUE(b.LoadFromFile(dir / "a.dump"));
    EXPECT_EQ(Bytes(b.bytes()), Bytes(a.bytes()));
    // 16 x 32 is 512 pixels, or two tiles of 256.
    EXPECT_EQ(b.tileCount, 2);
}

// 640 x 480 and 480 x 640 need the same block size, so the load is accepted. The tile count,
// 307,200 / 256 = 1,200, and the pointers must then follow the loaded header.
TEST(LoadFromFile, TakesTheDimensionsOfTheLoadedHeader) {
    TempDir dir;
    OwnedImage a(640, 480);
    FillBlock(a, 3);
    a.SaveToFile(dir / "a.dump");

    OwnedImage b(480, 640);
    ASSERT_TRUE(b.LoadFromFile(dir / "a.dump"));
    EXPECT_EQ(b.header->width, 640);
    EXPECT_EQ(b.header->height, 480);
    EXPECT_EQ(b.tileCount, 1'200);
    EXPECT_EQ(b.blockSize, 11'714'576);
    EXPECT_EQ(Bytes(b.bytes()), Bytes(a.bytes()));
}

// Each refusal must leave every byte of the block and its binding as they were, and print exactly
// one message, or none when the file is missing.
TEST(LoadFromFile, RefusesBeforeTouchingTheBlock) {
    struct Case {
        const char* behaviour;
        std::vector<std::byte> file;  // empty vector with noFile: no file at all
        // Separates a missing file from an empty one, since both have an empty vector.
        bool noFile;
        std::string diagnostic;
    };
    const std::string prefix = "ImageZ::LoadFromFile: failed to load due to ";
    const ImageHeader good{16, 16, 0, 0.0f};
    // An empty file gets the message about different sizes: its absent size field reads as 0,
    // which is not the buffer's 37,904. The dump of 32 x 16 is well formed in itself and fails
    // only against this buffer.
    const Case cases[] = {
        {"MissingFileIsSilent", {}, true, ""},
        {"EmptyFileHasADifferentSize", {}, false, prefix + "different size of image in file and buffer\n"},
        {"DumpOfAnotherSize", DumpBytes(kSize32x16, {32, 16, 0, 0.0f}, 56'344), false,
         prefix + "different size of image in file and buffer\n"},
        {"OnlyTheSizeField", DumpBytes(kSize16x16, good, 8), false,
         prefix + "file shorter than the size of image it announces\n"},
        {"TruncatedByOneByte", DumpBytes(kSize16x16, good, 37'911), false,
         prefix + "file shorter than the size of image it announces\n"},
        {"HeaderWithUnusableDimensions", DumpBytes(kSize16x16, {17, 16, 0, 0.0f}, 37'912), false,
         prefix + "unusable dimensions of image in file\n"},
        {"HeaderOfNonPositiveDimensions", DumpBytes(kSize16x16, {0, -16, 0, 0.0f}, 37'912), false,
         prefix + "unusable dimensions of image in file\n"},
        {"RefusesDumpWhoseHeaderDisagreesWithSizeField", DumpBytes(kSize16x16, {32, 16, 0, 0.0f}, 37'912), false,
         prefix + "dimensions of image in file that disagree with its size\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.behaviour);
        TempDir dir;
        if (!c.noFile) WriteBytes(dir / "in.dump", c.file);
        OwnedImage b(16, 16);
        // A known pattern in the block makes even a partial overwrite visible in the comparison
        // below.
        FillBlock(b, 4);
        const auto before = Bytes(b.bytes());

        ::testing::internal::CaptureStderr();
        // Only the load runs while stderr is captured, so the text compared is its own output.
        const bool loaded = b.LoadFromFile(dir / "in.dump");
        const std::string diagnostic = ::testing::internal::GetCapturedStderr();

        EXPECT_FALSE(loaded);
        EXPECT_EQ(diagnostic, c.diagnostic);
        EXPECT_EQ(Bytes(b.bytes()), before);
        // A refused load must not detach the image: it stays usable with its one tile.
        EXPECT_TRUE(b.IsAttached());
        EXPECT_EQ(b.tileCount, 1);
    }
}

TEST(LoadFromFile, IgnoresBytesBeyondTheBlock) {
    TempDir dir;
    OwnedImage a(16, 16);
    FillBlock(a, 5);
    a.SaveToFile(dir / "a.dump");
    auto file = ReadBytes(dir / "a.dump");
    // The size field is left as it was, so the 100 extra bytes lie beyond the block it announces.
    file.resize(file.size() + 100, std::byte{0xEE});
    WriteBytes(dir / "a.dump", file);

    OwnedImage b(16, 16);
    EXPECT_TRUE(b.LoadFromFile(dir / "a.dump"));
    EXPECT_EQ(Bytes(b.bytes()), Bytes(a.bytes()));
}

// The file is a valid dump, so the refusal comes from the image having no block to load into.
TEST(LoadFromFile, RefusesOnAnUnattachedImage) {
    TempDir dir;
    OwnedImage a(16, 16);
    a.SaveToFile(dir / "a.dump");
    image::ImageZ unattached;
    EXPECT_FALSE(unattached.LoadFromFile(dir / "a.dump"));
}

// The prefix reader returns size field, header and file length even for a cut file, and leaves the
// verdict to the caller. Only a missing file yields nothing.
TEST(ReadDumpPrefix, ReadsWhatTheFileHoldsWithoutJudgingIt) {
    TempDir dir;
    const ImageHeader header{32, 16, 1, 0.5f};
    WriteBytes(dir / "whole.dump", DumpBytes(kSize32x16, header, 8 + kSize32x16));
    WriteBytes(dir / "cut.dump", DumpBytes(kSize32x16, header, 5));

    const auto whole = ReadDumpPrefix(dir / "whole.dump");
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->sizeField, kSize32x16);
    EXPECT_EQ(whole->header.width, 32);
    EXPECT_EQ(whole->header.height, 16);
    EXPECT_EQ(whole->header.isEmpty, 1);
    EXPECT_EQ(whole->fileLength, 8u + kSize32x16);

    // Five bytes of the size field, and no room for a header.
    const auto cut = ReadDumpPrefix(dir / "cut.dump");
    ASSERT_TRUE(cut);
    // Five bytes carry the low 40 bits. 56,336 is 0xDC10 and fits in the first two, so the value
    // is still complete.
    EXPECT_EQ(cut->sizeField, kSize32x16 & 0xFF'FFFF'FFFF);
    // A header that isn't in the file reads as zeros.
    EXPECT_EQ(cut->header.width, 0);
    EXPECT_EQ(cut->fileLength, 5u);

    EXPECT_FALSE(ReadDumpPrefix(dir / "missing.dump"));
}

// No buffer of matching size is prepared: the result brings its own memory, and the image it
// exposes is bound to that block.
TEST(ReadDump, ReadsADumpOfAnySizeIntoItsOwnMemory) {
    TempDir dir;
    OwnedImage a(32, 16);
    FillBlock(a, 6);
    ASSERT_TRUE(WriteDump(dir / "a.dump", a.bytes()));

    const DumpReadResult result = ReadDump(dir / "a.dump");
    ASSERT_EQ(result.status, DumpStatus::well_formed);
    // Checked with ASSERT because the lines below dereference the dump.
    ASSERT_TRUE(result.dump);
    EXPECT_EQ(Bytes(result.dump->block()), Bytes(a.bytes()));
    // A reference into the result, so it is valid only while the result keeps its dump.
    const image::ImageZ& image = result.dump->image();
    ASSERT_TRUE(image.IsAttached());
    EXPECT_EQ(image.tileCount, 2);
    EXPECT_EQ(image.blockSize, kSize32x16);
    // Element 256 is the first pixel of the second tile, so this also checks where the color
    // pointer leads beyond tile 0.
    EXPECT_EQ(image.color[256][0], a.color[256][0]);
}

// Unlike LoadFromFile, which returns only false, ReadDump tells the causes apart by status; a
// missing file is cannot_open and an empty one missing_size_field.
TEST(ReadDump, SaysWhatIsWrongWithADump) {
    struct Case {
        const char* behaviour;
        std::vector<std::byte> file;
        bool noFile;
        DumpStatus expected;
    };
    const Case cases[] = {
        {"MissingFile", {}, true, DumpStatus::cannot_open},
        {"EmptyFile", {}, false, DumpStatus::missing_size_field},
        {"Truncated", DumpBytes(kSize16x16, {16, 16, 0, 0.0f}, 1'000), false, DumpStatus::shorter_than_size_field},
        {"UnusableHeader", DumpBytes(kSize16x16, {16, 15, 0, 0.0f}, 37'912), false,
         DumpStatus::unusable_header_dimensions},
        {"HeaderDisagreesWithSizeField", DumpBytes(kSize16x16, {32, 16, 0, 0.0f}, 37'912), false,
         DumpStatus::header_disagrees_with_size_field},
    };
    for (const auto& c : cases) {
        TempDir dir;
        if (!c.noFile) WriteBytes(dir / "in.dump", c.file);
        const DumpReadResult result = ReadDump(dir / "in.dump");
        EXPECT_EQ(result.status, c.expected) << c.behaviour;
        // A failing status never comes with a dump, so callers may test either one.
        EXPECT_FALSE(result.dump) << c.behaviour;
    }
}

}  // namespace
}  // namespace orvane::files
