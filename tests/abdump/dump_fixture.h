// Small dump files for the abdump tests, written byte for byte as the format
// lays them out, so that broken ones can be made as easily as sound ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "support/memory_image.h"

namespace orvane::abdump_test {

// A directory of its own for one test, removed with everything in it.
class ScratchDirectory {
public:
    ScratchDirectory();
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string File(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// The state of an accumulation image part way through a render, as saveA
// would write it: every tile's record names the tile itself and holds
// 1..64 samples, a few tiles finished; a few tiles never delivered keep the
// cleared record {0, 0, 0, 100}. Colours, second moments and scores are
// random but finite and non-negative.
std::unique_ptr<testing::MemoryImage> RenderState(std::int32_t width, std::int32_t height, std::uint32_t seed);

// The dump of an image: its block size, then the block.
std::vector<std::byte> DumpBytes(const testing::MemoryImage& image);
void WriteBytes(const std::filesystem::path& path, std::span<const std::byte> bytes);
std::vector<std::byte> ReadBytes(const std::filesystem::path& path);
void WriteDump(const std::filesystem::path& path, const testing::MemoryImage& image);

// A dump file read back into an image of the given dimensions.
std::unique_ptr<testing::MemoryImage> ReadDumpInto(const std::filesystem::path& path, std::int32_t width, std::int32_t height);

}  // namespace orvane::abdump_test
