// abdump info on sound and broken dumps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>

#include "abdump_runner.h"
#include "dump_fixture.h"
#include "picture_readers.h"

namespace orvane::abdump_test {
namespace {

// Offsets within the block become file offsets by adding this. The cases below use kHeaderAt + 0
// for the width and kHeaderAt + 4 for the height.
constexpr std::size_t kHeaderAt = 8;  // the block starts after the size field

// Overwrites four bytes in place, in the byte order of the machine running the test. memcpy is
// used because the offset need not be aligned for an int32. Nothing checks the range, so at + 4
// must not exceed bytes.size().
void SetInt32(std::vector<std::byte>& bytes, std::size_t at, std::int32_t value) {
    std::memcpy(bytes.data() + at, &value, sizeof value);
}
// The same for eight bytes. The cases call it with offset 0, where the dump keeps its size field.
void SetInt64(std::vector<std::byte>& bytes, std::size_t at, std::int64_t value) {
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

// Compares the JSON report with figures worked out from the image in memory, then looks for a few
// of the same facts in the text form.
TEST(AbdumpInfo, ReportsDimensionsStateAndTileStatisticsOfAWellFormedDump) {
    TempDir scratch;
    const auto state = RenderState(64, 48, 7);  // 12 tiles
    const image::ImageZ& image = *state;
    WriteDump(File(scratch, "render.dump"), *state);

    // Expected statistics come from the very tiles that were dumped, so the test need not know
    // which sample counts RenderState produces.
    std::vector<std::int32_t> samples;
    std::int32_t finished = 0;
    for (std::int32_t t = 0; t < image.tileCount; ++t) {
        samples.push_back(image.tiles[t].samples);
        if (image.tiles[t].finished == image::kTileFinished) ++finished;
    }
    // Once sorted, front and back are the minimum and maximum. With 12 values the middle pair is
    // at indices 5 and 6, and the report is expected to give the one at 5, not their mean.
    std::sort(samples.begin(), samples.end());

    const ToolRun run = RunAbdump({"info", "--json", File(scratch, "render.dump")}, scratch.path());
    // An assertion rather than an expectation: parse throws on text that is not JSON, which would
    // hide the message in run.err.
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto json = nlohmann::json::parse(run.out);
    EXPECT_EQ(json["wellFormed"], true);
    EXPECT_TRUE(json["problems"].empty());
    EXPECT_EQ(json["width"], 64);
    EXPECT_EQ(json["height"], 48);
    EXPECT_EQ(json["tileCount"], 12);
    // Here 80 * 64 * 36 + 1040 = 185360. The same formula gives the 83984 bytes that the 32 x 32
    // cases below name: 48 * 48 * 36 + 1040.
    EXPECT_EQ(json["blockSize"], (64 + 16) * (48 + 16) * 36 + 1040);
    // Unlike the tile figures, this value and the progress are literals, so they have to change
    // along with the state RenderState builds.
    EXPECT_EQ(json["isEmpty"], true);
    EXPECT_EQ(json["progress"], 0.25);
    EXPECT_EQ(json["tiles"]["finished"], finished);
    // A tile whose field holds anything but kTileFinished counts as open, so the two counts add up
    // to all 12 tiles.
    EXPECT_EQ(json["tiles"]["open"], 12 - finished);
    EXPECT_EQ(json["samples"]["min"], samples.front());
    EXPECT_EQ(json["samples"]["median"], samples[5]);  // the lower of the two middle values
    EXPECT_EQ(json["samples"]["max"], samples.back());

    const ToolRun text = RunAbdump({"info", File(scratch, "render.dump")}, scratch.path());
    EXPECT_EQ(text.exitCode, 0);
    EXPECT_NE(text.out.find("64 x 48"), std::string::npos) << text.out;
    // The run of spaces is part of the match, so realigning the columns of the text report breaks
    // this line.
    EXPECT_NE(text.out.find("well-formed   yes"), std::string::npos) << text.out;
}

// One way to damage a sound dump, with the message that damage must produce.
struct MalformedCase {
    const char* name;
    // Edits the bytes of the dump in place and may also resize them. The image is the one they
    // came from, passed so that a case can work out where a record lies.
    std::function<void(std::vector<std::byte>&, const image::ImageZ&)> spoil;
    const char* problem;  // part of the message that says what is wrong
};
// Test names and failure messages show the case by its name.
void PrintTo(const MalformedCase& row, std::ostream* out) { *out << row.name; }

class AbdumpInfoOnMalformedDump : public ::testing::TestWithParam<MalformedCase> {};

// Each case starts from a fresh, sound 32 x 32 dump of 8 + 83984 = 83992 bytes and spoils it
// before it is written. Exit code 1 means the file was read but is malformed, so a full JSON
// report is still expected on standard output.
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
    // Only the first problem is compared. A check added to the tool ahead of the existing ones can
    // therefore fail a case even though the expected message still appears later in the list.
    EXPECT_NE(json["problems"][0].get<std::string>().find(GetParam().problem), std::string::npos) << json["problems"];
    // The diagnostic names the file and the problem.
    EXPECT_NE(run.err.find(path + ": "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(GetParam().problem), std::string::npos) << run.err;
}

// The cases go from the front of the file inwards: size field, block length, header, tile records.
// Each keeps what comes before its defect valid, so that the intended check is the one that
// reports.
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
                          // Computed before the resize below: 83992 - 8 + 16 = 84000. After the
                          // resize the same expression would give 84016 and miss the expected
                          // message.
                          SetInt64(bytes, 0, static_cast<std::int64_t>(bytes.size() - 8 + 16));
                          // The file grows by the same 16 bytes. Otherwise it would be shorter
                          // than it announces, which is the TruncatedBlock case and not a
                          // disagreement with the header.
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
                          // A 32 x 32 picture has four tiles, so record 3 is the last and 5000 is
                          // far out of range. Writing at the record's start relies on the index
                          // being the first field of TileRecord.
                          SetInt32(bytes, kHeaderAt + at, 5000);
                      },
                      "record 3, naming tile 5000"}),
    [](const auto& info) { return std::string(info.param.name); });

