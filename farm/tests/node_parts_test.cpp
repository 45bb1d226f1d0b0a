// The node's pieces on their own: the seed formula, the ledger's format and
// the side file's comparison.
#include <gtest/gtest.h>

#include "ledger.h"
#include "node_seed.h"
#include "side_file.h"

namespace orvane::farm {
namespace {

// The second argument counts outputs from 0: NodeSeed(1234567, 1) is the second number SplitMix64
// gives for the seed 1234567. Fixed values catch a change of the formula that would still give
// distinct seeds.
TEST(NodeSeed, IsSplitMix64sPublishedSequenceForTheFarmSeed) {
    EXPECT_EQ(NodeSeed(0, 0), 0xE220A8397B1DCDAFull);
    EXPECT_EQ(NodeSeed(0, 1), 0x6E789E6AA1B965F4ull);
    EXPECT_EQ(NodeSeed(0, 2), 0x06C45D188009454Full);
    EXPECT_EQ(NodeSeed(1234567, 0), 6457827717110365317ull);
    EXPECT_EQ(NodeSeed(1234567, 1), 3203168211198807973ull);
}

// The last line rules out formulas symmetric in farm and node, such as a plain sum, where farm 1
// node 2 would render the same samples as farm 2 node 1.
TEST(NodeSeed, DiffersFromNodeToNodeAndFarmToFarm) {
    EXPECT_NE(NodeSeed(1, 1), NodeSeed(1, 2));
    EXPECT_NE(NodeSeed(1, 1), NodeSeed(2, 1));
    EXPECT_NE(NodeSeed(1, 2), NodeSeed(2, 1));
}

// The second run starts at batch 4 because the first did batches 0 to 3. Per tile the two add up
// to 32+16, 32+16 and 16+0, the 48, 48 and 16 expected below.
Ledger TwoRuns() {
    Ledger ledger;
    ledger.node = 3;
    ledger.runs.push_back({1, 0, false, 4, "time-budget", "producer", {32, 32, 16}});
    ledger.runs.push_back({2, 4, false, 2, "killed", "dump", {16, 16, 0}});
    return ledger;
}

// Comparing the text written again covers the fields that are not checked one by one.
TEST(Ledger, ReadsBackWhatItWrites) {
    std::string error;
    const auto parsed = ParseLedger(TwoRuns().Text(), 3, error);
    ASSERT_TRUE(parsed) << error;
    EXPECT_EQ(parsed->node, 3);
    ASSERT_EQ(parsed->runs.size(), 2u);
    EXPECT_EQ(parsed->runs[1].end, "killed");
    EXPECT_EQ(parsed->runs[1].source, "dump");
    EXPECT_EQ(parsed->Totals(3), (std::vector<std::int64_t>{48, 48, 16}));
    EXPECT_EQ(parsed->Text(), TwoRuns().Text());
}

// The open run continues at batch 6, after 4 and 2 batches, but has no delivered lines yet, so the
// totals stay those of the two closed runs.
TEST(Ledger, LeavesAnOpenRunOutOfTheTotals) {
    Ledger ledger = TwoRuns();
    ledger.runs.push_back({3, 6, true, 0, "", "", {}});
    std::string error;
    const auto parsed = ParseLedger(ledger.Text(), 3, error);
    ASSERT_TRUE(parsed) << error;
    EXPECT_TRUE(parsed->runs.back().open);
    EXPECT_EQ(parsed->Totals(3), (std::vector<std::int64_t>{48, 48, 16}));
}

struct MalformedLedger {
    const char* name;
    const char* text;
    // A part of the message, with its line number where the parser gives one.
    const char* error;
    friend void PrintTo(const MalformedLedger& row, std::ostream* out) { *out << row.name; }
};

class RefusesLedger : public ::testing::TestWithParam<MalformedLedger> {};

TEST_P(RefusesLedger, SayingWhatIsWrong) {
    std::string error;
    // Every row is parsed for an image of two tiles, which is why tile 2 is out of range and a run
    // listing tile 0 alone is incomplete.
    EXPECT_FALSE(ParseLedger(GetParam().text, 2, error));
    EXPECT_NE(error.find(GetParam().error), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Ledger, RefusesLedger,
    ::testing::Values(
        MalformedLedger{"WithoutNodeLine", "run 1 first-batch 0 open\n", "no \"node <index>\" line"},
        MalformedLedger{"TileMissingFromARun",
                        "node 1\nrun 1 first-batch 0 batches 1 end signal report producer\ndelivered 0 8\n",
                        "the last run lists fewer tiles"},
        MalformedLedger{"TileListedTwice",
                        "node 1\nrun 1 first-batch 0 batches 1 end signal report producer\ndelivered 0 8\n"
                        "delivered 0 8\n",
                        "line 4: tile 0 listed twice"},
        MalformedLedger{"TileOutsideTheImage",
                        "node 1\nrun 1 first-batch 0 batches 1 end signal report producer\ndelivered 2 8\n",
                        "line 3: tile 2 is not a tile of the image"},
        MalformedLedger{"NegativeSamples",
                        "node 1\nrun 1 first-batch 0 batches 1 end signal report producer\ndelivered 0 -8\n",
                        "negative sample count"},
        MalformedLedger{"DeliveredInOpenRun", "node 1\nrun 1 first-batch 0 open\ndelivered 0 8\n",
                        "a delivered line outside a closed run"},
        MalformedLedger{"RunAfterOpenRun", "node 1\nrun 1 first-batch 0 open\nrun 2 first-batch 0 open\n",
                        "a run follows an open run"},
        MalformedLedger{"TruncatedRunLine", "node 1\nrun 1 first-batch\n", "line 2: expected"},
        MalformedLedger{"UnknownLine", "node 1\nsamples 12\n", "line 2: unexpected"}),
    [](const auto& info) { return std::string(info.param.name); });

// The lines may come in any order, as the result is indexed by tile: tile 1 is listed first here
// but its 16 comes second.
TEST(DeliveryReport, NeedsExactlyOneLinePerTile) {
    std::string error;
    EXPECT_EQ(ParseDeliveryReport("delivered 1 16\ndelivered 0 8\n", 2, error), (std::vector<std::int64_t>{8, 16}));
    EXPECT_FALSE(ParseDeliveryReport("delivered 0 8\n", 2, error));
    EXPECT_NE(error.find("no line for tile 1"), std::string::npos) << error;
    EXPECT_FALSE(ParseDeliveryReport("delivered 0 8\ndelivered 1 x\n", 2, error));
    EXPECT_NE(error.find("line 2"), std::string::npos) << error;
}

// Whatever is not set here keeps its default, and the side file test relies on those: 2048 maximum
// samples, farm seed 1 and the scene "unknown".
NodeOptions SomeNode() {
    NodeOptions options;
    options.width = 64;
    options.height = 32;
    options.threshold = 0.05f;
    options.nodeIndex = 2;
    options.dump = "node-2.dump";
    return options;
}

TEST(SideFile, AgreesWithItselfAndNamesTheFirstDifference) {
    const NodeOptions node = SomeNode();
    EXPECT_FALSE(SideFileDisagreement(SideFileText(node), node));
    // The threshold is a float, yet must be written as 0.05 and not with the digits of its nearest
    // binary value.
    EXPECT_NE(RenderLines(node).find("render.threshold=0.05\n"), std::string::npos);

    NodeOptions other = node;
    other.maxSamples = 4096;
    EXPECT_EQ(SideFileDisagreement(SideFileText(node), other), "render.max_samples is 2048 there, 4096 here");
    other = node;
    other.nodeIndex = 5;
    EXPECT_EQ(SideFileDisagreement(SideFileText(node), other), "node.index is 2 there, 5 here");
    // Several render lines are missing here, but the message names a single one. The node index is
    // present and agrees, so it is passed over.
    EXPECT_EQ(SideFileDisagreement("node.index=2\n", node), "render.farm_seed is missing there, 1 here");
    // The check runs in both directions: a line in the file that this node would not write is a
    // disagreement too.
    EXPECT_EQ(SideFileDisagreement(SideFileText(node) + "render.scene=other\n", node),
              "render.scene is other there, unknown here");
}

}  // namespace
}  // namespace orvane::farm
