#include "dump_fixture.h"

#include <atomic>
#include <cstring>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace orvane::abdump_test {

ScratchDirectory::ScratchDirectory() {
    static std::atomic<int> counter{0};
    std::random_device entropy;
    path_ = std::filesystem::temp_directory_path() /
            ("abdump_test_" + std::to_string(entropy()) + "_" + std::to_string(counter++));
    std::filesystem::create_directories(path_);
}

ScratchDirectory::~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::unique_ptr<testing::MemoryImage> RenderState(std::int32_t width, std::int32_t height, std::uint32_t seed) {
    auto memory = std::make_unique<testing::MemoryImage>(width, height);
    image::ImageZ& image = memory->image();
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> colour(0.0f, 2.0f);
    std::uniform_int_distribution<std::int32_t> samples(1, 64);
    std::uniform_int_distribution<int> percent(0, 99);

    for (std::int32_t t = 0; t < image.tileCount; ++t) {
        if (percent(random) < 10) continue;  // never delivered: the cleared record
        for (std::int64_t p = std::int64_t{t} * 256; p < std::int64_t{t} * 256 + 256; ++p) {
            image.color[p] = {colour(random), colour(random), colour(random), colour(random)};
            const float m = std::max(image.color[p][0], std::max(image.color[p][1], image.color[p][2]));
            image.secondMoment[p] = m * m * (1.0f + colour(random));
        }
        const bool finished = percent(random) < 20;
        image.tiles[t] = {t, finished ? image::kTileFinished : 0, samples(random), colour(random) * 10.0f};
    }
    image.header->isEmpty = 1;
    image.header->progress = 0.25f;
    return memory;
}

std::vector<std::byte> DumpBytes(const testing::MemoryImage& image) {
    const std::span<const std::byte> block = image.bytes();
    std::vector<std::byte> bytes(8 + block.size());
    const auto size = static_cast<std::uint64_t>(block.size());
    for (int i = 0; i < 8; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<std::byte>(size >> (8 * i));
    std::memcpy(bytes.data() + 8, block.data(), block.size());
    return bytes;
}

void WriteBytes(const std::filesystem::path& path, std::span<const std::byte> bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::vector<std::byte> ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::vector<char> chars((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::byte> bytes(chars.size());
    std::memcpy(bytes.data(), chars.data(), chars.size());
    return bytes;
}

void WriteDump(const std::filesystem::path& path, const testing::MemoryImage& image) {
    WriteBytes(path, DumpBytes(image));
}

std::unique_ptr<testing::MemoryImage> ReadDumpInto(const std::filesystem::path& path, std::int32_t width, std::int32_t height) {
    auto memory = std::make_unique<testing::MemoryImage>(width, height);
    const std::vector<std::byte> bytes = ReadBytes(path);
    if (bytes.size() != 8 + memory->bytes().size()) throw std::runtime_error(path.string() + " has the wrong size");
    std::memcpy(memory->bytes().data(), bytes.data() + 8, memory->bytes().size());
    if (!memory->image().BindBlock()) throw std::runtime_error(path.string() + " does not bind");
    return memory;
}

}  // namespace orvane::abdump_test
