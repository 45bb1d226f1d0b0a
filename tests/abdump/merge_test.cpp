// abdump merge: the library's own union, folded dump after dump.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "abdump_runner.h"
#include "accumulate/tile_eval.h"
#include "accumulate/union.h"
#include "dump_fixture.h"

namespace orvane::abdump_test {
namespace {

// 64 x 48 is 3072 pixels, or 12 tiles of 256. Dumps made by Farm have to be loaded with these same
// dimensions.
constexpr std::int32_t kWidth = 64;
constexpr std::int32_t kHeight = 48;
// LibraryFold passes the same three values as numbers (0.05f, 16, 96). Change both together, or
// the bit for bit comparison compares two different evaluations.
const std::vector<std::string> kEvaluation = {"--threshold", "0.05", "--min-samples", "16", "--max-samples", "96"};

struct Farm {
    TempDir scratch;
    std::vector<std::string> dumps;

    // One dump per machine, each a different part way state of one render.
    explicit Farm(int machines) {
        for (int m = 0; m < machines; ++m) {
            dumps.push_back(File(scratch, "machine" + std::to_string(m) + ".dump"));
            // The last argument is 100, 101, 102 and so on, a different number for each machine.
            // Merge refuses inputs that hold the same render state, so the dumps must differ for
            // the ordinary cases to get through.
            WriteDump(dumps.back(), *RenderState(kWidth, kHeight, 100 + static_cast<std::uint32_t>(m)));
        }
    }

    // Puts the output first, then the inputs in the order given, then the evaluation options. The
    // exit code is left to the caller, since several tests expect a refusal. Tests that need other
    // options, or none, build their own argument list.
    ToolRun Merge(const std::string& output, const std::vector<std::string>& inputs) {
        std::vector<std::string> arguments = {"merge", output};
        arguments.insert(arguments.end(), inputs.begin(), inputs.end());
        arguments.insert(arguments.end(), kEvaluation.begin(), kEvaluation.end());
        return RunAbdump(arguments, scratch.path());
    }
};

// The library's fold: the first dump as A, each next one as B merged into
// it, then one evaluation.
std::vector<std::byte> LibraryFold(const std::vector<std::string>& dumps) {
    // The list must hold at least one path. This image is the accumulator: each merge changes it
    // in place, and its bytes are the result.
    const auto imageA = LoadDump(dumps.front(), kWidth, kHeight);
    for (std::size_t i = 1; i < dumps.size(); ++i) {
        const auto imageB = LoadDump(dumps[i], kWidth, kHeight);
        accumulate::MergeTiles(*imageA, *imageB);
    }
    // Evaluated once, after the last merge, because the scores and finished marks must judge the
    // summed samples. The evaluation also writes the tile records and the header's progress, so
    // the byte comparison covers those as well as the colours.
    accumulate::EvaluateTiles(*imageA, 0.05f, 16, 96);
    return DumpBytes(*imageA);
}

TEST(AbdumpMerge, EqualsTheLibrarysFoldBitForBit) {
    // Two dumps need a single merge. With three, a merged result is itself merged again, which
    // shows whether the tool carries its intermediate state on as the library does.
    for (const int machines : {2, 3}) {
        Farm farm(machines);
        const std::string merged = File(farm.scratch, "merged.dump");
        const ToolRun run = farm.Merge(merged, farm.dumps);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(ReadBytes(merged), LibraryFold(farm.dumps)) << machines << " machines";
    }
}

TEST(AbdumpMerge, DoesNotDependOnTheOrderBeyondFloatRounding) {
    Farm farm(3);
    // Three rotations rather than all six orders: each dump stands once in each position, so each
    // also serves once as the image the others are merged into.
    const std::vector<std::vector<std::string>> orders = {
        {farm.dumps[0], farm.dumps[1], farm.dumps[2]},
        {farm.dumps[2], farm.dumps[0], farm.dumps[1]},
        {farm.dumps[1], farm.dumps[2], farm.dumps[0]},
    };
    std::vector<std::unique_ptr<image::OwnedImage>> results;
    for (std::size_t o = 0; o < orders.size(); ++o) {
        const std::string merged = File(farm.scratch, "merged" + std::to_string(o) + ".dump");
        // Each order gets its own output name, so no run meets the file of an earlier one.
        ASSERT_EQ(farm.Merge(merged, orders[o]).exitCode, 0);
        results.push_back(LoadDump(merged, kWidth, kHeight));
    }

    // Sample counts add up exactly; each colour is a chain of float32 weighted
    // sums in another order, a few rounding steps apart at most.
    const image::ImageZ& reference = *results[0];
    for (std::size_t o = 1; o < results.size(); ++o) {
        const image::ImageZ& other = *results[o];
        for (std::int32_t t = 0; t < reference.tileCount; ++t)
            ASSERT_EQ(other.tiles[t].samples, reference.tiles[t].samples) << "order " << o << " tile " << t;
        // Both images use the same element order, so equal indices mean the same pixel and no
        // coordinates are needed.
        for (std::int64_t p = 0; p < reference.PixelCount(); ++p) {
            for (std::size_t k = 0; k < 4; ++k) {
                const float a = reference.color[p][k];
                const float b = other.color[p][k];
                // The bound is relative, about eight float32 epsilons (1e-6 against 1.2e-7): at
                // 0.5 it allows 5e-7. The added 1e-30 leaves a little room where the reference is
                // 0. A NaN on either side fails, because the comparison is then false.
                ASSERT_LE(std::fabs(a - b), 1e-6f * std::fabs(a) + 1e-30f) << "order " << o << " element " << p;
            }
            const float a = reference.secondMoment[p];
            const float b = other.secondMoment[p];
            ASSERT_LE(std::fabs(a - b), 1e-6f * std::fabs(a) + 1e-30f) << "order " << o << " element " << p;
        }
    }
}

TEST(AbdumpMerge, RefusesDumpsOfOtherDimensionsNamingTheFile) {
    // 64 x 32 and 32 x 64 share a block size: only the header tells them apart.
    for (const auto& [width, height] : {std::pair{32, 64}, std::pair{32, 32}}) {
        // Used for its scratch directory and for Merge; its own 64 x 48 dump is not an input here.
        Farm farm(1);
        WriteDump(File(farm.scratch, "first.dump"), *RenderState(64, 32, 1));
        const std::string other = File(farm.scratch, "other.dump");
        WriteDump(other, *RenderState(width, height, 2));
        const std::string merged = File(farm.scratch, "merged.dump");

        const ToolRun run = farm.Merge(merged, {File(farm.scratch, "first.dump"), other});
        EXPECT_EQ(run.exitCode, 2);
        // The first input sets the dimensions, so the message must name the second and give its
        // size, as in "other.dump: is 32 x 64" after the directory.
        EXPECT_NE(run.err.find(other + ": is " + std::to_string(width) + " x " + std::to_string(height)),
                  std::string::npos)
            << run.err;
        EXPECT_FALSE(std::filesystem::exists(merged));
    }
}

TEST(AbdumpMerge, LeavesAnExistingOutputAloneWhenAnInputIsBroken) {
    Farm farm(3);
    std::vector<std::byte> broken = ReadBytes(farm.dumps[2]);
    // The broken dump is the last of three and lacks just its final byte. Two good inputs come
    // before it, so a tool that wrote its output while folding would already have changed the
    // file.
    broken.resize(broken.size() - 1);
    WriteBytes(farm.dumps[2], broken);
    const std::string merged = File(farm.scratch, "merged.dump");
    const std::vector<std::byte> before = ReadBytes(farm.dumps[0]);
    // The old output is a copy of the first dump. It is not passed as an input, so it does not
    // count as a duplicate.
    WriteBytes(merged, before);

    const ToolRun run = farm.Merge(merged, farm.dumps);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find(farm.dumps[2] + ": "), std::string::npos) << run.err;
    EXPECT_EQ(ReadBytes(merged), before);
}

TEST(AbdumpMerge, NeedsTheEvaluationParameters) {
    Farm farm(2);
    // Calls the tool directly because Farm::Merge appends the evaluation options by itself.
    const ToolRun run =
        RunAbdump({"merge", File(farm.scratch, "merged.dump"), farm.dumps[0], farm.dumps[1]}, farm.scratch.path());
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("--threshold"), std::string::npos) << run.err;
}

