/*
 * Makes repeatable random render states and moves them between memory and dump files. RenderState
 * fills the image in storage order, one tile of 256 pixels after another. WriteDump and LoadDump
 * turn the library's false into an exception, so a fixture that fails stops the test.
 */
#include "dump_fixture.h"

#include <algorithm>
#include <random>
#include <stdexcept>

#include "files/dump_file.h"

namespace orvane::abdump_test {

std::unique_ptr<image::OwnedImage> RenderState(std::int32_t width, std::int32_t height, std::uint32_t seed) {
    auto memory = std::make_unique<image::OwnedImage>(width, height);
    image::ImageZ& image = *memory;
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> colour(0.0f, 2.0f);
    std::uniform_int_distribution<std::int32_t> samples(1, 64);
    std::uniform_int_distribution<int> percent(0, 99);

    for (std::int32_t t = 0; t < image.tileCount; ++t) {
        if (percent(random) < 10) continue;  // never delivered: the cleared record
        for (std::int64_t p = std::int64_t{t} * 256; p < std::int64_t{t} * 256 + 256; ++p) {
            // Braces evaluate left to right, so a seed always gives the same draws to the same
            // components. An added or moved draw shifts all later values.
            image.color[p] = {colour(random), colour(random), colour(random), colour(random)};
            const float m = std::max(image.color[p][0], std::max(image.color[p][1], image.color[p][2]));
            // The factor lies between 1 and 3, so the second moment is not below the square of the
            // largest channel.
            image.secondMoment[p] = m * m * (1.0f + colour(random));
        }
        const bool finished = percent(random) < 20;
        image.tiles[t] = {t, finished ? image::kTileFinished : 0, samples(random), colour(random) * 10.0f};
    }
    image.header->isEmpty = 1;
    image.header->progress = 0.25f;
    return memory;
}

std::vector<std::byte> DumpBytes(const image::OwnedImage& image) {
    const std::span<const std::byte> block = image.bytes();
    const auto field = files::EncodeSizeField(static_cast<std::int64_t>(block.size()));
    // Sized for both parts up front, because std::copy does not grow the vector.
    std::vector<std::byte> bytes(field.size() + block.size());
    std::copy(field.begin(), field.end(), bytes.begin());
    std::copy(block.begin(), block.end(), bytes.begin() + static_cast<std::ptrdiff_t>(field.size()));
    return bytes;
}

void WriteDump(const std::filesystem::path& path, const image::OwnedImage& image) {
    if (!files::WriteDump(path, image.bytes())) throw std::runtime_error("cannot write " + path.string());
}

std::unique_ptr<image::OwnedImage> LoadDump(const std::filesystem::path& path, std::int32_t width,
                                               std::int32_t height) {
    auto memory = std::make_unique<image::OwnedImage>(width, height);
    if (!memory->LoadFromFile(path)) throw std::runtime_error("cannot load " + path.string());
    return memory;
}

}  // namespace orvane::abdump_test
