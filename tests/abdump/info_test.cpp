// abdump info on sound and broken dumps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <nlohmann/json.hpp>

#include "abdump_runner.h"
#include "dump_fixture.h"

namespace orvane::abdump_test {
namespace {

constexpr std::size_t kHeaderAt = 8;  // the block starts after the size field

void SetInt32(std::vector<std::byte>& bytes, std::size_t at, std::int32_t value) {
    std::memcpy(bytes.data() + at, &value, sizeof value);
}
void SetInt64(std::vector<std::byte>& bytes, std::size_t at, std::int64_t value) {
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

TEST(AbdumpInfo, ReportsDimensionsStateAndTileStatisticsOfAWellFormedDump) {
    TempDir scratch;
    const auto state = RenderState(64, 48, 7);  // 12 tiles
    const image::ImageZ& image = *state;
    WriteDump(File(scratch, "render.dump"), *state);

    std::vector<std::int32_t> samples;
    std::int32_t finished = 0;
    for (std::int32_t t = 0; t < image.tileCount; ++t) {
        samples.push_back(image.tiles[t].samples);
        if (image.tiles[t].finished == image::kTileFinished) ++finished;
    }
    std::sort(samples.begin(), samples.end());

    const ToolRun run = RunAbdump({"info", "--json", File(scratch, "render.dump")}, scratch.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto json = nlohmann::json::parse(run.out);
    EXPECT_EQ(json["wellFormed"], true);
    EXPECT_TRUE(json["problems"].empty());
    EXPECT_EQ(json["width"], 64);
    EXPECT_EQ(json["height"], 48);
    EXPECT_EQ(json["tileCount"], 12);
    EXPECT_EQ(json["blockSize"], (64 + 16) * (48 + 16) * 36 + 1040);
    EXPECT_EQ(json["isEmpty"], true);
    EXPECT_EQ(json["progress"], 0.25);
    EXPECT_EQ(json["tiles"]["finished"], finished);
    EXPECT_EQ(json["tiles"]["open"], 12 - finished);
    EXPECT_EQ(json["samples"]["min"], samples.front());
    EXPECT_EQ(json["samples"]["median"], samples[5]);  // the lower of the two middle values
    EXPECT_EQ(json["samples"]["max"], samples.back());

    const ToolRun text = RunAbdump({"info", File(scratch, "render.dump")}, scratch.path());
    EXPECT_EQ(text.exitCode, 0);
    EXPECT_NE(text.out.find("64 x 48"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("well-formed   yes"), std::string::npos) << text.out;
}

struct MalformedCase {
    const char* name;
    std::function<void(std::vector<std::byte>&, const image::ImageZ&)> spoil;
    const char* problem;  // part of the message that says what is wrong
};
// Test names and failure messages show the case by its name.
void PrintTo(const MalformedCase& row, std::ostream* out) { *out << row.name; }

class AbdumpInfoOnMalformedDump : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(AbdumpInfoOnMalformedDump, SaysWhatIsWrongAndExitsWithOne) {
    TempDir scratch;
    const auto state = RenderState(32, 32, 3);
    std::vector<std::byte> bytes = DumpBytes(*state);
    GetParam().spoil(bytes, *state);
    const std::string path = File(scratch, "broken.dump");
    WriteBytes(path, bytes);

    const ToolRun run = RunAbdump({"info", "--json", path}, scratch.path());
    EXPECT_EQ(run.exitCode, 1) << run.err;
    const auto json = nlohmann::json::parse(run.out);
    EXPECT_EQ(json["wellFormed"], false);
    ASSERT_FALSE(json["problems"].empty());
    EXPECT_NE(json["problems"][0].get<std::string>().find(GetParam().problem), std::string::npos) << json["problems"];
    // The diagnostic names the file and the problem.
    EXPECT_NE(run.err.find(path + ": "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(GetParam().problem), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AbdumpInfoOnMalformedDump,
    ::testing::Values(
        MalformedCase{"EmptyFile", [](auto& bytes, const auto&) { bytes.clear(); },
                      "file too short to hold the size of image (0 bytes"},
        MalformedCase{"SizeFieldCutShort", [](auto& bytes, const auto&) { bytes.resize(5); },
                      "file too short to hold the size of image (5 bytes"},
        MalformedCase{"SizeFieldTooSmallForAHeader", [](auto& bytes, const auto&) { SetInt64(bytes, 0, 12); },
                      "too small to hold a header (the size field says 12 bytes)"},
        MalformedCase{"TruncatedBlock", [](auto& bytes, const auto&) { bytes.resize(bytes.size() - 100); },
                      "file shorter than the size of image it announces (83892 bytes, 8 + 83984 announced)"},
        MalformedCase{"SizeFieldDisagreesWithHeader",
                      [](auto& bytes, const auto&) {
                          SetInt64(bytes, 0, static_cast<std::int64_t>(bytes.size() - 8 + 16));
                          bytes.resize(bytes.size() + 16);
                      },
                      "disagree with its size (a 32 x 32 block is 83984 bytes, the size field says 84000)"},
        MalformedCase{"HeaderWidthNotAMultipleOf16",
                      [](auto& bytes, const auto&) { SetInt32(bytes, kHeaderAt + 0, 40); },
                      "unusable dimensions of image in file (40 x 32"},
        MalformedCase{"HeaderHeightNegative", [](auto& bytes, const auto&) { SetInt32(bytes, kHeaderAt + 4, -32); },
                      "unusable dimensions of image in file (32 x -32"},
        MalformedCase{"TileIndexOutOfRange",
                      [](auto& bytes, const image::ImageZ& image) {
                          // Record 3's index field, at its offset in the block.
                          const auto at = static_cast<std::size_t>(reinterpret_cast<const std::byte*>(&image.tiles[3]) -
                                                                   image.block);
                          SetInt32(bytes, kHeaderAt + at, 5000);
                      },
                      "record 3, naming tile 5000"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AbdumpInfo, CountsBytesAfterTheBlockAsANoteNotAProblem) {
    TempDir scratch;
    std::vector<std::byte> bytes = DumpBytes(*RenderState(32, 32, 4));
    bytes.resize(bytes.size() + 10);
    WriteBytes(File(scratch, "padded.dump"), bytes);

    const ToolRun run = RunAbdump({"info", "--json", File(scratch, "padded.dump")}, scratch.path());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const auto json = nlohmann::json::parse(run.out);
    EXPECT_EQ(json["wellFormed"], true);
    EXPECT_EQ(json["notes"][0], "10 bytes after the block, which loading ignores");
}

TEST(AbdumpInfo, FailsWithTwoNamingAFileThatCannotBeRead) {
    TempDir scratch;
    const std::string missing = File(scratch, "missing.dump");
    const ToolRun run = RunAbdump({"info", missing}, scratch.path());
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find(missing + ": "), std::string::npos) << run.err;
}

}  // namespace
}  // namespace orvane::abdump_test