struct DuplicateCase {
    const char* name;
    // Makes the second input from the first dump's path; returns its path.
    std::function<std::string(const std::string& first, const TempDir& scratch)> second;
    // Text expected straight after the duplicate's path and a colon.
    const char* says;
};
// GoogleTest finds this by argument type and prints the row's name in failures instead of the raw
// bytes of the struct.
void PrintTo(const DuplicateCase& row, std::ostream* out) { *out << row.name; }

class AbdumpMergeDuplicates : public ::testing::TestWithParam<DuplicateCase> {};

TEST_P(AbdumpMergeDuplicates, RefusesToCountOneRenderStateTwiceUnlessAllowed) {
    Farm farm(2);
    const std::string duplicate = GetParam().second(farm.dumps[0], farm.scratch);
    const std::string merged = File(farm.scratch, "merged.dump");

    // The duplicate of the first dump comes third, with another dump between them, so comparing
    // neighbouring inputs would not find it.
    const ToolRun refused = farm.Merge(merged, {farm.dumps[0], farm.dumps[1], duplicate});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_NE(refused.err.find(duplicate + ": " + GetParam().says), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("--allow-duplicates"), std::string::npos) << refused.err;
    // The allowed run below writes to the same path, so this also shows that the file read later
    // comes from that run.
    EXPECT_FALSE(std::filesystem::exists(merged));

    // Allowed, the samples are counted twice, as asked.
    std::vector<std::string> arguments = {"merge", merged, farm.dumps[0], farm.dumps[1], duplicate,
                                          "--allow-duplicates"};
    arguments.insert(arguments.end(), kEvaluation.begin(), kEvaluation.end());
    const ToolRun allowed = RunAbdump(arguments, farm.scratch.path());
    ASSERT_EQ(allowed.exitCode, 0) << allowed.err;
    const auto a = LoadDump(farm.dumps[0], kWidth, kHeight);
    const auto b = LoadDump(farm.dumps[1], kWidth, kHeight);
    const auto result = LoadDump(merged, kWidth, kHeight);
    // The first dump went in twice and the second once: tiles with 4 and 10 samples must give 2 *
    // 4 + 10 = 18.
    for (std::int32_t t = 0; t < a->tileCount; ++t)
        EXPECT_EQ(result->tiles[t].samples, 2 * a->tiles[t].samples + b->tiles[t].samples);
}

