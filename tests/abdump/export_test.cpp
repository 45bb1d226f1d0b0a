// abdump export: every format shows the dump's picture, the same way up.
#include <gtest/gtest.h>

#include <half.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "abdump_runner.h"
#include "dump_fixture.h"
#include "files/bmp.h"
#include "image/morton.h"
#include "picture_readers.h"

namespace orvane::abdump_test {
namespace {

// Some tests spell the size out as 32 and 16, in the PNG checks and the PFM header, so those have
// to change with it. The width also keeps BMP rows free of padding.
constexpr std::int32_t kWidth = 32;
constexpr std::int32_t kHeight = 16;

// A render state whose picture has a few pixels the conversions must get
// exactly right.
class AbdumpExport : public ::testing::Test {
protected:
    // Overwrites three pixels of the random state and then writes the dump, in that order, so the
    // file holds the special values. Between them they cover 0, minus zero, mid-tones, exactly 1,
    // above 1, negative, NaN and infinity.
    AbdumpExport() : state_(RenderState(kWidth, kHeight, 11)) {
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float infinity = std::numeric_limits<float>::infinity();
        Pixel(0, 0) = {1.0f, 0.5f, 0.0f, 0.75f};
        Pixel(16, 0) = {0.25f, 2.0f, -0.0f, 1.0f};
        Pixel(31, 15) = {-1.0f, nan, infinity, 0.0f};
        WriteDump(dump_, *state_);
    }

    // Takes y from the bottom row, as the image stores it. The reference is writable: the
    // constructor sets pixels through it, the tests only read.
    image::ColorElement& Pixel(std::int32_t x, std::int32_t y) {
        return state_->color[image::MortonIndex(x, y, kWidth)];
    }

