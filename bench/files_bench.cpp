// Benchmarks of the files of a 3840 x 2160 image:
// - the BMP conversion (ConvertToBytes: table, tile by tile) against the loop
//   it replaced (one power call per channel, row by row), as
//   x_faster_than_power; ConvertToBytes with the power per channel shows what
//   the order of traversal alone brings; then the whole BMP export to a file;
// - the dump's save (ImageZ::SaveToFile, durable: written, flushed, renamed)
//   against writing the same bytes once and flushing them (x_floor), and its
//   load (ImageZ::LoadFromFile) from a file not in the page cache against
//   reading the same file once (x_floor).
// Files go to a directory of their own under the system's temporary
// directory, removed at the end of the run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "bench_registry.h"
#include "disk_floor.h"
#include "files/bmp.h"
#include "files/picture_rows.h"
#include "files/dump_file.h"
#include "image/morton.h"

namespace orvane::bench {
namespace {

class BenchDirectory {
public:
    BenchDirectory() {
        path_ = std::filesystem::temp_directory_path() / ("orvane-bench-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(path_);
    }
    ~BenchDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

BenchDirectory& Directory() {
    static BenchDirectory directory;
    return directory;
}

// ConvertToBytes's loop as it is without the table: one power per channel.
std::vector<std::uint8_t> ConvertWithOnePowerPerChannel(const image::ImageZ& image) {
    const std::int32_t width = image.header->width;
    const std::int32_t height = image.header->height;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    const float inverseGamma = 1.0f / files::kExportGamma;
    std::uint8_t* out = bytes.data();
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x, out += 3) {
            const image::ColorElement& color = image.color[image::MortonIndex(x, y, width)];
            out[2] = files::ComponentToByte(color[0], inverseGamma);
            out[1] = files::ComponentToByte(color[1], inverseGamma);
            out[0] = files::ComponentToByte(color[2], inverseGamma);
        }
    }
    return bytes;
}

image::ImageZ& Picture(Size size) { return WorkloadFor(size, Delivery::everyTileInOrder).A(); }

void SetPixelsProcessed(benchmark::State& state, Size size) {
    state.SetItemsProcessed(state.iterations() * size.Pixels());
}

void ConversionWithPower(benchmark::State& state, Size size) {
    image::ImageZ& image = Picture(size);
    BaselineTimes().Record("Power/" + size.Name(), TimeEachIteration(state, [] {}, [&] {
        benchmark::DoNotOptimize(ConvertWithOnePowerPerChannel(image));
    }));
    SetPixelsProcessed(state, size);
}

void ConversionWithTable(benchmark::State& state, Size size) {
    image::ImageZ& image = Picture(size);
    const double seconds = TimeEachIteration(state, [] {}, [&] {
        benchmark::DoNotOptimize(
            files::ConvertToBytes(image, files::kExportGamma, files::ChannelOrder::bgr, files::RowOrder::first_row_first));
    });
    SetPixelsProcessed(state, size);
    if (const double power = BaselineTimes().Median("Power/" + size.Name()); power > 0.0)
        state.counters["x_faster_than_power"] = power / seconds;
}

// ConvertToBytes at a gamma a hair off the export gamma's, so that it takes
// the power per channel, in its own order of traversal: what the table alone
// brings.
void ConversionWithPowerTileByTile(benchmark::State& state, Size size) {
    image::ImageZ& image = Picture(size);
    const float gamma = std::nextafter(files::kExportGamma, 3.0f);
    const double seconds = TimeEachIteration(state, [] {}, [&] {
        benchmark::DoNotOptimize(
            files::ConvertToBytes(image, gamma, files::ChannelOrder::bgr, files::RowOrder::first_row_first));
    });
    SetPixelsProcessed(state, size);
    if (const double power = BaselineTimes().Median("Power/" + size.Name()); power > 0.0)
        state.counters["x_faster_than_power"] = power / seconds;
}

void SaveToBMP(benchmark::State& state, Size size) {
    image::ImageZ& image = Picture(size);
    const auto path = Directory() / "picture.bmp";
    TimeEachIteration(state, [] {}, [&] {
        if (!files::SaveToBMP(image, path, files::kExportGamma)) state.SkipWithError("SaveToBMP failed");
    });
    SetPixelsProcessed(state, size);
}

void SetBlockBytesProcessed(benchmark::State& state, const image::ImageZ& image) {
    state.SetBytesProcessed(state.iterations() * (image.blockSize + 8));
}

void DiskWriteFloor(benchmark::State& state, Size size) {
    image::ImageZ& image = Picture(size);
    const auto path = Directory() / "floor.dump";
    // The size field and the block, as one buffer: one write.
    std::vector<std::byte> bytes(static_cast<std::size_t>(image.blockSize) + 8);
    const auto field = files::EncodeSizeField(image.blockSize);
    std::copy(field.begin(), field.end(), bytes.begin());
    std::copy(image.block, image.block + image.blockSize, bytes.begin() + 8);
    BaselineTimes().Record("DiskWriteFloor/" + size.Name(), TimeEachIteration(state, [] {}, [&] {
        if (!WriteAndSync(path, bytes)) state.SkipWithError("write failed");
    }));
    SetBlockBytesProcessed(state, image);
}

void SaveToFile(benchmark::State& state, Size size) {
    image::ImageZ& image = Picture(size);
    const auto path = Directory() / "a.dump";
    const double seconds = TimeEachIteration(state, [] {}, [&] { image.SaveToFile(path); });
    SetBlockBytesProcessed(state, image);
    if (const double floor = BaselineTimes().Median("DiskWriteFloor/" + size.Name()); floor > 0.0)
        state.counters["x_floor"] = seconds / floor;
}

// A dump of the picture on disk, written once.
std::filesystem::path DumpOf(Size size) {
    const auto path = Directory() / ("load-" + size.Name() + ".dump");
    if (!std::filesystem::exists(path)) Picture(size).SaveToFile(path);
    return path;
}

void DiskReadFloor(benchmark::State& state, Size size) {
    Workload& workload = WorkloadFor(size, Delivery::everyTileInOrder);
    const auto path = DumpOf(size);
    std::vector<std::byte> bytes(static_cast<std::size_t>(workload.B().blockSize) + 8);
    BaselineTimes().Record("DiskReadFloor/" + size.Name(), TimeEachIteration(state, [&] { EvictFromPageCache(path); }, [&] {
        if (!ReadInto(path, bytes)) state.SkipWithError("read failed");
    }));
    SetBlockBytesProcessed(state, workload.B());
}

void LoadFromFile(benchmark::State& state, Size size) {
    Workload& workload = WorkloadFor(size, Delivery::everyTileInOrder);
    const auto path = DumpOf(size);
    const double seconds = TimeEachIteration(state, [&] { EvictFromPageCache(path); }, [&] {
        if (!workload.B().LoadFromFile(path)) state.SkipWithError("LoadFromFile failed");
    });
    SetBlockBytesProcessed(state, workload.B());
    if (const double floor = BaselineTimes().Median("DiskReadFloor/" + size.Name()); floor > 0.0)
        state.counters["x_floor"] = seconds / floor;
    workload.Restore();  // B as the union benchmarks expect it
}

}  // namespace

void RegisterFileBenchmarks(const RunOptions& options) {
    const Size size = options.fileSize;
    const std::string at = "/" + size.Name();
    // Each floor or slow variant before the figure given relative to it.
    Register(options, "BmpConversion/one_power_per_channel" + at, ConversionWithPower, size);
    Register(options, "BmpConversion/one_power_per_channel_tile_by_tile" + at, ConversionWithPowerTileByTile, size);
    Register(options, "BmpConversion/table" + at, ConversionWithTable, size);
    Register(options, "SaveToBMP" + at, SaveToBMP, size);
    Register(options, "DiskWriteFloor" + at, DiskWriteFloor, size);
    Register(options, "SaveToFile" + at, SaveToFile, size);
    Register(options, "DiskReadFloor" + at, DiskReadFloor, size);
    Register(options, "LoadFromFile" + at, LoadFromFile, size);
}

}  // namespace orvane::bench