// The last argument turns each row's name into the test's name, so names must be unique and made
// of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, AbdumpMergeDuplicates,
    ::testing::Values(DuplicateCase{"TheSamePathTwice", [](const std::string& first, const TempDir&) { return first; },
                                    "is the same file as"},
                      DuplicateCase{"AHardLink",
                                    [](const std::string& first, const TempDir& scratch) {
                                        // A second name for the same file: comparing path strings
                                        // would miss it, so the tool has to ask the file system.
                                        const std::string link = File(scratch, "link.dump");
                                        std::filesystem::create_hard_link(first, link);
                                        return link;
                                    },
                                    "is the same file as"},
                      DuplicateCase{"ACopy",
                                    [](const std::string& first, const TempDir& scratch) {
                                        const std::string copy = File(scratch, "copy.dump");
                                        // A separate file with equal bytes, which only a
                                        // comparison of the contents can find. Hence the different
                                        // message.
                                        std::filesystem::copy_file(first, copy);
                                        return copy;
                                    },
                                    "holds exactly the same render state as"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AbdumpMerge, TakesDumpsThatDifferInASingleBit) {
    Farm farm(1);
    const std::string nearCopy = File(farm.scratch, "near.dump");
    std::vector<std::byte> bytes = ReadBytes(farm.dumps[0]);
    // XOR with 1 flips the lowest bit whatever the byte holds (0x40 becomes 0x41, 0x41 becomes
    // 0x40), so the files differ by one bit and keep the same length.
    bytes[bytes.size() / 2] ^= std::byte{1};
    WriteBytes(nearCopy, bytes);
    const ToolRun run = farm.Merge(File(farm.scratch, "merged.dump"), {farm.dumps[0], nearCopy});
    EXPECT_EQ(run.exitCode, 0) << run.err;
}

struct ParameterCase {
    const char* name;
    // Replaces kEvaluation entirely, so each row spells out all three options.
    std::vector<std::string> evaluation;
    const char* says;
};
void PrintTo(const ParameterCase& row, std::ostream* out) { *out << row.name; }

class AbdumpMergeParameters : public ::testing::TestWithParam<ParameterCase> {};

TEST_P(AbdumpMergeParameters, AreRefusedAsTheJavaSideRefusesThem) {
    Farm farm(2);
    const std::string merged = File(farm.scratch, "merged.dump");
    // The two dumps are valid and different, which leaves the parameters as the reason for a
    // refusal.
    std::vector<std::string> arguments = {"merge", merged, farm.dumps[0], farm.dumps[1]};
    arguments.insert(arguments.end(), GetParam().evaluation.begin(), GetParam().evaluation.end());
    const ToolRun run = RunAbdump(arguments, farm.scratch.path());
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find(GetParam().says), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(merged));
}

// Each row breaks one rule and keeps the other values valid. NaN has its own row because it
// compares false with everything, so a test for "below 0" alone would let it through. The two
// sample count rows also check that the message repeats the numbers given.
INSTANTIATE_TEST_SUITE_P(
    Cases, AbdumpMergeParameters,
    ::testing::Values(
        ParameterCase{"NegativeThreshold", {"--threshold", "-1", "--min-samples", "16", "--max-samples", "96"},
                      "--threshold must be a finite number of 0 or more"},
        ParameterCase{"ThresholdNotANumber", {"--threshold", "nan", "--min-samples", "16", "--max-samples", "96"},
                      "--threshold must be a finite number of 0 or more"},
        ParameterCase{"InfiniteThreshold", {"--threshold", "inf", "--min-samples", "16", "--max-samples", "96"},
                      "--threshold must be a finite number of 0 or more"},
        ParameterCase{"MinimumZero", {"--threshold", "0.05", "--min-samples", "0", "--max-samples", "96"},
                      "0 < minimum <= maximum (got 0 and 96)"},
        ParameterCase{"MinimumAboveMaximum", {"--threshold", "0.05", "--min-samples", "128", "--max-samples", "96"},
                      "0 < minimum <= maximum (got 128 and 96)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AbdumpMerge, TakesAZeroThresholdAndEqualMinimumAndMaximum) {
    Farm farm(2);
    // The accepted edges of the rules above: a threshold of exactly 0, and a minimum equal to the
    // maximum.
    std::vector<std::string> arguments = {"merge", File(farm.scratch, "merged.dump"), farm.dumps[0], farm.dumps[1],
                                          "--threshold", "0", "--min-samples", "64", "--max-samples", "64"};
    const ToolRun run = RunAbdump(arguments, farm.scratch.path());
    EXPECT_EQ(run.exitCode, 0) << run.err;
}

}  // namespace
}  // namespace orvane::abdump_test
