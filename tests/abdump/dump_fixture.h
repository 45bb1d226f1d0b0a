// Small dump files for the abdump tests: render states written with the
// library's own dump writer, and their raw bytes to break on purpose.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "image/owned_image.h"
#include "support/temp_dir.h"

namespace orvane::abdump_test {

using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

// The path of `name` in `dir`, as the tool is given it on its command line.
inline std::string File(const TempDir& dir, const std::string& name) { return (dir / name).string(); }

// The state of an accumulation image part way through a render, as saveA
// would write it: every tile's record names the tile itself and holds
// 1..64 samples, a few tiles finished; a few tiles never delivered keep the
// cleared record {0, 0, 0, 100}. Colours, second moments and scores are
// random but finite and non-negative.
std::unique_ptr<image::OwnedImage> RenderState(std::int32_t width, std::int32_t height, std::uint32_t seed);

// The dump of an image, as bytes (the size field, then the block) and as a
// file written by the library.
std::vector<std::byte> DumpBytes(const image::OwnedImage& image);
void WriteDump(const std::filesystem::path& path, const image::OwnedImage& image);

// A dump file loaded by the library into an image of the given dimensions.
std::unique_ptr<image::OwnedImage> LoadDump(const std::filesystem::path& path, std::int32_t width,
                                               std::int32_t height);

}  // namespace orvane::abdump_test