// The size field stays as it was and still agrees with the header; only the file is longer. That
// separates this from SizeFieldDisagreesWithHeader, where the field grows too.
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

// Exit code 2 stands for input that could not be read at all, as opposed to 1 for input that was
// read and found malformed.
TEST(AbdumpInfo, FailsWithTwoNamingAFileThatCannotBeRead) {
    TempDir scratch;
    const std::string missing = File(scratch, "missing.dump");
    const ToolRun run = RunAbdump({"info", missing}, scratch.path());
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find(missing + ": "), std::string::npos) << run.err;
}

// On Linux a directory can be opened for reading and fails only when read, so it needs a check of
// its own. The text report must not go on to print a length for it either.
TEST(AbdumpInfo, SaysADirectoryIsADirectory) {
    TempDir scratch;
    const std::string folder = File(scratch, "renders");
    std::filesystem::create_directories(folder);
    const ToolRun run = RunAbdump({"info", folder}, scratch.path());
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find(folder + ": is a directory, not a dump file"), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("file length"), std::string::npos) << run.out;
}

// A pipe cannot be seeked and does not tell its length in advance, so the tool has to read to the
// end and count.
TEST(AbdumpInfo, ReadsAPipeAsAStream) {
    TempDir scratch;
    const auto state = RenderState(64, 48, 7);
    const std::string dump = File(scratch, "render.dump");
    WriteDump(dump, *state);

    const ToolRun run = RunAbdumpReadingPipe(dump, {"info", "--json", "/dev/stdin"}, scratch.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto json = nlohmann::json::parse(run.out);
    EXPECT_EQ(json["stream"], true);
    EXPECT_EQ(json["wellFormed"], true);
    // The count of bytes read from the pipe must match the size of the file on disk that fed it.
    EXPECT_EQ(json["fileLength"], std::filesystem::file_size(dump));
    EXPECT_EQ(json["width"], 64);
    EXPECT_EQ(json["tiles"]["open"].get<int>() + json["tiles"]["finished"].get<int>(), 12);

    // And everything else reads one too.
    const std::string png = File(scratch, "picture.png");
    // The first run has used up its pipe, so export gets a new one fed from the same dump.
    const ToolRun exported = RunAbdumpReadingPipe(dump, {"export", "/dev/stdin", png}, scratch.path());
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    EXPECT_EQ(ReadPngFile(png).width, 64u);
}

// The 1000 bytes include the whole size field, so the tool still knows that 83984 bytes were
// announced and can name both figures. The input was readable but malformed, hence exit code 1.
TEST(AbdumpInfo, SaysHowMuchAShortStreamDelivered) {
    TempDir scratch;
    std::vector<std::byte> bytes = DumpBytes(*RenderState(32, 32, 4));
    bytes.resize(1000);
    const std::string cut = File(scratch, "cut.dump");
    WriteBytes(cut, bytes);
    const ToolRun run = RunAbdumpReadingPipe(cut, {"info", "/dev/stdin"}, scratch.path());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("file shorter than the size of image it announces (1000 bytes in the stream, 8 + 83984"),
              std::string::npos)
        << run.err;
}

