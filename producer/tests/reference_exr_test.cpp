// The reference file's layout, read back through OpenEXR itself.
#include <gtest/gtest.h>

#include <ImfFrameBuffer.h>
#include <ImfInputFile.h>

#include <filesystem>
#include <string>
#include <vector>

#include "render/reference_exr.h"

namespace orvane::render {
namespace {

// Equal values after writing and reading would not reveal a row order that both functions got
// wrong the same way, so the file is also opened without ReadReferenceExr.
TEST(ReferenceExr, RoundTripsWithRowsStoredTopDown) {
    ReferenceImage image;
    image.width = 16;
    image.height = 8;
    image.samples = 123;
    for (std::int32_t p = 0; p < 16 * 8; ++p) {
        // Red is the pixel's own index, so a misplaced pixel shows; the small whole numbers and
        // halves are exact in float, which allows comparing with equality.
        image.mean.push_back({static_cast<float>(p), 0.5f, -1.0f});
        image.variance.push_back({2.0f * static_cast<float>(p), 0.25f, 3.0f});
    }
    const auto path = std::filesystem::path(::testing::TempDir()) / "reference_round_trip.exr";
    std::string error;
    ASSERT_TRUE(WriteReferenceExr(image, path, error)) << error;

    const auto back = ReadReferenceExr(path, error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->width, 16);
    EXPECT_EQ(back->height, 8);
    EXPECT_EQ(back->samples, 123);
    EXPECT_EQ(back->mean, image.mean);
    EXPECT_EQ(back->variance, image.variance);

    // File row 0 is the top of the picture: our row y = 7.
    Imf::InputFile file(path.string().c_str());
    std::vector<float> red(16 * 8);
    Imf::FrameBuffer frame;
    // Only R is requested; the strides are one float per pixel and 16 floats per row.
    frame.insert("R", Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(red.data()), sizeof(float), 16 * sizeof(float)));
    file.setFrameBuffer(frame);
    file.readPixels(0, 7);
    // Picture row 7 starts at pixel 7 * 16 = 112, and file row 7 holds picture row 0, whose fourth
    // pixel is 3.
    EXPECT_EQ(red[0], static_cast<float>(7 * 16));
    EXPECT_EQ(red[7 * 16 + 3], 3.0f);
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace orvane::render