    TempDir scratch_;
    std::unique_ptr<image::OwnedImage> state_;
    // Built from scratch_, so it has to be declared after it.
    std::string dump_ = File(scratch_, "render.dump");
};

// Comparing bits makes a NaN equal to itself and tells -0 from 0, neither of which == on floats
// does.
std::uint32_t Bits(float value) { return std::bit_cast<std::uint32_t>(value); }

TEST_F(AbdumpExport, Gamma22PngHoldsGammaEncodedBytesWithRowZeroAtTheBottom) {
    const std::string png = File(scratch_, "picture.png");
    const ToolRun run = RunAbdump({"export", dump_, png, "--transfer", "gamma2.2"}, scratch_.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;

    const PngPixels pixels = ReadPng(png);
    ASSERT_EQ(pixels.width, 32u);
    ASSERT_EQ(pixels.height, 16u);
    using Rgb = std::array<std::uint8_t, 3>;
    // 0.5 ^ (1 / 2.2) * 255 = 186.08, 0.25 ^ (1 / 2.2) * 255 = 135.79; at or
    // above 1, negative, NaN and infinity give 255, -0 gives 0.
    EXPECT_EQ(pixels.At(0, 15), (Rgb{255, 186, 0}));
    // 135.79 gives 135, so the value is cut off and not rounded. Image row 0 is read from PNG row
    // 15, the last one.
    EXPECT_EQ(pixels.At(16, 15), (Rgb{135, 255, 0}));
    // The top row of the image, 15, is PNG row 0.
    EXPECT_EQ(pixels.At(31, 0), (Rgb{255, 255, 255}));
}

TEST_F(AbdumpExport, BmpIsTheLibrarysExportByteForByte) {
    const std::string bmp = File(scratch_, "picture.bmp");
    const ToolRun run = RunAbdump({"export", dump_, bmp}, scratch_.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;

    const std::string reference = File(scratch_, "library.bmp");
    // The reference is made from the state in memory, while the tool starts from the dump file, so
    // equal bytes also show that the dump was read back correctly.
    ASSERT_TRUE(files::SaveToBMP(*state_, reference, files::kExportGamma));
    EXPECT_EQ(ReadBytes(bmp), ReadBytes(reference));
}

TEST_F(AbdumpExport, Gamma22PngShowsTheBmpsPixelsTheSameWayUp) {
    const std::string png = File(scratch_, "picture.png");
    const std::string bmp = File(scratch_, "picture.bmp");
    ASSERT_EQ(RunAbdump({"export", dump_, png, "--transfer", "gamma2.2"}, scratch_.path()).exitCode, 0);
    ASSERT_EQ(RunAbdump({"export", dump_, bmp}, scratch_.path()).exitCode, 0);

    // The BMP stores picture row 0 first, bottom-up, as blue, green, red.
    const PngPixels pixels = ReadPng(png);
    const std::vector<std::byte> bmpBytes = ReadBytes(bmp);
    // 54 bytes of headers, then 32 * 16 * 3 = 1536 bytes of pixels, 1590 in all. BMP rows are
    // padded to a multiple of 4 bytes; 32 * 3 = 96 already is one, so the offsets below need no
    // padding.
    ASSERT_EQ(bmpBytes.size(), 54u + kWidth * kHeight * 3);
    for (std::int32_t y = 0; y < kHeight; ++y) {
        for (std::int32_t x = 0; x < kWidth; ++x) {
            // Pixel (16, 0), for example, starts at byte 54 + 16 * 3 = 102.
            const std::byte* bgr = bmpBytes.data() + 54 + (y * kWidth + x) * 3;
            const std::array<std::uint8_t, 3> expected = {std::to_integer<std::uint8_t>(bgr[2]),
                                                          std::to_integer<std::uint8_t>(bgr[1]),
                                                          std::to_integer<std::uint8_t>(bgr[0])};
            // The BMP row counts from the bottom and the PNG row from the top, so row 0 here is
            // compared with PNG row 15.
            ASSERT_EQ(pixels.At(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(kHeight - 1 - y)), expected)
                << "x " << x << " y " << y;
        }
    }
}

TEST_F(AbdumpExport, FloatExrHoldsTheDumpsColoursBitForBit) {
    const std::string exr = File(scratch_, "picture.exr");
    const ToolRun run = RunAbdump({"export", dump_, exr}, scratch_.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;

    const ExrPixels pixels = ReadExr(exr);
    ASSERT_EQ(pixels.width, kWidth);
    ASSERT_EQ(pixels.height, kHeight);
    EXPECT_EQ(pixels.channelNames, (std::vector<char>{'R', 'G', 'B'}));
    // Without --pixel-type the channels are full floats, which the comparison of bits below
    // depends on.
    EXPECT_EQ(pixels.channelIsHalf, (std::vector<bool>{false, false, false}));
    for (std::int32_t y = 0; y < kHeight; ++y) {
        for (std::int32_t x = 0; x < kWidth; ++x) {
            // The EXR's rows run from the top: image row 0 starts at index 15 * 32 = 480.
            const auto& read = pixels.rgba[static_cast<std::size_t>((kHeight - 1 - y) * kWidth + x)];
            for (std::size_t k = 0; k < 3; ++k)
                ASSERT_EQ(Bits(read[k]), Bits(Pixel(x, y)[k])) << "x " << x << " y " << y << " channel " << k;
        }
    }
}

TEST_F(AbdumpExport, HalfExrWithAlphaHoldsEachComponentRoundedToHalf) {
    const std::string exr = File(scratch_, "picture.exr");
    const ToolRun run = RunAbdump({"export", dump_, exr, "--pixel-type", "half", "--alpha"}, scratch_.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;

    const ExrPixels pixels = ReadExr(exr);
    // --alpha adds the fourth channel; the float export above has only three.
    EXPECT_EQ(pixels.channelNames, (std::vector<char>{'R', 'G', 'B', 'A'}));
    EXPECT_EQ(pixels.channelIsHalf, (std::vector<bool>{true, true, true, true}));
    for (std::int32_t y = 0; y < kHeight; ++y) {
        for (std::int32_t x = 0; x < kWidth; ++x) {
            const auto& read = pixels.rgba[static_cast<std::size_t>((kHeight - 1 - y) * kWidth + x)];
            for (std::size_t k = 0; k < 4; ++k) {
                // The expected value takes the same trip through half and back to float, so it
                // carries the same rounding.
                const float expected = static_cast<float>(half(Pixel(x, y)[k]));
                // A NaN only has to stay a NaN: its bits are not compared. Every other value is,
                // so a lost sign on zero would show.
                if (std::isnan(expected)) {
                    ASSERT_TRUE(std::isnan(read[k]));
                } else {
                    ASSERT_EQ(Bits(read[k]), Bits(expected)) << "x " << x << " y " << y << " channel " << k;
                }
            }
        }
    }
}

TEST_F(AbdumpExport, PfmHoldsLittleEndianFloatsBottomRowFirst) {
    const std::string pfm = File(scratch_, "picture.pfm");
    const ToolRun run = RunAbdump({"export", dump_, pfm}, scratch_.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;

    const std::vector<std::byte> bytes = ReadBytes(pfm);
    // "PF" marks a colour picture, and the negative scale says that the floats are little-endian.
    const std::string header = "PF\n32 16\n-1.0\n";
    // Three floats of 4 bytes make 12 bytes a pixel: 14 + 6144 = 6158. Being an ASSERT, this also
    // keeps the reads below inside the buffer.
    ASSERT_EQ(bytes.size(), header.size() + 32 * 16 * 12);
    EXPECT_EQ(std::memcmp(bytes.data(), header.data(), header.size()), 0);
    // Runs through the pixels without a break, so the loops must follow the file's order: bottom
    // row first, then x, then channel.
    const std::byte* next = bytes.data() + header.size();
    for (std::int32_t y = 0; y < kHeight; ++y) {
        for (std::int32_t x = 0; x < kWidth; ++x) {
            for (std::size_t k = 0; k < 3; ++k, next += 4) {
                std::uint32_t bits = 0;
                // Put together byte by byte, so the result does not depend on the host's byte
                // order. The first value is the 1.0 of Pixel(0, 0): bytes 00 00 80 3F give
                // 0x3F800000.
                for (int i = 0; i < 4; ++i) bits |= std::to_integer<std::uint32_t>(next[i]) << (8 * i);
                ASSERT_EQ(bits, Bits(Pixel(x, y)[k])) << "x " << x << " y " << y << " channel " << k;
            }
        }
    }
}

struct ExportFailureCase {
    const char* name;
    const char* output;  // file name in the scratch directory
    bool brokenDump;     // export a truncated dump
    bool namesTheDump;   // the message names the dump, else the output
    // This and the next field have defaults, so cases without options can leave both out.
    std::vector<std::string> options = {};
    const char* says = "";  // part of the message
};
// Test names and failure messages show the case by its name.
void PrintTo(const ExportFailureCase& row, std::ostream* out) { *out << row.name; }

class AbdumpExportFailure : public ::testing::TestWithParam<ExportFailureCase> {};

TEST_P(AbdumpExportFailure, ExitsWithTwoNamingTheFileAtFault) {
    TempDir scratch;
    const auto state = RenderState(kWidth, kHeight, 5);
    std::vector<std::byte> bytes = DumpBytes(*state);
    // Cut to half its length, so the size field promises more than the file holds.
    if (GetParam().brokenDump) bytes.resize(bytes.size() / 2);
    const std::string dump = File(scratch, "render.dump");
    // Written as raw bytes and not through WriteDump, which could only produce a whole dump.
    WriteBytes(dump, bytes);
    const std::string output = File(scratch, GetParam().output);

    std::vector<std::string> arguments = {"export", dump, output};
    arguments.insert(arguments.end(), GetParam().options.begin(), GetParam().options.end());
    const ToolRun run = RunAbdump(arguments, scratch.path());
    EXPECT_EQ(run.exitCode, 2);
    // The message must start its complaint with the path at fault, followed by a colon and a
    // space.
    const std::string& named = GetParam().namesTheDump ? dump : output;
    EXPECT_NE(run.err.find(named + ": "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(GetParam().says), std::string::npos) << run.err;
    // A failed export must not leave an output file behind, not even an empty one.
    EXPECT_FALSE(std::filesystem::exists(output));
}

// The first two cases fail over the output path, the third over the dump. In the rest the dump and
// path are good and only the option does not suit the format: --alpha and --pixel-type work for
// EXR and --transfer for PNG in the tests above. These messages name the output file and also the
// option, or gamma 2.2 where sRGB is asked of a BMP.
INSTANTIATE_TEST_SUITE_P(Cases, AbdumpExportFailure,
                         ::testing::Values(ExportFailureCase{"UnknownExtension", "picture.jpg", false, false},
                                           ExportFailureCase{"UnwritableDirectory", "no/such/dir/picture.png", false,
                                                             false},
                                           ExportFailureCase{"TruncatedDump", "picture.png", true, true},
                                           // Options that mean nothing for the format are refused.
                                           ExportFailureCase{"AlphaForPng", "picture.png", false, false, {"--alpha"},
                                                             "--alpha"},
                                           ExportFailureCase{"AlphaForBmp", "picture.bmp", false, false, {"--alpha"},
                                                             "--alpha"},
                                           ExportFailureCase{"AlphaForPfm", "picture.pfm", false, false, {"--alpha"},
                                                             "--alpha"},
                                           ExportFailureCase{"PixelTypeForPng", "picture.png", false, false,
                                                             {"--pixel-type", "half"}, "--pixel-type"},
                                           ExportFailureCase{"TransferForExr", "picture.exr", false, false,
                                                             {"--transfer", "srgb"}, "--transfer"},
                                           ExportFailureCase{"SrgbForBmp", "picture.bmp", false, false,
                                                             {"--transfer", "srgb"}, "gamma 2.2"},
                                           ExportFailureCase{"ExposureForBmp", "picture.bmp", false, false,
                                                             {"--exposure", "1"}, "--exposure"},
                                           ExportFailureCase{"SixteenBitBmp", "picture.bmp", false, false,
                                                             {"--bit-depth", "16"}, "--bit-depth"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvane::abdump_test