// The text in recognised is matched twice: as the whole JSON value, and inside the sentence on
// standard error.
struct PictureCase {
    const char* name;
    const char* file;  // what abdump export writes, given as a dump
    const char* recognised;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PictureCase.
void PrintTo(const PictureCase& row, std::ostream* out) { *out << row.name; }

class AbdumpInfoOnAPicture : public ::testing::TestWithParam<PictureCase> {};

// The pictures are made by the tool's own export, so no binary samples are needed. Only the
// extension differs between the cases, and it alone selects the format.
TEST_P(AbdumpInfoOnAPicture, SaysWhatTheFileIsInstead) {
    TempDir scratch;
    const std::string dump = File(scratch, "render.dump");
    WriteDump(dump, *RenderState(32, 32, 4));
    const std::string picture = File(scratch, GetParam().file);
    ASSERT_EQ(RunAbdump({"export", dump, picture}, scratch.path()).exitCode, 0);

    const ToolRun run = RunAbdump({"info", "--json", picture}, scratch.path());
    EXPECT_EQ(run.exitCode, 1);
    const auto json = nlohmann::json::parse(run.out);
    EXPECT_EQ(json["recognisedFormat"], GetParam().recognised);
    // Its bytes read as a size field and a header would be nonsense: none.
    EXPECT_TRUE(json["sizeField"].is_null()) << run.out;
    // The two absences differ. The size field is present as null, since operator[] on a const json
    // requires the key to exist, while the width is left out altogether and so needs contains.
    EXPECT_FALSE(json.contains("width")) << run.out;
    EXPECT_NE(run.err.find(std::string("this is ") + GetParam().recognised + ", not a dump file"), std::string::npos)
        << run.err;
    // Every other command says so too.
    const ToolRun diff = RunAbdump({"diff", dump, picture}, scratch.path());
    // Info can still report on a picture and exits with 1; diff has nothing to compare and exits
    // with 2.
    EXPECT_EQ(diff.exitCode, 2);
    EXPECT_NE(diff.err.find(GetParam().recognised), std::string::npos) << diff.err;
}

INSTANTIATE_TEST_SUITE_P(Cases, AbdumpInfoOnAPicture,
                         ::testing::Values(PictureCase{"Png", "picture.png", "a PNG picture"},
                                           PictureCase{"Exr", "picture.exr", "an OpenEXR picture"},
                                           PictureCase{"Bmp", "picture.bmp", "a BMP picture"},
                                           PictureCase{"Pfm", "picture.pfm", "a PFM picture"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AbdumpInfo, ReportsSeveralFilesOneJsonLineEach) {
    TempDir scratch;
    const std::string good = File(scratch, "good.dump");
    const std::string broken = File(scratch, "broken.dump");
    const std::string missing = File(scratch, "missing.dump");
    WriteDump(good, *RenderState(32, 32, 1));
    std::vector<std::byte> bytes = DumpBytes(*RenderState(32, 32, 1));
    // Keeps the size field and the start of the block, so this file is readable but truncated.
    bytes.resize(100);
    WriteBytes(broken, bytes);

    // A malformed dump among sound ones: 1; one that cannot be read: 2,
    // and the others are reported all the same.
    const ToolRun malformed = RunAbdump({"info", "--json", good, broken, good}, scratch.path());
    EXPECT_EQ(malformed.exitCode, 1) << malformed.err;
    const ToolRun unreadable = RunAbdump({"info", "--json", good, missing, broken}, scratch.path());
    // The worst outcome decides the exit code: the malformed file after the missing one must not
    // bring 2 back down to 1.
    EXPECT_EQ(unreadable.exitCode, 2);

    std::istringstream lines(unreadable.out);
    std::vector<nlohmann::json> reports;
    // Parsing line by line also proves that no report is spread over several lines, since a
    // fragment would make parse throw.
    for (std::string line; std::getline(lines, line);) reports.push_back(nlohmann::json::parse(line));
    ASSERT_EQ(reports.size(), 3u) << unreadable.out;
    EXPECT_EQ(reports[0]["file"], good);
    EXPECT_EQ(reports[0]["wellFormed"], true);
    EXPECT_EQ(reports[1]["file"], missing);
    // A file that cannot be read still gets its line, in the order of the arguments, with an error
    // text to explain it.
    EXPECT_NE(reports[1]["error"].get<std::string>().find("no such file"), std::string::npos);
    EXPECT_EQ(reports[2]["file"], broken);
    EXPECT_EQ(reports[2]["wellFormed"], false);

    // As text, one report after the other.
    const ToolRun text = RunAbdump({"info", good, broken}, scratch.path());
    EXPECT_NE(text.out.find("file          " + good), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("file          " + broken), std::string::npos) << text.out;
}

}  // namespace
}  // namespace orvane::abdump_test
